#!/usr/bin/env bash
# Builds the Windows program, caldrissync.exe, with the MinGW-w64 cross
# compilers: first the static libraries it needs (scripts/windows/deps.sh,
# cached outside the clone), then the program and its logic tests.
# The program lands in build/windows/caldrissync.exe, its help page in
# build/windows/info/help.html, and both, as the folder a technician unpacks,
# in build/windows/caldrissync-<version>-win64.zip. Extra arguments go to
# "cmake --build".
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/setup.sh" windows >&2
prefix=$(bash "$root/scripts/windows/deps.sh")
build="$root/build/windows"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCALDRIS_WIN_PREFIX="$prefix" >&2
cmake --build "$build" "$@" >&2
echo "Windows program: $build/caldrissync.exe" >&2

# The archive: one folder holding the program and its help page (the
# program's translations and icon are built into it).
version=$(sed -n 's/^project(CaldrisSync VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name="caldrissync-$version-win64"
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage/$name/info"
cp "$build/caldrissync.exe" "$stage/$name/"
cp "$build/info/help.html" "$stage/$name/info/"
rm -f "$build/$name.zip"
(cd "$stage" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
rm -rf "$stage"
echo "Windows archive: $build/$name.zip" >&2
