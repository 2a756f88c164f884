#!/usr/bin/env bash
# Compiles every Windows-only source (*_windows.cpp) with the MinGW-w64 cross
# compiler, so the Windows implementations keep compiling. These files use the
# C++ library, the Windows API and the project's wx-free headers only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$cxx" ]; then
  echo "MinGW-w64 C++ compiler not found (scripts/setup.sh installs it)" >&2
  exit 1
fi
status=0
while IFS= read -r -d '' src; do
  echo "compiling ${src#"$root"/}"
  "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -DUNICODE -D_UNICODE \
    -I"$root" "$src" || status=1
done < <(find "$root/base" "$root/nodes" "$root/unit" "$root/schedule" "$root/ui" "$root/app" \
           -name '*_windows.cpp' -print0 | sort -z)
exit $status
