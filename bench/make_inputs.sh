#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the benchmark's input files into DIR (default build/bench-inputs) with
# Debian's encoder libraries (libmp3lame-dev, libtwolame-dev). Not committed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/bench-inputs}"
mkdir -p "$dir"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -std=c99 -O2 -Wall -Wextra -I"$root/samples" -o "$tmp/make_inputs" "$root/bench/make_inputs.c" -lmp3lame -ltwolame -lm
"$tmp/make_inputs" "$dir"
