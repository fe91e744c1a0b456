#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Instructions per output value of a cross build's decoder under qemu-user,
# counted by a small qemu plugin (bench/qemu_insn_plugin.c): the difference
# between zeb_decode_bench runs of two rounds and of one round on the files,
# so start-up and file reading cancel out, divided by the values one round
# writes. Repeatable whatever else the machine does; never a timing.
#
# Usage: bench/qemu_per_value.sh BUILD_DIR FILE...
#   e.g. bench/qemu_per_value.sh build/aarch64 ../shared/vectors/l3-compl.bit
#   ZEB_MP3_TIER as for zeb_decode_bench. The emulator and the target's
#   libraries come from the build's CMake cache (the cross toolchain files set them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 BUILD_DIR FILE...}"
shift
[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR FILE..." >&2; exit 2; }
bench="$build/bench/zeb_decode_bench"
[ -x "$bench" ] || { echo "$bench not built (configure with -DZEB_MP3_BUILD_BENCH=ON)" >&2; exit 2; }
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
qemu="$(cached ZEB_MP3_QEMU)"
sysroot="$(cached ZEB_MP3_TARGET_SYSROOT)"
[ -n "$qemu" ] && [ -x "$qemu" ] || { echo "$build has no qemu-user in its cache" >&2; exit 2; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cc -O2 -shared -fPIC -o "$tmp/libinsn.so" "$root/bench/qemu_insn_plugin.c"
count() {
    "$qemu" -L "$sysroot" -plugin "$tmp/libinsn.so" -d plugin -D "$tmp/count" "$bench" --rounds "$1" "${@:2}" >"$tmp/table"
    sed -n 's/^instructions //p' "$tmp/count"
}
one="$(count 1 "$@")"
two="$(count 2 "$@")"
values="$(awk 'NR > 2 && NF > 2 { n += $2 } END { print n + 0 }' "$tmp/table")"
[ "$values" -gt 0 ] || { echo "no values decoded" >&2; cat "$tmp/table" >&2; exit 1; }
head -1 "$tmp/table"
awk -v i="$((two - one))" -v v="$values" 'BEGIN { printf "%d instructions for %d values: %.1f per value\n", i, v, i / v }'
