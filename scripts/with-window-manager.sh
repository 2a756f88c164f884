#!/usr/bin/env bash
# Runs a command on a display of its own with a window manager (openbox), as
# a technician's desktop has one: its own Xvfb, so the window tests on the
# shared test display are not disturbed. Exits 77 (skipped) when Xvfb or
# openbox is missing.
set -uo pipefail
command -v Xvfb >/dev/null && command -v openbox >/dev/null || {
  echo "with-window-manager: Xvfb or openbox is missing (scripts/setup.sh installs them)" >&2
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
[ -s "$work/display" ] || { echo "with-window-manager: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY XAUTHORITY
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
# The window manager is running once it has announced itself on the root window.
for _ in $(seq 600); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || {
  echo "with-window-manager: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
"$@"
