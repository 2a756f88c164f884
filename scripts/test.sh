#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Without a display the window tests run on a virtual one (Xvfb); every run
# gets a private session bus, which ends with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_SANITIZE=ON
cmake --build "$build"

ctest_cmd=(ctest --test-dir "$build" --output-on-failure -j2 "$@")
if [ -n "${DISPLAY:-}" ]; then
  dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}"
fi
