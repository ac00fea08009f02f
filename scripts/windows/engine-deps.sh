#!/usr/bin/env bash
# What the Windows engine library (libcore.dll) needs beyond scripts/install-deps.sh: the posix
# mingw compilers, Wine for its tests, and the source of Debian's golang.org/x/sys (its binary
# package leaves out windows/), unpacked once per machine into
# ${XDG_CACHE_HOME:-~/.cache}/velmorin-windows/src, where engine/windows.cmake finds it.
# Needs deb-src entries in Debian's sources (scripts/windows/install-deps.sh adds them).
# Safe to run again.
set -euo pipefail

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine64 wine dpkg-dev golang-go golang-golang-x-sys-dev shadowsocks-libev)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y \
    --no-install-recommends "${missing[@]}"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/velmorin-windows/src"
version=$(dpkg-query -W -f='${Version}' golang-golang-x-sys-dev)
upstream=${version%-*}
if [ ! -f "$cache/golang-golang-x-sys-$upstream/windows/syscall_windows.go" ]; then
  mkdir -p "$cache"
  (cd "$cache" && apt-get source "golang-golang-x-sys=$version")
fi
echo "golang.org/x/sys with windows/: $cache/golang-golang-x-sys-$upstream"
