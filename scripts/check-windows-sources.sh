#!/usr/bin/env bash
# Compiles every Windows-only source (*_windows.cpp, *_msw.cpp) with the
# MinGW-w64 cross compiler, so the Windows implementations keep compiling on
# every Linux build. Most use the C++ library, the Windows API and the
# project's wx-free headers only. A file that includes wxWidgets needs the
# Windows build of its headers: it is compiled when the Windows library cache
# (scripts/windows/deps.sh) is ready, and named as left out otherwise; the
# Windows build compiles it in any case.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=$(command -v x86_64-w64-mingw32-g++-posix || command -v x86_64-w64-mingw32-g++ || true)
if [ -z "$cxx" ]; then
  echo "MinGW-w64 C++ compiler not found (scripts/setup.sh installs it)" >&2
  exit 1
fi

# The cache folder as scripts/windows/deps.sh names it; only looked at, never
# built from here (that takes half an hour).
recipe=$(cat "$root/scripts/windows/deps.sh" "$root/cmake/mingw-w64.cmake" |
  grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' | sha256sum | cut -c1-16)
cache="${CALDRIS_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/caldrissync-win}/$recipe"
wx_flags=()
if [ -f "$cache/ready" ] && [ -x "$cache/prefix/bin/wx-config" ]; then
  read -r -a wx_flags <<<"$("$cache/prefix/bin/wx-config" --cxxflags)"
fi

# Without the Windows wxWidgets headers, a file that needs them (directly or
# through a header of the project) is named and left out.
status=0
while IFS= read -r -d '' src; do
  echo "compiling ${src#"$root"/}"
  if ! out=$("$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -DUNICODE -D_UNICODE "${wx_flags[@]}" \
    -I"$root" "$src" 2>&1); then
    if [ ${#wx_flags[@]} -eq 0 ] && grep -q -E 'fatal error: wx/[^:]*: No such file' <<<"$out"; then
      echo "  left out: it needs the Windows wxWidgets headers, which are not built yet"
      continue
    fi
    echo "$out"
    status=1
  fi
done < <(find "$root/base" "$root/nodes" "$root/unit" "$root/schedule" "$root/ui" "$root/app" \
           \( -name '*_windows.cpp' -o -name '*_msw.cpp' \) -print0 | sort -z)
exit $status
