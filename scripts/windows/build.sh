#!/usr/bin/env bash
# Builds the Windows program, caldrissync.exe, with the MinGW-w64 cross
# compilers: first the static libraries it needs (scripts/windows/deps.sh,
# cached outside the clone), then the program and its logic tests.
# The program lands in build/windows/caldrissync.exe, its help page in
# build/windows/info/help.html. Extra arguments go to "cmake --build".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/setup.sh" >&2
prefix=$(bash "$root/scripts/windows/deps.sh")
build="$root/build/windows"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCALDRIS_WIN_PREFIX="$prefix" >&2
cmake --build "$build" "$@" >&2
echo "Windows program: $build/caldrissync.exe" >&2
