#!/usr/bin/env bash
# qmllint over every QML file of the client and the previews (settings: .qmllint.ini), against the
# type descriptions of the built modules. Fails on a finding the settings mark as a warning.
# Usage: check-qml.sh [BUILD_DIR]   (default: build; the modules must have been built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
mapfile -t files < <(git ls-files '*.qml')
out=$(/usr/lib/qt6/bin/qmllint -I "$BUILD_DIR/src" "${files[@]}" 2>&1) && status=0 || status=$?
# The findings shown without failing stay out of the log; the failing ones are printed.
printf '%s\n' "$out" | grep -A2 '^Warning' || true
echo "check-qml: ${#files[@]} files, $([ "$status" -eq 0 ] && echo clean || echo 'findings above')"
exit "$status"
