#!/usr/bin/env bash
# Builds the Windows program, caldrissync.exe, with the MinGW-w64 cross
# compilers: first the static libraries it needs (scripts/windows/deps.sh,
# cached outside the clone), then the program and its logic tests.
# The program lands in build/windows/caldrissync.exe, its help page in
# build/windows/info/help.html, its third-party notices in
# build/windows/THIRD-PARTY-NOTICES.txt; with its licence, all of them as the
# folder a technician unpacks in build/windows/caldrissync-<version>-win64.zip
# and as the installer build/windows/caldrissync-<version>-setup.exe. Extra
# arguments go to "cmake --build".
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

# What ships with the program: its licence and the licences of the
# libraries linked into it (from the linker's map), as Windows text files.
version=$(sed -n 's/^project(CaldrisSync VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
bash "$root/scripts/windows/notices.sh" "$prefix" "$build/caldrissync.map" "$build" \
  "$build/THIRD-PARTY-NOTICES.txt"
stage="$build/package"
rm -rf "$stage"
mkdir -p "$stage/files/info"
cp "$build/caldrissync.exe" "$stage/files/"
cp "$build/info/help.html" "$stage/files/info/"
sed 's/\r*$/\r/' "$root/LICENSE" >"$stage/files/LICENSE.txt"
sed 's/\r*$/\r/' "$build/THIRD-PARTY-NOTICES.txt" >"$stage/files/THIRD-PARTY-NOTICES.txt"

# The archive, for portable use: one folder holding the program, its help
# page and the licences (the program's translations and icon are built in).
name="caldrissync-$version-win64"
cp -r "$stage/files" "$stage/$name"
rm -f "$build/$name.zip"
(cd "$stage" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "Windows archive: $build/$name.zip" >&2

# The installer (scripts/windows/installer.nsi), in Russian like the program.
setup="$build/caldrissync-$version-setup.exe"
rm -f "$setup"
makensis -V2 -WX -DVERSION="$version" -DSTAGE="$stage/files" -DICON="$root/dist/caldrissync.ico" \
  -DOUTFILE="$setup" "$root/scripts/windows/installer.nsi" >&2
rm -rf "$stage"
echo "Windows installer: $setup" >&2
