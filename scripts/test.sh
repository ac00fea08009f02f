#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
# Cached objects are reused across checkouts in other folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds carry the build folder in their debug info; without this ccache keys on it and a
# clone in another folder misses every object.
export CCACHE_NOHASHDIR=1
# Line tables only: enough for backtraces, and a much faster build and link.
stage configure cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
  -DVELMORIN_DEBUG_INFO="${DEBUG_INFO:-lines}"
stage build cmake --build "$BUILD_DIR" --parallel
cd "$BUILD_DIR"
# ctest ends with each label's time (the sum of its tests' times).
QT_QPA_PLATFORM=offscreen stage tests ctest --output-on-failure --parallel "$(nproc)" "$@"
