#!/usr/bin/env bash
# The sanitizer build: clang 14 with AddressSanitizer and UndefinedBehaviorSanitizer on the logic
# library, the engine library and the tests, plus the libFuzzer targets (fuzz/), in
# build-sanitize/. Runs every test and every fuzz target, or those of the ctest options given
# (for example: -L '^(engine|options)$').
#   --labels a,b,...  builds only what the tests of these CTest labels need and runs them (CI).
#   --without-views   with --labels: leaves out the labels' tests of QML views, and so the UI
#                     library (CI: the views' tests run in the test command's build).
#   --build-only      configures and builds, runs no test (CI builds beside the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
labels=""
views=ON
build_only=false
while [[ "${1:-}" == --labels || "${1:-}" == --without-views || "${1:-}" == --build-only ]]; do
  case "$1" in
    --labels) labels="$2" && shift 2 ;;
    --without-views) views=OFF && shift ;;
    --build-only) build_only=true && shift ;;
  esac
done
bash scripts/install-deps.sh
BUILD_DIR="${SANITIZE_BUILD_DIR:-build-sanitize}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds carry the build folder in their debug info; without this ccache keys on it and a
# clone in another folder misses every object.
export CCACHE_NOHASHDIR=1
stage configure cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORIN_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVELMORIN_TEST_LABELS="${labels//,/;}" -DVELMORIN_TEST_VIEWS="$views"
if [[ -n "$labels" ]]; then
  stage build cmake --build "$BUILD_DIR" --parallel --target velmorin_test_targets
  set -- -L "^(${labels//,/|})\$" "$@"
else
  stage build cmake --build "$BUILD_DIR" --parallel
fi
if $build_only; then
  exit 0
fi
cd "$BUILD_DIR"
QT_QPA_PLATFORM=offscreen stage tests ctest --output-on-failure --parallel "$(nproc)" "$@"
