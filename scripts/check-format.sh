#!/usr/bin/env bash
# clang-format 14 (.clang-format) over every C++ source and header of ours: fails on any file whose
# layout differs from what clang-format makes of it. `check-format.sh --fix` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cxx' '*.hpp')
if [[ "${1:-}" == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format-14 -i
  exit 0
fi
printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format-14 --dry-run -Werror
echo "check-format: ${#files[@]} files, clean"
