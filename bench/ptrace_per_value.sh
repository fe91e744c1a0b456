#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per output value of ZEB_MP3 in zeb_decode_bench, counted
# natively by zeb_insn_count (bench/insn_count.cpp) on this processor, for
# the tier it chooses (AVX-512 too, which callgrind cannot run): one round,
# the whole decode_zeb call (creating the decoder, decoding the file through
# the five calls, destroying it; the tables come before), divided by the
# values it wrote. Repeatable whatever else the machine does, within a few
# dozen instructions (the system clock read twice inside the call).
# "instructions" counts a repeated string instruction once, as the processor
# retires it, "steps" once an iteration, as callgrind does; seconds are the
# run's (13 s to 2.5 minutes a 30-s file here on an idle core, which
# taskset -c N bench/ptrace_per_value.sh ... chooses).
#
# Usage: bench/ptrace_per_value.sh [--step] FILE...
#   ZEB_MP3_TIER as for zeb_decode_bench; ZEB_MP3_BUILD (default
#   build/release) holds the programs; --step single-steps every instruction
#   (the reference for the faster walk; some 15 times slower).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZEB_MP3_BUILD:-$root/build/release}"
mode=()
if [ "${1:-}" = --step ]; then mode=(--step); shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--step] FILE..." >&2; exit 2; }
counter="$build/bench/zeb_insn_count"
bench="$build/bench/zeb_decode_bench"
[ -x "$counter" ] && [ -x "$bench" ] || { echo "$counter or $bench not built (Linux on x86-64, -DZEB_MP3_BUILD_BENCH=ON)" >&2; exit 2; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
header=0
for file in "$@"; do
  start=$(date +%s%N)
  rc=0
  "$counter" "${mode[@]}" --output "$tmp/count" -- "$bench" --rounds 1 "$file" >"$tmp/table" || rc=$?
  [ "$rc" -eq 0 ] || exit "$rc"
  seconds=$(( ($(date +%s%N) - start) / 1000000 ))
  values="$(awk 'NR > 2 && NF > 2 { print $2; exit }' "$tmp/table")"
  [ -n "$values" ] && [ "$values" -gt 0 ] || { echo "no values decoded" >&2; cat "$tmp/table" >&2; exit 1; }
  if [ "$header" = 0 ]; then
    sed -n '1s/;.*//p' "$tmp/table"
    printf '%-24s %9s %13s %9s %13s %9s %8s\n' file values instructions "per value" steps "per value" seconds
    header=1
  fi
  read -r _ _ _ _ _ instructions _ steps <"$tmp/count"
  awk -v f="$(basename "$file")" -v v="$values" -v i="$instructions" -v s="$steps" -v t="$seconds" \
    'BEGIN { printf "%-24s %9d %13d %9.2f %13d %9.2f %8.1f\n", f, v, i, i / v, s, s / v, t / 1000 }'
done
