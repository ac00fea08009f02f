#!/usr/bin/env bash
# Starts the Windows client of the development profile (build-windows-dev/package, made by
# scripts/windows/build.sh when missing) under Wine against the development server, built natively
# in build-dev/ as scripts/run.sh does. The client trusts that server's authority. Stopping the
# client stops the server. Options go to the client; VELMORIN_PEERS_ARGS to the server.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
[ -f build-windows-dev/package/velmorinvpn.exe ] || bash scripts/windows/build.sh
BUILD_DIR="${BUILD_DIR:-build-dev}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORIN_PROFILE=dev \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "${VELMORIN_JOBS:-3}" --target velmorin_peers
# The Windows client reads the authority from its own build's folder (the profile's setting).
mkdir -p build-windows-dev/servers/dev-ca
cp "$BUILD_DIR/servers/dev-ca/ca.pem" build-windows-dev/servers/dev-ca/ca.pem

# shellcheck source=scripts/dev-peers.sh
. scripts/dev-peers.sh
# The sample list's proxy servers; Windows programs trust their certificate through the prefix's
# store (the engine does not read SSL_CERT_FILE there).
export VELMORIN_DEV_PROXIES_DIR=${VELMORIN_DEV_PROXIES_DIR:-$repo/build-windows-dev/dev-proxies}
bash scripts/dev-proxies.sh start >/dev/null
trap 'bash scripts/dev-proxies.sh stop >/dev/null 2>&1 || true; stop_peers' EXIT
python3 scripts/windows/trust.py "$VELMORIN_DEV_PROXIES_DIR/cert.pem"
# The package alone: no SDK folder on the program's path, so a DLL missing from it shows here.
# Qt Quick draws through OpenGL under Wine (Direct3D shows an empty window there).
QSG_RHI_BACKEND=${QSG_RHI_BACKEND:-opengl} VELMORIN_WINE_PACKAGE=1 \
  bash scripts/windows/wine-run.sh "$repo/build-windows-dev/package/velmorinvpn.exe" "$@"
