#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
# Without a display the window tests run on a virtual one (Xvfb); every run
# gets a private session bus, which ends with it. Then the Windows program is
# cross-built and tested under wine (scripts/windows/test.sh); set
# CALDRIS_SKIP_WINDOWS=1 to leave that out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_SANITIZE=ON
cmake --build "$build"

ctest_cmd=(ctest --test-dir "$build" --output-on-failure -j2 "$@")
linux_status=0
if [ -n "${DISPLAY:-}" ]; then
  dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}" || linux_status=$?
else
  xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}" || linux_status=$?
fi

windows_status=0
if [ "${CALDRIS_SKIP_WINDOWS:-0}" != 1 ]; then
  bash "$root/scripts/windows/test.sh" || windows_status=$?
fi
if [ $linux_status -ne 0 ] || [ $windows_status -ne 0 ]; then
  echo "tests failed: Linux $linux_status, Windows $windows_status" >&2
  exit 1
fi
