#!/usr/bin/env bash
# Builds the engine for Windows (libcore.dll and its Windows tests, from engine/ with the mingw
# toolchain) in <build folder> and runs its tests under Wine: the CTest label engine-windows.
# Exits 77 (skipped) when the mingw compilers, Wine or the Windows source of x/sys are missing
# (scripts/windows/engine-deps.sh installs them).
# Usage: scripts/windows/engine-test.sh [build folder, default build/engine-windows]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/engine-windows}
for tool in x86_64-w64-mingw32-g++-posix wine go; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (run scripts/windows/engine-deps.sh)"
    exit 77
  fi
done
if ! compgen -G "${XDG_CACHE_HOME:-$HOME/.cache}/velmorin-windows/src/golang-golang-x-sys-*/windows" >/dev/null; then
  echo "skipped: the Windows source of golang.org/x/sys is missing (run scripts/windows/engine-deps.sh)"
  exit 77
fi
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S "$root/engine" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build "$build" --parallel "${VELMORIN_JOBS:-3}"
ls -l "$build/bin/libcore.dll"
ctest --test-dir "$build" -L engine-windows --output-on-failure
