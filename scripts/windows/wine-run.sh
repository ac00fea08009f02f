#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine: the CMake emulator of the build
# (CMAKE_CROSSCOMPILING_EMULATOR), so ctest runs the Windows test executables through it.
# The program finds the SDK's DLLs (and so Qt's plugins and QML modules beside them) and the mingw
# runtime on its path. The Wine prefix is the build's own (VELMORIN_WINEPREFIX, default
# ~/.cache/velmorin/wine-prefix), made on first use.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sdk=${VELMORIN_WINDOWS_SDK:-$(bash "$here/sdk.sh" --prefix)}

export WINEPREFIX=${VELMORIN_WINEPREFIX:-$HOME/.cache/velmorin/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or HTML engine: Wine would offer to download them into a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
# VELMORIN_WINE_PACKAGE=1: a laid-out package, which must bring every DLL it needs.
if [ "${VELMORIN_WINE_PACKAGE:-0}" != 1 ]; then
  WINEPATH="$(windows_path "$sdk/bin");$(windows_path "$gcc_dir");$(windows_path /usr/x86_64-w64-mingw32/lib)"
  export WINEPATH
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (flock 9; [ -f "$WINEPREFIX/system.reg" ] || wineboot --init >/dev/null 2>&1) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
