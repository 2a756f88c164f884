#!/usr/bin/env bash
# Runs a command on a display of its own (a private Xvfb), so that what it
# shows never covers the windows that the tests on the shared test display
# click on. With --window-manager, openbox runs there too, as a technician's
# desktop has one. Exits 77 (skipped) when Xvfb, or openbox when asked for,
# is missing.
set -uo pipefail
manager=0
if [ "${1:-}" = --window-manager ]; then
  manager=1
  shift
fi
command -v Xvfb >/dev/null && { [ $manager = 0 ] || command -v openbox >/dev/null; } || {
  echo "with-own-display: Xvfb or openbox is missing (scripts/setup.sh installs them)" >&2
  exit 77
}
work=$(mktemp -d)
cleanup() {
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and tells its number.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# A minute at most for each (a busy machine can be slow to start them).
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "with-own-display: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY XAUTHORITY
if [ $manager = 1 ]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm=$!
  # The window manager is running once it has announced itself on the root window.
  for _ in $(seq 600); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
    echo "with-own-display: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
fi
"$@"
