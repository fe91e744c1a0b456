# SPDX-License-Identifier: MIT
# What check_abi.sh and update_abi.sh share: the two libraries of a build
# directory and how their ABI is written (abidw from Debian's abigail-tools).
# The debug information comes from the calls' translation units, which every
# build compiles with -g and with paths relative to the tree.
zeb_abi_root=$(cd "$(dirname "$0")/.." && pwd)
zeb_abi_dir=$zeb_abi_root/abi

# zeb_abi_libraries BUILD_DIR: "name path" lines, one per library.
zeb_abi_libraries() {
  local build=$1
  echo "libzeb_mp3 $build/libzeb_mp3.so"
  echo "libzeb_mp3_reader $build/src/reader/libzeb_mp3_reader.so"
}

# zeb_abidw LIBRARY: its ABI as XML on standard output, without anything that
# depends on where the tree or the build is.
zeb_abidw() {
  (cd "$zeb_abi_root" && abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash \
     --headers-dir include/zeb_mp3 --drop-private-types "$1")
}

zeb_abi_need_tools() {
  if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
    echo "$(basename "$0"): abidw and abidiff are missing (Debian: apt-get install abigail-tools)" >&2
    exit 2
  fi
}
