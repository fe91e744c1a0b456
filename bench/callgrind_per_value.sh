#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per output value of each decoder in zeb_decode_bench on one
# file, counted by callgrind (repeatable whatever else the machine does): one
# round, every decoder's whole decode call counted inclusively (for the peers
# with their conversion to doubles), divided by the values it wrote.
#
# Usage: bench/callgrind_per_value.sh FILE [BENCH]
#   BENCH defaults to build/release/bench/zeb_decode_bench; ZEB_MP3_TIER as for it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:?usage: $0 FILE [BENCH]}"
bench="${2:-$root/build/release/bench/zeb_decode_bench}"
command -v valgrind >/dev/null || { echo "valgrind not found" >&2; exit 2; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$tmp/out" "$bench" --rounds 1 "$file" >"$tmp/table" 2>"$tmp/log" ||
  { cat "$tmp/log" >&2; exit 1; }
values="$(awk 'NR > 2 && NF > 2 { print $2; exit }' "$tmp/table")"
[ -n "$values" ] && [ "$values" -gt 0 ] || { echo "no values decoded" >&2; cat "$tmp/table" >&2; exit 1; }
head -1 "$tmp/table"
echo "$(basename "$file"): $values output values"
callgrind_annotate --inclusive=yes "$tmp/out" 2>/dev/null |
  awk -v values="$values" '
    /decode_(zeb|avcodec|mad)\(/ {
      n = $1; gsub(",", "", n)
      match($0, /decode_(zeb|avcodec|mad)\(/); name = substr($0, RSTART + 7, RLENGTH - 8)
      if (!(name in seen)) { seen[name] = 1; printf "%-8s %14d instructions %8.1f per value\n", name, n, n / values }
    }'
