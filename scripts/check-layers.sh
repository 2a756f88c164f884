#!/usr/bin/env bash
# Fails when a source includes a project header from a layer above its own.
# The layers, bottom to top: base/ (foundations), then nodes/, unit/ and
# schedule/, then ui/ (the main window and its commands), then app/
# (start-up). unit/ uses the node records of nodes/.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
  case $1 in
    base) echo "base" ;;
    nodes) echo "base nodes" ;;
    unit) echo "base nodes unit" ;;
    schedule) echo "base schedule" ;;
    ui) echo "base nodes unit schedule ui" ;;
    app) echo "base nodes unit schedule ui app" ;;
  esac
}

status=0
for folder in base nodes unit schedule ui app; do
  ok=" $(allowed "$folder") "
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${hit#*:}")
    # Only the project's own folders count; library headers may be quoted too.
    [ -d "$target" ] && [ "$target" != tests ] || continue
    if [[ $ok != *" $target "* ]]; then
      echo "$file includes a header of $target/, a layer $folder/ may not use: ${hit#*:}"
      status=1
    fi
  done < <(git grep -n -E '^[[:space:]]*#[[:space:]]*include "[^/"]+/' -- "$folder" | sed -E 's/^([^:]+):[0-9]+:/\1:/')
done
exit $status
