#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the ABI of a build's libraries with the baseline in abi/ and fails
# on an incompatible change: abidiff's exit bits 4 (the ABI changed in a way
# the suppressions do not allow) and 8 (incompatible). Added calls and fields
# added at the end of the reader's structures pass (abi/README.md).
# Usage: scripts/check_abi.sh [BUILD_DIR]   (default build/release, an x86-64 build)
set -euo pipefail
source "$(dirname "$0")/abi_common.sh"
zeb_abi_need_tools
build=$(cd "${1:-$zeb_abi_root/build/release}" && pwd)
status=0
while read -r name lib; do
  [ -f "$lib" ] || { echo "check_abi: $lib is missing (build first)" >&2; exit 2; }
  current=$(mktemp)
  zeb_abidw "$lib" >"$current"
  # The verdict leaves additions aside and allows what the suppressions
  # allow; the whole difference is shown apart below.
  rc=0
  report=$(abidiff --suppressions "$zeb_abi_dir/suppressions.abignore" --no-added-syms \
    "$zeb_abi_dir/$name.abi" "$current") || rc=$?
  if (( rc & 3 )); then
    echo "check_abi: abidiff failed on $name ($rc):" >&2
    echo "$report" >&2
    rm -f "$current"
    exit 2
  fi
  if (( rc & 12 )); then
    echo "check_abi: $name: the ABI changed incompatibly with the baseline (abidiff $rc):"
    echo "$report"
    status=1
  else
    full=0
    report=$(abidiff "$zeb_abi_dir/$name.abi" "$current") || full=$?
    if (( full != 0 )); then
      echo "check_abi: $name: compatible changes; commit the baseline with them (scripts/update_abi.sh):"
      echo "$report"
    else
      echo "check_abi: $name: the same as the baseline"
    fi
  fi
  rm -f "$current"
done < <(zeb_abi_libraries "$build")
exit $status
