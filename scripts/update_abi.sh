#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the ABI baseline (abi/*.abi) from a build's libraries: run it after a
# compatible addition and commit the baseline with the change (abi/README.md).
# Usage: scripts/update_abi.sh [BUILD_DIR]   (default build/release, an x86-64 build)
set -euo pipefail
source "$(dirname "$0")/abi_common.sh"
zeb_abi_need_tools
build=$(cd "${1:-$zeb_abi_root/build/release}" && pwd)
while read -r name lib; do
  [ -f "$lib" ] || { echo "update_abi: $lib is missing (build first)" >&2; exit 2; }
  # The licence line goes inside the root element: abidiff takes a file that
  # starts with a comment for no ABI file at all.
  zeb_abidw "$lib" | sed '1a\  <!-- SPDX-License-Identifier: MIT -->' >"$zeb_abi_dir/$name.abi"
  echo "update_abi: wrote abi/$name.abi"
done < <(zeb_abi_libraries "$build")
