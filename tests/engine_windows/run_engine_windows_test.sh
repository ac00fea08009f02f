#!/usr/bin/env bash
# Runs engine_windows_test.exe under Wine against Debian's ss-server on loopback, and checks in
# ss-server's log which page requests went through it. Skips (exit 77) without Wine or ss-server.
# Usage: run_engine_windows_test.sh <emulator, e.g. wine, or ""> <test.exe> <libcore.dll>
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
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
# Each case's page: a proxied one's port is in ss-server's log, a direct one's is not.
cases=0
while read -r _ _ kind page_port _; do
  page_port=${page_port%$'\r'}
  cases=$((cases + 1))
  if grep -q "connect to 127.0.0.1:$page_port\b" "$work/ss.log"; then seen=proxied; else seen=direct; fi
  if [ "$seen" = "$kind" ]; then
    echo "ok: the page on port $page_port went $kind"
  else
    echo "FAILED: the page on port $page_port went $seen, expected $kind"
    status=1
  fi
done < <(grep '^page port ' "$work/test.log")
if [ "$cases" -eq 0 ]; then
  echo "FAILED: the test program named no page"
  status=1
fi
echo "--- box.log"
tail -20 "$work/работа/box.log" 2>/dev/null
exit "$status"
