#!/usr/bin/env python3
"""Downloads through the real client's mixed port beside Debian's v2ray run as a plain local
client, in turns: the product as a user runs it, not the engine in a host of its own.

    sudo python3 benchmarks/client_side_by_side.py --build build-release \
        [--mib 200] [--rounds 4] [--servers Netherlands,Finland,Poland] [--cpus 2,3]

The client is the development build with the test inspector, on a virtual screen with the
development backend and the loopback proxy servers as tests/functional sets them up (Debian's
v2ray as the servers: VLESS+TLS for Netherlands, Trojan+TLS for Finland, Shadowsocks for
Poland). A free user signs in; for each server the script chooses it in the home page's sheet and
connects, then downloads --mib MiB from a local server through the client's mixed port and
through a plain v2ray process with the same server (SOCKS5, curl), the two in turns and in
alternating order, --rounds times with the window shown on the home page and as many with the
window hidden in the tray. The client and the plain v2ray run on --cpus (all their threads), the
download's server and curl on --others. It prints each download and, per server and window
state, the medians of the rounds' ratios (rate and CPU seconds per GiB of the whole client
process against the plain v2ray process's) with the load average.
"""
import argparse
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "functional"))
sys.path.insert(0, str(ROOT / "benchmarks"))
from harness import RoadFailed, Session, in_own_network, texts, wait_until  # noqa: E402
from connected_cost import close_window, run_road, start_signed_in, wait_connected  # noqa: E402
from tap_to_first_byte import add_client_arguments, choose_server, client_session  # noqa: E402

EN = texts("en")
MIXED_PORT = 12334  # the options' default
TICKS = os.sysconf("SC_CLK_TCK")
PROXIES = json.loads((ROOT / "servers/sample/dev_proxies.json").read_text())["proxies"]


def cpu_seconds(pid):
    """User and system time of all of a process's threads, ended ones included."""
    fields = Path("/proc/%d/stat" % pid).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def pin(pid, cpus):
    subprocess.run(["taskset", "-a", "-p", "-c", cpus, str(pid)], check=True,
                   stdout=subprocess.DEVNULL)


class Source:
    """Serves `size` bytes of a file in /dev/shm to every connection (sendfile: the kernel
    copies, so the source costs next to nothing)."""
    def __init__(self, size):
        self.file = tempfile.NamedTemporaryFile(dir="/dev/shm")
        self.file.truncate(size)
        self.size = size
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        with conn:
            try:
                request = b""
                while b"\r\n\r\n" not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        return
                    request += chunk
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                             % self.size)
                with open(self.file.name, "rb") as f:
                    conn.sendfile(f)
            except OSError:
                pass


def outbound_for(entry):
    """The plain v2ray client's outbound for one entry of the development proxies."""
    tls = {"network": "tcp", "security": "tls", "tlsSettings": {"serverName": "localhost"}}
    user_server = {"address": "127.0.0.1", "port": entry["port"]}
    if entry["protocol"] == "vless":
        return {"protocol": "vless", "streamSettings": tls, "settings": {"vnext": [dict(
            user_server, users=[{"id": entry["uuid"], "encryption": "none"}])]}}
    if entry["protocol"] == "trojan":
        return {"protocol": "trojan", "streamSettings": tls, "settings": {"servers": [dict(
            user_server, password=entry["password"])]}}
    if entry["protocol"] == "shadowsocks":
        return {"protocol": "shadowsocks", "settings": {"servers": [dict(
            user_server, method=entry["method"], password=entry["password"])]}}
    raise RoadFailed("no plain client for %s" % entry["protocol"])


def entry_named(name):
    """The development proxies' entry of the sheet's server `name` (its country)."""
    return next(e for e in PROXIES if e["country"] == name)


def start_plain(s, entry, port):
    """Starts Debian's v2ray as a plain local SOCKS5 client of `entry` on `port`."""
    config = {"log": {"loglevel": "warning"},
              "inbounds": [{"listen": "127.0.0.1", "port": port, "protocol": "socks",
                            "settings": {"auth": "noauth", "udp": False}}],
              "outbounds": [outbound_for(entry)]}
    path = s.out / ("plain-%s.json" % entry["id"])
    path.write_text(json.dumps(config))
    return subprocess.Popen(["v2ray", "-config", str(path)], env=s.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Plain:
    """Debian's v2ray as a plain local SOCKS5 client of one server."""
    def __init__(self, s, entry, cpus):
        self.port = free_port()
        self.process = start_plain(s, entry, self.port)
        wait_until("the plain v2ray's port", lambda: accepts(self.port), 30,
                   alive=lambda: self.process.poll() is None)
        pin(self.process.pid, cpus)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def download(port, source, pid, others):
    """One download through the SOCKS5 port; (MB/s, CPU seconds per GiB of process `pid`)."""
    before = cpu_seconds(pid)
    started = time.monotonic()
    result = subprocess.run(["taskset", "-c", others, "curl", "-s", "-o", "/dev/null", "-w",
                             "%{size_download}", "--socks5-hostname", "127.0.0.1:%d" % port,
                             "http://127.0.0.1:%d/" % source.port],
                            capture_output=True, text=True, timeout=600)
    took = time.monotonic() - started
    cpu = cpu_seconds(pid) - before
    got = int(result.stdout or 0)
    if got != source.size:
        raise RoadFailed("a download through port %d got %d of %d bytes" % (port, got, source.size))
    return got / took / 1e6, cpu / (got / (1 << 30))


def rounds(s, args, source, plain, label, results):
    client_pid = s.client.pid
    ratios = []
    for i in range(args.rounds):
        ways = [("client", MIXED_PORT, client_pid), ("v2ray", plain.port, plain.process.pid)]
        if i % 2:
            ways.reverse()
        got = {}
        for name, port, pid in ways:
            got[name] = download(port, source, pid, args.others)
        rate = got["client"][0] / got["v2ray"][0]
        cpu = got["client"][1] / got["v2ray"][1]
        ratios.append((rate, cpu))
        print("  %s round %d: client %.0f MB/s %.2f s/GiB, v2ray %.0f MB/s %.2f s/GiB: "
              "rate %.2f, CPU per GiB %.2f (load %.1f)"
              % (label, i + 1, got["client"][0], got["client"][1], got["v2ray"][0],
                 got["v2ray"][1], rate, cpu, os.getloadavg()[0]))
        sys.stdout.flush()
    results[label] = (statistics.median(r for r, _ in ratios),
                      statistics.median(c for _, c in ratios), os.getloadavg())


def main():
    in_own_network()
    parser = argparse.ArgumentParser()
    add_client_arguments(parser)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--servers", default="Netherlands,Finland,Poland",
                        help="servers' names in the sheet (the development proxies' countries)")
    parser.add_argument("--cpus", default="2,3", help="the client's and the plain v2ray's cores")
    parser.add_argument("--others", default="4-7", help="the download's server and curl")
    parser.add_argument("--settle", type=float, default=15)
    args = parser.parse_args()
    s = client_session(args, "client-side-by-side")
    os.sched_setaffinity(0, {int(c) for c in expand(args.others)})
    source = Source(args.mib << 20)
    results = {}
    def road():
        start_signed_in(s)
        pin(s.client.pid, args.cpus)
        connected = False
        for name in args.servers.split(","):
            entry = entry_named(name)
            choose_server(s, name)
            if not connected:
                s.click("the connection button", name="home_connection_button")
                connected = True
            time.sleep(1)
            wait_connected(s)
            pin(s.client.pid, args.cpus)  # the engine's threads are new
            time.sleep(args.settle)
            plain = Plain(s, entry, args.cpus)
            try:
                kind = "%s (%s)" % (name, entry["protocol"])
                rounds(s, args, source, plain, kind + ", shown", results)
                close_window(s)
                time.sleep(15)  # the statistics' holder lets go 10 s after the views
                rounds(s, args, source, plain, kind + ", hidden", results)
            finally:
                plain.stop()
            s.ask("trigger", text=EN("tray.dashboard"))
            s.wait_for("the home page", name="homePage")
        print("\nmedians of the rounds' ratios, client / plain v2ray (%d MiB, %d rounds each):"
              % (args.mib, args.rounds))
        for label, (rate, cpu, load) in results.items():
            print("  %-32s rate %.2f  CPU per GiB %.2f  (load %.1f %.1f %.1f)"
                  % ((label, rate, cpu) + load))
    run_road(s, road)


def expand(cpus):
    out = []
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        out += range(int(first), int(last or first) + 1)
    return out


if __name__ == "__main__":
    main()
