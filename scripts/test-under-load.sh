#!/usr/bin/env bash
# Runs the Linux test suite several times in a row (three by default,
# CALDRIS_LOAD_RUNS to change) while four CPU-bound processes run beside it,
# the load of a machine that is busy with other work, and says how many runs
# passed, how long each took and which tests were slowest. The suite is built
# first, as scripts/test.sh builds it (sanitizers on), without the load.
# Arguments go to ctest (for example -LE slow).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${CALDRIS_LOAD_RUNS:-3}
bash "$root/scripts/setup.sh" test
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCALDRIS_SANITIZE=ON
cmake --build "$build"

# The load: stress-ng's CPU workers, or four shell busy loops without it.
load=()
stop_load() {
  [ ${#load[@]} -eq 0 ] || kill "${load[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_load EXIT
if command -v stress-ng >/dev/null; then
  stress-ng --cpu 4 --quiet &
  load+=($!)
else
  for _ in 1 2 3 4; do
    (while :; do :; done) &
    load+=($!)
  done
fi

logs="$build/under-load"
mkdir -p "$logs"
passed=0
for run in $(seq "$runs"); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  status=0
  ctest_cmd=(ctest --test-dir "$build" --output-on-failure -j2 "$@")
  if [ -n "${DISPLAY:-}" ]; then
    dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}" >"$log" 2>&1 || status=$?
  else
    xvfb-run -a -s "-screen 0 1280x1024x24" \
      dbus-run-session -- "$root/scripts/test-session.sh" "${ctest_cmd[@]}" >"$log" 2>&1 || status=$?
  fi
  seconds=$(($(date +%s) - start))
  summary=$(grep -E '^[0-9]+% tests passed' "$log" || echo "no summary")
  if [ $status -eq 0 ]; then
    passed=$((passed + 1))
    echo "test-under-load: run $run passed in ${seconds} s ($summary)"
  else
    echo "test-under-load: run $run FAILED in ${seconds} s ($summary); log: $log"
    sed -n '/The following tests FAILED/,$p' "$log"
  fi
  echo "  slowest tests:"
  grep -E 'Test +#[0-9]+: ' "$log" | sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | head -n 8 | sed 's/^/    /'
done
echo "test-under-load: $passed of $runs runs passed under load"
[ "$passed" -eq "$runs" ]
