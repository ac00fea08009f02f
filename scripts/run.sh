#!/usr/bin/env bash
# Installs what is missing, builds the development server and the client with the development
# profile (every peer on loopback, the development certificate authority trusted), starts the
# local peers with sample data and then the client. Stopping the client stops the peers (a client
# that "Reset all settings" started anew first ends too).
# Options go to the client. VELMORIN_PEERS_ARGS passes options to the peers, for example
#   VELMORIN_PEERS_ARGS="--fault 127.0.0.1:18443=refuse --fault 127.0.0.2:18443=refuse --fault 127.0.0.3:18443=refuse" bash scripts/run.sh
# (the first stage's three addresses refused: the boot gate shows stage 1 failed, stage 2 succeeding).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build-dev}"
# Cached objects are reused across checkouts in other folders.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
# Debug builds carry the build folder in their debug info; without this ccache keys on it and a
# clone in another folder misses every object.
export CCACHE_NOHASHDIR=1
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
  -DVELMORIN_PROFILE=dev -DBUILD_TESTING=OFF
cmake --build "$BUILD_DIR" --parallel --target velmorinvpn velmorin_peers

# shellcheck source=scripts/dev-peers.sh
. scripts/dev-peers.sh
# Real proxy servers on loopback for the sample servers' share links; the client trusts their
# development certificate through SSL_CERT_FILE.
eval "$(bash scripts/dev-proxies.sh start)"
trap 'bash scripts/dev-proxies.sh stop >/dev/null 2>&1 || true; stop_peers' EXIT
status=0
"$BUILD_DIR/bin/velmorinvpn" "$@" || status=$?
# "Reset all settings" starts the client anew ("--relaunched") and ends this one: the servers stay
# while a client so started runs.
client="$(cd "$BUILD_DIR/bin" && pwd)/velmorinvpn --relaunched"
while pgrep -u "$(id -u)" -x -f "$client" >/dev/null; do sleep 1; done
exit "$status"
