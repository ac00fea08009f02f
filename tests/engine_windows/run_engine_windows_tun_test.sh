#!/usr/bin/env bash
# Runs engine_windows_tun_test.exe under Wine in a network namespace of its own: the program beside
# the tests' stand-in wintun.dll, the engine built with the recording stand-in of the IP helper,
# ss-server on loopback, the servers' addresses on a veth pair, and tun_bridge.py joining the
# stand-in adapter's session to a TUN device. A run killed without stopping comes first (its
# leftovers are removed by the next start), then the cases, then a second killed run whose
# leftovers a stop while nothing runs removes. Checks in ss-server's log which ports went through
# it. Skips (exit 77) without Wine, ss-server, root or /dev/net/tun.
# Usage: run_engine_windows_tun_test.sh <emulator, e.g. wine, or ""> <test.exe> <libcore.dll>
#        <stand-in wintun.dll>
set -uo pipefail
source "$(dirname "$0")/wine_env.sh"
source "$(dirname "$0")/ss_log.sh"
here=$(cd "$(dirname "$0")" && pwd)
test_exe=$2
library=$3
standin=$4
if [ -z "${VELMORIN_TUN_TEST_INSIDE:-}" ]; then
  for tool in ss-server python3 unshare ip; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (scripts/windows/engine-deps.sh installs it)"
      exit 77
    fi
  done
  if [ "$(id -u)" != 0 ] || [ ! -c /dev/net/tun ] || ! unshare --net true 2>/dev/null; then
    echo "skipped: needs root, /dev/net/tun and network namespaces"
    exit 77
  fi
  VELMORIN_TUN_TEST_INSIDE=1 exec unshare --net bash "$0" "$@"
fi

far=10.77.0.2     # the servers' address, reached through the tunnel
direct=10.77.0.3  # the "always direct" address
work=$(mktemp -d)
ss_pid="" bridge_pid=""
cleanup() {
  [ -n "$ss_pid" ] && kill "$ss_pid" 2>/dev/null
  [ -n "$bridge_pid" ] && kill "$bridge_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
ip link add far0 type veth peer name far1
ip link set far0 up
ip link set far1 up
ip addr add "$far/24" dev far0
ip addr add "$direct/24" dev far0
ip -6 addr add fd77::2/64 dev far0 nodad
ip route add default dev far0
ip -6 route add default dev far0

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
port=$(free_port)
bridge_port=$(free_port)
dns_port=$(free_port)
password=windows-engine-test
ss-server -s 127.0.0.1 -p "$port" -k "$password" -m aes-256-gcm -u -v >"$work/ss.log" 2>&1 &
ss_pid=$!
python3 "$here/tun_bridge.py" "$bridge_port" "$far" "$dns_port" >"$work/bridge.log" 2>&1 &
bridge_pid=$!
# Up to 60 s for the server's port and the bridge.
for _ in $(seq 600); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && grep -qs ready "$work/bridge.log" && break
  sleep 0.1
done

# The program beside the stand-in driver: the engine loads wintun.dll from the program's folder.
mkdir -p "$work/app"
cp "$test_exe" "$standin" "$work/app/"
app="$work/app/$(basename "$test_exe")"
export VELMORIN_WINTUN_STANDIN_PORT=$bridge_port
export VELMORIN_WINTUN_STANDIN_RECORD=$(winepath -w "$work/adapters.txt")
export VELMORIN_IPHELPER_RECORD=$(winepath -w "$work/settings.txt")
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;wintun=n"
run() { "$velmorin_emulator" "$app" "$(winepath -w "$library")" "$(winepath -w "$work/$1")" "${@:2}"; }
mkdir -p "$work/crash1" "$work/run" "$work/crash2" "$work/clean"

status=0
echo "--- a run killed without stopping"
run crash1 crash "$port" "$password" | tee "$work/crash1.log"
grep -q FAILED "$work/crash1.log" && status=1
echo "--- the cases"
run run run "$port" "$password" "$far" "$direct" "$dns_port" | tee "$work/test.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
echo "--- a second killed run, then a stop while nothing runs"
run crash2 crash "$port" "$password" >"$work/crash2.log"
run clean clean | tee "$work/clean.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1

check_ports "$work/test.log" "$work/ss.log" || status=1
if [ "$status" != 0 ]; then
  echo "--- box.log"
  tail -40 "$work/run/work/box.log" 2>/dev/null
  echo "--- bridge"
  cat "$work/bridge.log"
fi
exit "$status"
