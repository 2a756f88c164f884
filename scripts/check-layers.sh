#!/usr/bin/env bash
# Fails when a source includes a project header from a layer above its own.
# The layers, bottom to top: base/ (foundations), nodes/, unit/, schedule/,
# ui/ (the main window and its commands), app/ (start-up); a folder may
# include its own layer and the layers below. The tests follow: tests/<layer>
# may include what <layer> may, and the tests' helpers of its layer and
# below (tests/support at the bottom). The build keeps the same rule (each
# layer's library sees only its own folder and the layers it links); this
# check also names the file and covers every spelling of an include:
# <folder/x.h> as well as "folder/x.h", paths with "." or "..", paths
# relative to the including file, "#  include" with blanks, and files not
# yet added to git.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Sets `folder` to the folder of a path below the tree's top ("unit" for
# unit/x.h, "tests/unit" for tests/unit/support/x.h) and `level` to its
# layer: empty for a path outside the layers (a library's header), 99 for
# one no layer may include.
place() {
  local path=$1
  case $path in
    tests/*/*) folder=${path#tests/}; folder="tests/${folder%%/*}" ;;
    */*) folder=${path%%/*} ;;
    *) folder= ;;
  esac
  case $folder in
    base | tests/base | tests/support) level=0 ;;
    nodes | tests/nodes) level=1 ;;
    unit | tests/unit) level=2 ;;
    schedule | tests/schedule) level=3 ;;
    ui | tests/ui) level=4 ;;
    app | tests/app) level=5 ;;
    bench | tests/*) level=99 ;;
    *) level= ;;
  esac
}

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]*)[">]'
status=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  place "$file"
  own=$folder
  own_level=$level
  # The window tests' main sits with the test helpers but starts the windows.
  [ "$file" = tests/support/gui_test_main.cpp ] && own_level=4
  dir=$(dirname "$file")
  number=0
  while IFS= read -r text; do
    number=$((number + 1))
    [[ $text =~ $include ]] || continue
    path=${BASH_REMATCH[2]}
    target=$path
    # A quoted include is looked for beside the including file first; "." and
    # ".." are resolved as the compiler would.
    if [ "${BASH_REMATCH[1]}" = '"' ] && [ -e "$dir/$path" ]; then
      target=$(realpath -m -s --relative-to="$root" "$dir/$path")
    elif [[ /$path/ == */./* || /$path/ == */../* ]]; then
      target=$(realpath -m -s --relative-to="$root" "$root/$path")
    fi
    if [[ $target == ../* ]]; then
      echo "$file:$number includes a header outside the source tree: $text"
      status=1
      continue
    fi
    place "$target"
    [ -n "$level" ] || continue
    if [ "$level" -gt "$own_level" ] || { [[ $folder == tests/* ]] && [[ $own != tests/* ]]; }; then
      echo "$file:$number includes $target, of a layer $own/ may not use: $text"
      status=1
    fi
  done <"$file"
done < <(git ls-files -z --cached --others --exclude-standard -- base nodes unit schedule ui app tests |
  grep -z -E '\.(h|hpp|cpp|cc)$')
exit $status
