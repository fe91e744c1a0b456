#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for SECONDS on
# a corpus seeded from the conformance vectors and the bundled samples.
# Usage: fuzz/run_smoke.sh SECONDS [WORKERS]
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
workers=${2:-1}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=build/fuzz/corpus
seeds=$work/seeds
mkdir -p "$seeds"
vectors=${ZEB_MP3_VECTORS:-../shared/vectors}
# Pieces of real streams (the front, and from the middle) make good seeds: the
# fuzzer starts from valid headers, side information and reservoir use.
for f in "$vectors"/*.bit samples/*.mp[123] tests/cli/data/*.mp[123] fuzz/regressions/*; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  head -c 6000 "$f" >"$seeds/$name.head"
  size=$(stat -c %s "$f")
  if [ "$size" -gt 12000 ]; then
    dd if="$f" of="$seeds/$name.mid" bs=6000 skip=$((size / 12000)) count=1 status=none
  fi
done

status=0
root=$PWD
for target in ${ZEB_FUZZ_TARGETS:-fuzz_stream fuzz_frames fuzz_host fuzz_reader}; do
  mkdir -p "$work/$target"
  echo "fuzzing $target for ${secs}s"
  # libFuzzer writes its per-job logs into the working directory: keep them in build/.
  if ! (cd build/fuzz && "$root/build/fuzz/fuzz/$target" -max_total_time="$secs" -max_len=16384 \
      -timeout=20 -workers="$workers" -jobs="$workers" -print_final_stats=1 \
      -artifact_prefix="$root/build/fuzz/$target-" "$root/$work/$target" "$root/$seeds" \
      >"$root/build/fuzz/$target.log" 2>&1); then
    echo "$target found a failure:"; tail -n 40 "build/fuzz/$target.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "build/fuzz/$target.log" | tail -n 2 || true
  fi
done
exit $status
