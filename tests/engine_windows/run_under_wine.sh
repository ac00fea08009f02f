#!/usr/bin/env bash
# Runs a Windows test program under Wine. Skips (exit 77) without Wine.
# Usage: run_under_wine.sh <emulator, e.g. wine, or ""> <program.exe> [arguments...]
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
"$velmorin_emulator" "${@:2}"
status=$?
wineserver -k 2>/dev/null
exit $status
