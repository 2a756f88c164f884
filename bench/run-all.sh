#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs those with a figure for fleet
# mode, the window run and start-up, on a private display and session bus.
# Prints the load average first: figures taken on a busy machine say little.
#   bash bench/run-all.sh [fleet_bench parts...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALDRIS_BENCH=ON -DCALDRIS_TESTS=OFF >/dev/null
cmake --build "$build" --target fleet_bench window_run_bench run_bench startup_bench caldrissync
echo "== $(uptime)"
status=0
"$build/bench/unit/fleet_bench" "$@" || status=1
echo "== $(uptime)"
"$build/bench/app/startup_bench" || status=1
echo "== $(uptime)"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$root/scripts/test-session.sh" \
  sh -c "'$build/bench/ui/window_run_bench' && '$build/bench/app/run_bench'" || status=1
echo "== $(uptime)"
exit $status
