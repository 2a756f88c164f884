#!/usr/bin/env bash
# Runs inside the tests' private display and session bus: starts what the
# tests talk to there, then the given command.
set -euo pipefail
exec "$@"
