#!/usr/bin/env bash
# Fails when a tracked C++ source differs from the checked-in .clang-format style.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
