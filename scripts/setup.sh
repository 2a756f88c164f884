#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: packages that
# are already installed are skipped, and apt is only called when something is
# missing. The lists live in scripts/packages/*.txt, one package a line;
# which lists are installed depends on the mode(s) given:
#   run      building and running the program (base, nodes, run, schedule)
#   test     run, and what the tests need (tests) and the Windows build
#   windows  run, and the Windows cross-build and wine (windows)
# Without a mode every list is installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

run_lists=(base nodes run schedule)
lists=()
[ $# -gt 0 ] || set -- test
for mode in "$@"; do
  case "$mode" in
    run) lists+=("${run_lists[@]}") ;;
    test) lists+=("${run_lists[@]}" tests windows) ;;
    windows) lists+=("${run_lists[@]}" windows) ;;
    *) echo "setup: unknown mode \"$mode\" (run, test or windows)" >&2; exit 2 ;;
  esac
done

wanted=()
for name in "${lists[@]}"; do
  while IFS= read -r line; do
    line=${line%%#*}
    line=$(echo "$line" | tr -d '[:space:]')
    [ -n "$line" ] && wanted+=("$line")
  done <"$here/packages/$name.txt"
done
# Each package once.
mapfile -t wanted < <(printf '%s\n' "${wanted[@]}" | awk '!seen[$0]++')

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all ${#wanted[@]} packages present ($*)"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
