#!/usr/bin/env bash
# Runs engine_windows_test.exe under Wine against Debian's ss-server on loopback, and checks in
# ss-server's log which page requests went through it. Skips (exit 77) without Wine or ss-server.
# Usage: run_engine_windows_test.sh <emulator, e.g. wine, or ""> <test.exe> <libcore.dll>
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/ss_log.sh"
test_exe=$2
library=$3
for tool in ss-server python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/windows/engine-deps.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
ss_pid=""
cleanup() {
  [ -n "$ss_pid" ] && kill "$ss_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
password=windows-engine-test
ss-server -s 127.0.0.1 -p "$port" -k "$password" -m aes-256-gcm -v >"$work/ss.log" 2>&1 &
ss_pid=$!
# Up to 60 s for the server's port.
for _ in $(seq 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

"$velmorin_emulator" "$test_exe" "$(winepath -w "$library")" "$(winepath -w "$work")" "$port" "$password" \
  | tee "$work/test.log"
status=${PIPESTATUS[0]}
check_ports "$work/test.log" "$work/ss.log" || status=1
echo "--- box.log"
tail -20 "$work/работа/box.log" 2>/dev/null
exit "$status"
