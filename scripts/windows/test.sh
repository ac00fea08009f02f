#!/usr/bin/env bash
# Runs the Windows test executables under Wine (label windows): the platform-neutral areas of
# scripts/windows/build.sh's build-windows/, then the engine's own (label engine-windows) in its
# build-windows-engine/. Builds them first when they are missing. Tests that need a
# window get one on an Xvfb screen of their own (drawn with OpenGL: Wine turns it into the host's
# GLX); the rest use Qt's offscreen platform. Extra arguments go to the first ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
if ! bash scripts/windows/sdk.sh --check || [ ! -f build-windows/CTestTestfile.cmake ]; then
  bash scripts/windows/build.sh
else
  export CCACHE_BASEDIR=$repo CCACHE_NOHASHDIR=1
  cmake --build build-windows --parallel "${VELMORIN_JOBS:-3}" --target velmorin_test_targets
fi

# A screen of our own for the Wine session (its window station wants a display).
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
export VELMORIN_WINEPREFIX=${VELMORIN_WINEPREFIX:-$HOME/.cache/velmorin/wine-prefix}
cleanup() {
  WINEPREFIX=$VELMORIN_WINEPREFIX wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
DISPLAY=":$(head -1 "$display_file")"
export DISPLAY
export QSG_RHI_BACKEND=opengl
# The offscreen platform's fonts (tests/test_main.cpp; Wine passes no QT_ variable on).
export VELMORIN_TEST_FONT_DIR=${VELMORIN_TEST_FONT_DIR:-Z:/usr/share/fonts/truetype/noto}
# One Wine server for the whole run instead of one per test.
# The prefix is made (or updated) first; its short-lived server ends before the long one starts.
WINEPREFIX=$VELMORIN_WINEPREFIX bash scripts/windows/wine-run.sh cmd /c exit >/dev/null 2>&1 || true
WINEPREFIX=$VELMORIN_WINEPREFIX wineserver -w
WINEPREFIX=$VELMORIN_WINEPREFIX wineserver -p 60
# The first program of a server's session starts Wine's services (wineboot, services.exe, rpcss
# and the rest), which inherit its output and live as long as the server. Started by a test, they
# would hold that test's output pipe open, and ctest would wait for it until the test's timeout:
# they are started here, with nowhere to write.
WINEPREFIX=$VELMORIN_WINEPREFIX bash scripts/windows/wine-run.sh cmd /c exit </dev/null >/dev/null 2>&1 || true

start=$(date +%s)
status=0
(cd build-windows && ctest -L windows -j "${VELMORIN_JOBS:-3}" --output-on-failure "$@") || status=$?
# The engine's own Windows tests (label engine-windows: libcore.dll's ten exports, its mixed port,
# the owner look-up) over the library build.sh made in build-windows-engine/; a library given from
# elsewhere (VELMORIN_WINDOWS_ENGINE_DLL) has them in the native build's engine_windows test.
if [ -f build-windows-engine/CTestTestfile.cmake ]; then
  (cd build-windows-engine && ctest -L engine-windows --output-on-failure) || status=$?
fi
echo "Windows tests under Wine took $(( $(date +%s) - start )) s"
exit $status
