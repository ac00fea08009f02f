#!/usr/bin/env bash
# Installs the Debian 12 packages the Windows x64 build needs (cross compiler, Wine, the host Qt
# tools the cross build runs) and enables Debian's source packages, from which
# scripts/windows/sdk.sh builds part of the Windows SDK. Safe to run again.
# With --engine only what the engine library's Windows build and its tests under Wine need (the
# compilers, Wine, apt-get source): what CI installs on a machine without the Windows SDK.
set -euo pipefail

engine_packages=(
  # The posix-thread mingw compilers (Qt and C++ threads need them), windres and friends.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  # Windows programs and tests run under Wine.
  wine64 wine
  dpkg-dev xz-utils
)
packages=(
  "${engine_packages[@]}"
  # Xvfb is the screen of the windowed runs.
  xvfb xauth
  # lld links the client in seconds where the mingw GNU ld takes many minutes; llvm-ar archives.
  lld llvm-14
  # The installer and its signature.
  nsis osslsigncode
  # Building the SDK: apt-get source, SQLite's amalgamation, the compiler cache, the download of
  # the upstream archives, the host Qt tools the cross build runs.
  dpkg-dev tcl make perl cmake ninja-build python3 xz-utils ccache curl
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-shadertools-dev
  qt6-tools-dev-tools qt6-l10n-tools qt6-websockets-dev qt6-svg-dev qt6-httpserver-dev
  # Qt's own translations (the same .qm files on every platform).
  qt6-translations-l10n
)
case "${1:-}" in
  --engine) packages=("${engine_packages[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--engine]" >&2; exit 2 ;;
esac

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages: add deb-src beside every deb entry of Debian's sources (deb822 format).
need_update=0
src=/etc/apt/sources.list.d/debian.sources
if [ -f "$src" ] && ! grep -q '^Types:.*deb-src' "$src"; then
  $SUDO sed -i 's/^Types: deb$/Types: deb deb-src/' "$src"
  need_update=1
elif [ ! -f "$src" ] && ! grep -qs '^deb-src ' /etc/apt/sources.list; then
  grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee -a /etc/apt/sources.list >/dev/null
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update = 1 ]; then
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi

# Debian's mingw GCC names its linker by full path, so -fuse-ld=lld looks for that path plus
# ".lld": point it at lld (its MinGW mode). CMakeLists.txt uses lld only where this link exists.
mingw_ld=$(x86_64-w64-mingw32-gcc-posix -print-prog-name=ld)
if [ ! -e "$mingw_ld.lld" ] && command -v ld.lld >/dev/null; then
  $SUDO ln -s "$(command -v ld.lld)" "$mingw_ld.lld"
fi
