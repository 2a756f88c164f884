#!/usr/bin/env bash
# The clock history's benchmarks in one command: builds build/bench (Release)
# and runs bench/ui/history_bench on a virtual display when there is none
# ("run": a 1,000-unit run with and without the history; "window": the window
# "Состояние часов" for 20,000 units and a full history). Arguments go to the
# benchmark (one part: run or window). Prints the load before and after: on a
# busy machine the figures are worth less.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALDRIS_BENCH=ON -DCALDRIS_TESTS=OFF >/dev/null
cmake --build "$build" --target history_bench
echo "load before: $(uptime)"
status=0
if [ -n "${DISPLAY:-}" ]; then
  "$build/bench/ui/history_bench" "$@" || status=$?
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/ui/history_bench" "$@" || status=$?
fi
echo "load after: $(uptime)"
exit $status
