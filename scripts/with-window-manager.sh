#!/usr/bin/env bash
# Runs a command on a display of its own with a window manager (openbox), as
# a technician's desktop has one (see with-own-display.sh). Exits 77
# (skipped) when Xvfb or openbox is missing.
exec "$(dirname "$0")/with-own-display.sh" --window-manager "$@"
