#!/usr/bin/env bash
# Writes the third-party notices of the Windows program: every library that
# the linker took into caldrissync.exe, named with its version, and the full
# text of its licence.
#
#   notices.sh PREFIX LINK_MAP BUILD_FOLDER OUTPUT
#
# PREFIX is the folder of the Windows libraries (scripts/windows/deps.sh),
# which keeps each library's licence files in licenses/<library>/ and the
# source it was built from in licenses/<library>/VERSION. LINK_MAP is the
# linker's map of caldrissync.exe; the archives it took members from are
# what the program holds. Archives of the build folder are the program's own.
# What MinGW-w64 brings (its C runtime, winpthreads, the Windows import
# libraries, GCC's libgcc and libstdc++, zlib) is named by its Debian package,
# with the copyright file Debian installs for it.
#
# Fails, writing nothing, when a linked archive or a library of the prefix has
# no licence text: the notices must not fall behind what is linked.
set -euo pipefail
prefix=$1
map=$2
build=$(cd "$3" && pwd)
output=$4
licences="$prefix/licenses"

fail() {
  echo "third-party notices: $*" >&2
  exit 1
}
[ -f "$map" ] || fail "no link map at $map"
[ -d "$licences" ] || fail "the library folder $prefix keeps no licences (licenses/)"

# The licence folder of a library of the prefix, by the archive's name.
prefix_library() {
  case $1 in
    libwx*) echo wxWidgets ;;
    libcurl.a) echo curl ;;
    libpng*.a) echo libpng ;;
    libexpat.a) echo expat ;;
    libz.a) echo zlib ;; # copied from Debian's libz-mingw-w64-dev
    libgtest*.a | libgmock*.a) echo tests ;; # GoogleTest: the test programs only
    *) return 1 ;;
  esac
}

# Every library of the prefix has its licence, linked or not yet.
if [ -f "$licences/LIBRARIES" ]; then
  while IFS= read -r file; do
    case $file in *.a) ;; *) continue ;; esac
    name=$(prefix_library "$file") || fail "no licence is known for $prefix/lib/$file"
    case $name in zlib | tests) continue ;; esac
    [ -s "$licences/$name/VERSION" ] || fail "no licence files kept for $file ($licences/$name)"
  done <"$licences/LIBRARIES"
fi

# The archives the linker took members from, and the members themselves.
members=$(grep -oE '^[^[:space:]]+\.a\([^)]+\)' "$map" | sort -u || true)
[ -n "$members" ] || fail "the link map $map names no archive members"
archives=$(sed 's/(.*//' <<<"$members" | sort -u)

declare -A parts=()  # component -> "yes"
declare -A debian=() # Debian package -> the archives taken from it
for archive in $archives; do
  # The linker names archives as it was given them, from the build folder.
  real=$(cd "$build" && readlink -f "$archive" 2>/dev/null || echo "$archive")
  case $real in
    "$build"/*) continue ;; # the program's own libraries
  esac
  if [[ $real == "$(readlink -f "$prefix")"/lib/* ]]; then
    name=$(prefix_library "$(basename "$real")") || fail "no licence is known for $real"
    if [ "$name" = zlib ]; then
      real=/usr/x86_64-w64-mingw32/lib/libz.a
    elif [ "$name" = tests ]; then
      fail "$real (GoogleTest) is linked into the program"
    else
      parts[$name]=yes
      continue
    fi
  fi
  package=$(dpkg-query -S "$real" 2>/dev/null | head -n1 | cut -d: -f1) ||
    fail "no Debian package holds $real, so its licence is unknown"
  [ -n "$package" ] || fail "no Debian package holds $real, so its licence is unknown"
  debian[$package]+=" $(basename "$real")"
done
# wxWidgets' parts with licences of their own, where linked.
if grep -qE '^[^[:space:]]*libwxregexu[^[:space:]]*\.a\(' <<<"$members"; then
  parts[pcre]=yes
fi
if grep -qE '^[^[:space:]]*libwx[^[:space:]]*\.a\([^)]*bmpsvg[^)]*\)' <<<"$members"; then
  parts[nanosvg]=yes
fi

text=$(mktemp)
trap 'rm -f "$text"' EXIT
rule='------------------------------------------------------------------------'
# Appends one component: its title, then each licence file whole.
component() {
  local title=$1
  shift
  [ $# -gt 0 ] || fail "no licence text for $title"
  {
    echo
    echo "$rule"
    echo "$title"
    echo "$rule"
  } >>"$text"
  for file in "$@"; do
    [ -s "$file" ] || fail "the licence text $file of $title is missing or empty"
    {
      echo
      echo "[$(basename "$file")]"
      echo
      cat "$file"
    } >>"$text"
  done
}
kept() { # the version a library of the prefix was built from
  cat "$licences/$1/VERSION"
}

summary=()
if [ -n "${parts[wxWidgets]:-}" ]; then
  wx="$licences/wxWidgets"
  summary+=("wxWidgets ($(kept wxWidgets)), with its Russian message catalog")
  component "wxWidgets ($(kept wxWidgets)): the wxWindows Library Licence, the GNU LGPL it refers to" \
    "$wx/docs/licence.txt" "$wx/docs/lgpl.txt"
  if [ -n "${parts[pcre]:-}" ]; then
    summary+=("PCRE2, as part of wxWidgets (regular expressions)")
    component "PCRE2, built into wxWidgets ($(kept wxWidgets), 3rdparty/pcre)" "$wx/3rdparty/pcre/LICENCE"
  fi
  if [ -n "${parts[nanosvg]:-}" ]; then
    summary+=("NanoSVG, as part of wxWidgets (SVG images)")
    component "NanoSVG, built into wxWidgets ($(kept wxWidgets), 3rdparty/nanosvg)" \
      "$wx/3rdparty/nanosvg/LICENSE.txt"
  fi
fi
if [ -n "${parts[curl]:-}" ]; then
  summary+=("libcurl ($(kept curl))")
  component "libcurl ($(kept curl))" "$licences/curl/COPYING"
fi
if [ -n "${parts[libpng]:-}" ]; then
  summary+=("libpng ($(kept libpng))")
  component "libpng ($(kept libpng))" "$licences/libpng/LICENSE"
fi
if [ -n "${parts[expat]:-}" ]; then
  expat=$licences/expat/COPYING
  [ -s "$expat" ] || expat=$licences/expat/expat/COPYING
  summary+=("Expat ($(kept expat))")
  component "Expat ($(kept expat))" "$expat"
fi
for name in "${!parts[@]}"; do
  case $name in wxWidgets | pcre | nanosvg | curl | libpng | expat) ;; *) fail "no notice is written for $name" ;; esac
done
# The toolchain's libraries, by their Debian packages; packages that share one
# copyright file (the C and C++ compilers' runtimes) are one notice.
declare -A by_copyright=() # copyright file -> packages
for package in $(printf '%s\n' "${!debian[@]}" | sort); do
  copyright=$(readlink -f "/usr/share/doc/$package/copyright" || true)
  [ -n "$copyright" ] || fail "Debian installs no copyright file for $package"
  by_copyright[$copyright]+=" $package"
done
for copyright in $(printf '%s\n' "${!by_copyright[@]}" | sort); do
  packages="" linked=""
  for package in ${by_copyright[$copyright]}; do
    packages+="${packages:+, }$package $(dpkg-query -W -f='${Version}' "$package")"
    linked+="${debian[$package]}"
  done
  case ${by_copyright[$copyright]} in
    *mingw-w64-*-dev*) title="MinGW-w64 runtime: C runtime, winpthreads, Windows import libraries" ;;
    *gcc-mingw-w64-* | *g++-mingw-w64-*) title="GCC runtime libraries (libgcc, libstdc++)" ;;
    *libz-mingw-w64-dev*) title="zlib" ;;
    *) title="${by_copyright[$copyright]# }" ;;
  esac
  summary+=("$title (Debian: $packages)")
  component "$title (Debian: $packages; linked:$linked)" "$copyright"
done

{
  echo "CaldrisSync: third-party software"
  echo
  echo "caldrissync.exe holds, linked in, the libraries below; each is used under"
  echo "its licence, whose full text follows. CaldrisSync itself is under the MIT"
  echo "licence (LICENSE.txt)."
  echo
  for line in "${summary[@]}"; do
    echo "  - $line"
  done
  cat "$text"
} >"$output.new"
mv "$output.new" "$output"
