#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format makes of it
# (the committed .clang-format). Run `scripts/check-format.sh --fix` to format.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cc' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run -Werror "${files[@]}"
fi
