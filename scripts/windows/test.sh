#!/usr/bin/env bash
# Builds the Windows program, checks its layers (scripts/check-layers.py) and
# runs its tests under wine:
#  1. the logic tests, cross-built (logic_tests.exe), including the data
#     protection API and the Task Scheduler of wine;
#  2. the program itself: its window on the display, --help and --version,
#     its archive unpacked (it starts there and finds its help page), a
#     scheduled-task start that synchronises simulated units on loopback, and
#     its installer: a silent install, an upgrade and a silent uninstall (a
#     Linux test program drives it, tests/app/windows_program_test.cpp);
#  3. on an English system, the program's message boxes, the installer run
#     while the program is open and the uninstaller's question about the
#     data, worked with the pointer and keyboard
#     (tests/app/windows_dialogs_test.cpp).
# Every wine run has a time limit: wine can keep a finished program alive.
# Without a display the window test uses a virtual one (Xvfb).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/scripts/windows/build.sh"
win_build="$root/build/windows"

# The layers and the window-free libraries, in what the Windows build
# compiled (its own sources included).
echo "windows tests: the layers of the Windows build"
layers_status=0
"$root/scripts/check-layers.py" "$win_build" || layers_status=$?
[ $layers_status -eq 0 ] || echo "windows tests: the layer check failed ($layers_status)"

# A private wine prefix, made anew for every run.
export WINEPREFIX="$win_build/wineprefix"
export WINEDEBUG=-all
# No prompts for wine's .NET and HTML engine downloads (there is no network),
# and no desktop menu entries made from the installer's shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
# Whatever wine writes for the desktop (menus, file types) stays in the build.
export XDG_CONFIG_HOME="$win_build/wine-xdg/config" XDG_DATA_HOME="$win_build/wine-xdg/data"
rm -rf "$win_build/wine-xdg"
rm -rf "$WINEPREFIX"
echo "windows tests: preparing the wine prefix"
env -u DISPLAY wineboot --init >/dev/null 2>&1
wineserver -w
trap 'wineserver -k 2>/dev/null || true' EXIT

echo "windows tests: logic tests under wine"
status=0
timeout --kill-after=10 900 wine "$win_build/tests/logic_tests.exe" --gtest_color=no || status=$?
wineserver -k 2>/dev/null || true
wineserver -w
[ $status -eq 0 ] || echo "windows tests: logic tests failed ($status)"

# The program under wine, driven from Linux. It shares the Linux test build.
echo "windows tests: the program under wine"
host_build="$root/build/test"
cmake -S "$root" -B "$host_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_SANITIZE=ON >/dev/null
cmake --build "$host_build" --target windows_program_tests windows_dialogs_tests
program_status=0
export CALDRIS_WINDOWS_EXE="$win_build/caldrissync.exe"
CALDRIS_WINDOWS_ZIP=$(ls "$win_build"/caldrissync-*-win64.zip)
CALDRIS_WINDOWS_SETUP=$(ls "$win_build"/caldrissync-*-setup.exe)
export CALDRIS_WINDOWS_ZIP CALDRIS_WINDOWS_SETUP
export CALDRIS_TASK_PROBE="$win_build/tests/schedule/task_probe.exe"
export CALDRIS_WINDOW_PROBE="$win_build/tests/app/window_probe.exe"
for tests in windows_program_tests windows_dialogs_tests; do
  if [ -n "${DISPLAY:-}" ]; then
    timeout --kill-after=10 900 "$host_build/tests/app/$tests" --gtest_color=no || program_status=$?
  else
    timeout --kill-after=10 900 xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$host_build/tests/app/$tests" --gtest_color=no || program_status=$?
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w
done
[ $program_status -eq 0 ] || echo "windows tests: program tests failed ($program_status)"

[ $status -eq 0 ] && [ $program_status -eq 0 ] && [ $layers_status -eq 0 ]
