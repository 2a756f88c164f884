#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test (and
# the fuzz targets over their corpus).
# Without a display the window tests run on a virtual one (Xvfb); every run
# gets a private session bus, which ends with it. Then the Windows program is
# cross-built and tested under wine (scripts/windows/test.sh); set
# CALDRIS_SKIP_WINDOWS=1 to leave that out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" test
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_SANITIZE=ON
cmake --build "$build"

# The fuzz targets, whenever clang is there: built from the same logic
# library, then run once over the committed corpus (no new inputs).
fuzz_status=0
if command -v clang++ >/dev/null; then
  fuzz="$root/build/fuzz"
  corpus="$root/tests/nodes/fuzz/corpus"
  cmake -S "$root" -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCALDRIS_FUZZ=ON -DCALDRIS_TESTS=OFF
  cmake --build "$fuzz" --target fuzz_map_import fuzz_node_store
  "$fuzz/fuzz_map_import" -runs=0 "$corpus/map" || fuzz_status=$?
  "$fuzz/fuzz_node_store" -runs=0 "$corpus/store" || fuzz_status=$?
fi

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
if [ $linux_status -ne 0 ] || [ $windows_status -ne 0 ] || [ $fuzz_status -ne 0 ]; then
  echo "tests failed: Linux $linux_status, Windows $windows_status, fuzz corpus $fuzz_status" >&2
  exit 1
fi
