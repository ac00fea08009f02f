#!/usr/bin/env bash
# The development backend's proxy servers, for real, on 127.0.0.1: one server per entry of
# servers/sample/dev_proxies.json ("server": "v2ray" → Debian's v2ray, "ss-server" →
# shadowsocks-libev), TLS with a development certificate for the entries' "certificate_name".
#
#   eval "$(bash scripts/dev-proxies.sh start)"   # (re)starts them in the background
#   bash scripts/dev-proxies.sh stop
#
# Everything generated (configuration, certificate, logs, process ids) lives in
# $VELMORIN_DEV_PROXIES_DIR (default build/dev-proxies) and is never committed. The client trusts
# the certificate when started with SSL_CERT_FILE=<that folder>/ca-bundle.pem (the system's roots
# plus the development certificate): `start` prints that export line (and only that) on its
# standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
list="$root/servers/sample/dev_proxies.json"
dir="${VELMORIN_DEV_PROXIES_DIR:-$root/build/dev-proxies}"

stop_servers() {
  [ -d "$dir" ] || return 0
  for pidfile in "$dir"/*.pid; do
    [ -e "$pidfile" ] || continue
    pid=$(cat "$pidfile")
    # Only our own server processes: the id must still belong to v2ray or ss-server.
    if [ -r "/proc/$pid/comm" ] && grep -qxE 'v2ray|ss-server' "/proc/$pid/comm"; then
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

case "${1:-start}" in
  stop) stop_servers; exit 0 ;;
  start) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac

stop_servers
mkdir -p "$dir"
chmod 700 "$dir"

name=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["certificate_name"])' "$list")
if [ ! -s "$dir/cert.pem" ] || [ ! -s "$dir/key.pem" ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" -days 825 \
    -subj "/CN=$name" -addext "subjectAltName=DNS:$name" 2>/dev/null
  chmod 600 "$dir/key.pem"
fi
{
  [ -r /etc/ssl/certs/ca-certificates.crt ] && cat /etc/ssl/certs/ca-certificates.crt
  cat "$dir/cert.pem"
} > "$dir/ca-bundle.pem"

# v2ray's server configuration and the ss-server command lines, from the list.
python3 - "$list" "$dir" <<'PY'
import json, os, sys
entries = json.load(open(sys.argv[1]))["proxies"]
out = sys.argv[2]
tls = {"security": "tls", "tlsSettings": {"certificates": [
    {"certificateFile": out + "/cert.pem", "keyFile": out + "/key.pem"}]}}
inbounds, ss = [], []
for e in entries:
    port, proto = e["port"], e["protocol"]
    if e["server"] == "ss-server":
        ss.append("%s %d %s %s" % (e["id"], port, e["method"], e["password"]))
        continue
    stream = {"network": e.get("transport", "tcp")}
    if stream["network"] == "ws":
        stream["wsSettings"] = {"path": e.get("path", "/")}
    if e.get("tls"):
        stream.update(tls)
    email = "server-" + e["id"]
    if proto == "vless":
        settings = {"clients": [{"id": e["uuid"], "email": email}], "decryption": "none"}
    elif proto == "vmess":
        settings = {"clients": [{"id": e["uuid"], "alterId": 0, "email": email}]}
    elif proto == "trojan":
        settings = {"clients": [{"password": e["password"], "email": email}]}
    elif proto == "shadowsocks":
        settings = {"method": e["method"], "password": e["password"], "email": email,
                    "network": "tcp,udp"}
        stream = None
    else:
        sys.exit("unknown protocol %s for v2ray" % proto)
    inbound = {"tag": email, "listen": "127.0.0.1", "port": port, "protocol": proto,
               "settings": settings}
    if stream:
        inbound["streamSettings"] = stream
    inbounds.append(inbound)
# The servers' own connections carry the mark of the client's own traffic, which its TUN mode's
# rules keep out of the tunnel (setting a mark needs root). The client recognises servers of this
# machine without it too (ss-server cannot set one).
freedom = {"protocol": "freedom"}
if os.geteuid() == 0:
    freedom["streamSettings"] = {"sockopt": {"mark": 2022}}
config = {"log": {"loglevel": "warning", "access": out + "/access.log", "error": out + "/error.log"},
          "inbounds": inbounds, "outbounds": [freedom]}
json.dump(config, open(out + "/v2ray.json", "w"), indent=2)
open(out + "/ss-servers.txt", "w").write("\n".join(ss) + ("\n" if ss else ""))
PY
chmod 600 "$dir/v2ray.json" "$dir/ss-servers.txt"

if grep -q '"protocol"' "$dir/v2ray.json"; then
  nohup v2ray -config "$dir/v2ray.json" > "$dir/v2ray.out" 2>&1 &
  echo $! > "$dir/v2ray.pid"
fi
while read -r id port method password; do
  [ -n "$id" ] || continue
  # -u: UDP is relayed too (DNS and QUIC of the client's VPN mode); -v: each connection's target
  # in the log (where the functional roads find their requests).
  nohup ss-server -u -v -s 127.0.0.1 -p "$port" -k "$password" -m "$method" \
    > "$dir/ss-server-$id.log" 2>&1 &
  echo $! > "$dir/ss-server-$id.pid"
done < "$dir/ss-servers.txt"

echo "development proxies on 127.0.0.1 (logs in $dir)" >&2
printf 'export SSL_CERT_FILE=%q\n' "$dir/ca-bundle.pem"
