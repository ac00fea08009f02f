#!/usr/bin/env bash
# What the Windows engine library (libcore.dll) needs: the Windows build's packages (the posix
# mingw compilers, Wine for its tests, deb-src entries) and the source of Debian's golang.org/x/sys
# (its binary package leaves out windows/), unpacked once per machine into
# ${XDG_CACHE_HOME:-~/.cache}/velmorin-windows/src, where engine/windows.cmake finds it.
# Safe to run again.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# The cross compilers, Wine and deb-src come with the Windows build's packages (the engine's part of
# them); Go, x/sys and ss-server (the test's server) with the client's own.
bash "$here/install-deps.sh" --engine
bash "$here/../install-deps.sh" >/dev/null

cache="${XDG_CACHE_HOME:-$HOME/.cache}/velmorin-windows/src"
version=$(dpkg-query -W -f='${Version}' golang-golang-x-sys-dev)
upstream=${version%-*}
if [ ! -f "$cache/golang-golang-x-sys-$upstream/windows/syscall_windows.go" ]; then
  mkdir -p "$cache"
  (cd "$cache" && apt-get source "golang-golang-x-sys=$version")
fi
echo "golang.org/x/sys with windows/: $cache/golang-golang-x-sys-$upstream"
