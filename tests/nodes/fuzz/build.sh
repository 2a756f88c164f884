#!/usr/bin/env bash
# Builds the libFuzzer targets of the map import and the node store reader
# with clang (separate from the CMake build; needs the Debian packages clang and
# libclang-rt-14-dev):
#   tests/nodes/fuzz/build.sh [out-folder]     (default build/fuzz)
# Run one, e.g. for ten minutes on one core, starting from the committed corpus:
#   build/fuzz/fuzz_map_import -jobs=1 -max_total_time=600 \
#       /tmp/map-corpus tests/nodes/fuzz/corpus/map
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-"$root/build/fuzz"}
mkdir -p "$out"
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root" $(wx-config --cxxflags base) $(pkg-config --cflags libsodium))
libs=($(wx-config --libs base) $(pkg-config --libs libsodium))
sources=("$root/nodes/map_import.cpp" "$root/nodes/node_store.cpp" "$root/nodes/node_list.cpp"
         "$root/nodes/password_protect_linux.cpp" "$root/base/narrow_text.cpp" "$root/base/paths.cpp"
         "$root/base/file_replace_posix.cpp" "$root/tests/nodes/fuzz/fuzz_entries.cpp")
clang++ "${flags[@]}" -DFUZZ_ENTRY=fuzzMapImport "$root/tests/nodes/fuzz/fuzz_target.cpp" \
  "${sources[@]}" "${libs[@]}" -o "$out/fuzz_map_import"
clang++ "${flags[@]}" -DFUZZ_ENTRY=fuzzNodeStore "$root/tests/nodes/fuzz/fuzz_target.cpp" \
  "${sources[@]}" "${libs[@]}" -o "$out/fuzz_node_store"
echo "built $out/fuzz_map_import $out/fuzz_node_store"
