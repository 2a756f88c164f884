#!/usr/bin/env bash
# Runs inside the tests' private display and session bus: starts what the
# tests talk to there, then the given command.
set -euo pipefail

# A notification daemon on the private bus (it needs the display), so the
# desktop notifications of the tests are delivered.
if [ -n "${DISPLAY:-}" ] && command -v dunst >/dev/null; then
  dunst -config "$(dirname "$0")/test-dunstrc" >/dev/null 2>&1 &
  daemon=$!
  trap 'kill "$daemon" 2>/dev/null || true' EXIT
  # Waits for it to take its name on the bus (a minute at most: a busy
  # machine can be slow to start it).
  for _ in $(seq 600); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
      grep -q 'boolean true' && break
    sleep 0.1
  done
fi
"$@"
