# Sourced by scripts/run.sh and scripts/windows/run.sh: starts the development server of the
# build folder BUILD_DIR (options from VELMORIN_PEERS_ARGS) and waits until it is ready; stops it
# when the shell exits (stop_peers).
peers_log="$BUILD_DIR/peers.log"
: > "$peers_log"
# shellcheck disable=SC2086
"$BUILD_DIR/bin/velmorin_peers" ${VELMORIN_PEERS_ARGS:-} > >(tee "$peers_log") 2>&1 &
peers=$!
# Whether the peers are still this shell's running child: once they ended, their process id may
# belong to another process, so it is never signalled by number alone.
peers_running() { jobs -rp | grep -qx "$peers"; }
stop_peers() {
  if peers_running; then kill "$peers" 2>/dev/null || true; fi
  wait "$peers" 2>/dev/null || true
}
trap stop_peers EXIT
for _ in $(seq 100); do
  grep -q "Development peers ready" "$peers_log" && break
  peers_running || { echo "The development peers did not start (see $peers_log)." >&2; exit 1; }
  sleep 0.1
done
