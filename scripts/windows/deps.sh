#!/usr/bin/env bash
# Cross-builds the Windows program's libraries (libpng, expat, wxWidgets, curl,
# GoogleTest) as static MinGW-w64 libraries into a cache folder outside the
# clone, from the sources of this machine's own Debian packages.
#
# The cache folder is named after a hash of this recipe (this script and the
# toolchain file, without comments and blank lines), so a changed recipe
# builds into a new folder and an unchanged one is reused. A build that did
# not finish leaves no "ready" mark and is started again from scratch. Each
# step's output goes to a log file in the cache folder; a failing step shows
# the end of its log.
#
# Prints nothing on stdout but the prefix folder (include/, lib/, bin/) at the
# end, so callers can take it with $(...).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain="$root/cmake/mingw-w64.cmake"
host=x86_64-w64-mingw32

recipe=$(cat "$here/deps.sh" "$toolchain" | grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' |
  sha256sum | cut -c1-16)
cache_root=${CALDRIS_WIN_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/caldrissync-win}
cache="$cache_root/$recipe"
prefix="$cache/prefix"

if [ -f "$cache/ready" ]; then
  echo "$prefix"
  exit 0
fi

log() { echo "windows deps: $*" >&2; }
# Runs a command with its output in logs/<name>.log.
quiet() {
  local name=$1
  shift
  if ! "$@" >>"$cache/logs/$name.log" 2>&1; then
    log "step failed: $*"
    tail -n 60 "$cache/logs/$name.log" >&2
    exit 1
  fi
}
jobs=$(nproc)
rm -rf "$cache"
mkdir -p "$cache/src" "$cache/build" "$cache/logs" "$prefix"
start=$(date +%s)

# --- Source packages, through a private apt state --------------------------
# The source entries are the machine's own binary entries with the type
# changed to deb-src; the system's apt configuration is not touched.
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
: >"$apt_dir/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt_dir/sources.list"
fi
for f in /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
done
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "APT::Sandbox::User=$(id -un)"
  -o "Debug::NoLocking=1"
)
log "reading the source package lists"
quiet apt apt-get "${apt_opts[@]}" -qq update
# A mirror may serve some suites without their sources (seen for the
# security suite), so the newest version is tried first and then each suite
# of the configuration in turn.
suites=$(
  {
    sed -n 's/^Suites:[[:space:]]*//p' "$apt_dir"/sources.list.d/*.sources 2>/dev/null | tr ' ' '\n' || true
    awk '$1 == "deb-src" { print ($2 ~ /^\[/ ? $4 : $3) }' "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list 2>/dev/null || true
  } | sed '/^$/d' | awk '!seen[$0]++'
)
cd "$cache/src"
for pkg in libpng1.6 expat curl wxwidgets3.2; do
  log "fetching the source of $pkg"
  fetched=false
  wants=("$pkg")
  for suite in $suites; do wants+=("$pkg/$suite"); done
  for want in "${wants[@]}"; do
    if apt-get "${apt_opts[@]}" -qq source "$want" >>"$cache/logs/apt.log" 2>&1; then
      fetched=true
      break
    fi
    rm -rf "$cache/src/$pkg"[-_]*
  done
  if ! $fetched; then
    log "the source of $pkg could not be fetched"
    tail -n 20 "$cache/logs/apt.log" >&2
    exit 1
  fi
done
srcdir() { find "$cache/src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

cmake_cross=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix"
  -DBUILD_SHARED_LIBS=OFF
)

# --- zlib: from Debian's libz-mingw-w64-dev, copied so the prefix is whole ---
mkdir -p "$prefix/include" "$prefix/lib"
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
cp /usr/$host/lib/libz.a "$prefix/lib/"

# --- libpng -----------------------------------------------------------------
log "building libpng"
quiet png cmake -S "$(srcdir libpng1.6)" -B "$cache/build/png" "${cmake_cross[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
quiet png cmake --build "$cache/build/png" -j "$jobs"
quiet png cmake --install "$cache/build/png"

# --- expat ------------------------------------------------------------------
log "building expat"
expat_src="$(srcdir expat)"
[ -d "$expat_src/expat" ] && expat_src="$expat_src/expat"
# Debian's patches test "XML_DTD == 1", but the CMake template defines
# XML_DTD without a value; give it the value.
sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$expat_src/expat_config.h.cmake"
quiet expat cmake -S "$expat_src" -B "$cache/build/expat" "${cmake_cross[@]}" \
  -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
  -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
quiet expat cmake --build "$cache/build/expat" -j "$jobs"
quiet expat cmake --install "$cache/build/expat"

# --- curl: HTTP only, no TLS --------------------------------------------------
log "building curl"
quiet curl cmake -S "$(srcdir curl)" -B "$cache/build/curl" "${cmake_cross[@]}" \
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON -DCURL_USE_OPENSSL=OFF \
  -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DUSE_NGHTTP2=OFF \
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_UNIX_SOCKETS=OFF
quiet curl cmake --build "$cache/build/curl" -j "$jobs"
quiet curl cmake --install "$cache/build/curl"

# --- GoogleTest, from the sources Debian ships for building it ---------------
log "building GoogleTest"
quiet gtest cmake -S /usr/src/googletest -B "$cache/build/gtest" "${cmake_cross[@]}" \
  -Dgtest_disable_pthreads=OFF
quiet gtest cmake --build "$cache/build/gtest" -j "$jobs"
quiet gtest cmake --install "$cache/build/gtest"

# --- wxWidgets ----------------------------------------------------------------
log "building wxWidgets (the long step)"
wx_src="$(srcdir wxwidgets3.2)"
mkdir -p "$cache/build/wx"
cd "$cache/build/wx"
quiet wx "$wx_src/configure" --host=$host --build="$(gcc -dumpmachine)" \
  CC=$host-gcc-posix CXX=$host-g++-posix \
  CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" \
  --prefix="$prefix" --with-msw --disable-shared --enable-unicode \
  --with-zlib=sys --with-libpng=sys --with-expat=sys \
  --without-libjpeg --without-libtiff --without-liblzma --without-opengl \
  --disable-html --disable-xrc --disable-aui --disable-stc --disable-mediactrl \
  --disable-richtext --disable-propgrid --disable-ribbon --disable-webviewedge \
  --disable-debug_info --disable-precomp-headers
quiet wx make -j "$jobs"
quiet wx make install
cd "$cache"

# --- Licences of what the program links, for its third-party notices -------
# Each library's own licence files, as its source package ships them, with
# the source folder's name (package and version) in VERSION.
lic="$prefix/licenses"
keep_licence() {
  local name=$1 src=$2
  shift 2
  mkdir -p "$lic/$name"
  basename "$src" >"$lic/$name/VERSION"
  for f in "$@"; do
    if [ -f "$src/$f" ]; then
      mkdir -p "$lic/$name/$(dirname "$f")"
      cp "$src/$f" "$lic/$name/$f"
    fi
  done
}
keep_licence wxWidgets "$wx_src" docs/licence.txt docs/lgpl.txt docs/gpl.txt \
  $(cd "$wx_src" && find 3rdparty src -maxdepth 3 -type f \( -iname 'licen[cs]e*' -o -iname 'copying*' \) 2>/dev/null | sort)
keep_licence curl "$(srcdir curl)" COPYING
keep_licence libpng "$(srcdir libpng1.6)" LICENSE
keep_licence expat "$(srcdir expat)" COPYING expat/COPYING
ls "$prefix/lib" >"$lic/LIBRARIES"

rm -rf "$cache/build" "$cache/src" "$apt_dir" "$cache/logs"
touch "$cache/ready"
log "done in $(($(date +%s) - start)) s"
echo "$prefix"
