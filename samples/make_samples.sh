#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Regenerates samples/demo.mp3 and tests/cli/data/* with Debian's encoder
# libraries (libmp3lame-dev, libtwolame-dev; encoding calls only). The outputs
# are committed: run this only to change them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -std=c99 -O2 -Wall -Wextra -o "$tmp/make_samples" "$root/samples/make_samples.c" -lmp3lame -ltwolame -lm
mkdir -p "$root/tests/cli/data"
"$tmp/make_samples" "$root"
