#!/usr/bin/env python3
"""A tap on the power button to the first byte through the mixed port, through the real window.

The client of the development profile with the test inspector (a Release build configured with
-DVELMORIN_PROFILE=dev -DVELMORIN_INSPECTOR=ON is the one worth measuring) runs on a virtual screen
with the development backend and the loopback proxy servers, as tests/functional sets them up,
and renders as users' do (OpenGL on Mesa's software rasteriser). A free user signs in once; then
every pair of connects starts the client afresh, as a user's first connect after starting it:
  - first:  the first connect of that process, the engine library not yet loaded;
  - repeat: a second connect after disconnecting, the engine loaded.
Each tap is a real click: xdotool moves the pointer over the button (found through the inspector)
and presses it, as the X server would send a user's. The button starts loading the engine when
the pointer reaches it: by default the click follows the move at once (the tap alone), and
--hover S leaves the pointer on the button S seconds first, as a user's hand does; between pairs
the pointer waits in the screen's corner. From just before the click, a thread tries
the mixed port every millisecond and, once it accepts, asks a local HTTP server for its answer
through it (SOCKS5); the time to that answer's first byte is the figure. The stages in between
come from the client's log (its lines carry the time to the microsecond): the connect's start
after the button's delay, the engine's set-up (loading the library), the options in the engine,
the working files, the rule sets, the start asked and accepted, the status.

    python3 benchmarks/tap_to_first_byte.py --build build-release [--pairs 6] [--server Netherlands]
        [--displays 150-159] [--compare other/velmorinvpn] [--plain]

Without --server the client connects with its automatic choice, as a fresh install does. With
--compare EXE a second build of the client ("other", another change) takes every other pair, from
the same home, and is reported beside it. With --plain (and --server) each pair also starts
Debian's v2ray as a plain local SOCKS5 client of that server (client_side_by_side.py's), and the
time from its start to the first byte through it is the plain core's figure for a first connect. Run it as root: the script then runs in a network namespace of its own (the development server's fixed
ports are its own) and the client's system proxy setting stays inside its own home.
"""
import argparse
import datetime
import http.server
import os
import re
import socket
import socketserver
import statistics
import struct
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "functional"))
from harness import DISPLAYS, RoadFailed, Session, in_own_network, texts, wait_until  # noqa: E402

EN = texts("en")
FREE_USER = "free@velmorin.test"
MIXED_PORT = 12334  # the options' default
BUTTON = "home_connection_button"
# Log messages (their beginnings) that mark the stages of a connect, in the order they come.
STAGES = [
    ("ПОПЫТКА ПОДКЛЮЧЕНИЯ", "connect begins"),
    ("Connect method called", "repository called"),
    ("Setting up singbox", "engine set-up begins"),
    ("Singbox setup successful", "engine set up"),
    ("Config options applied successfully", "options in the engine"),
    ("Temporary config file created", "temp_config.json written"),
    ("using bundled rule-sets", "rule sets localised"),
    ("Step 5:", "engine start asked"),
    ("Connect method finished", "engine start accepted"),
    ("connection status: CONNECTED", "status connected"),
]
LOG_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d)\.(\d{3})(\d{3})? ")


class Answer(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")

    def log_message(self, *args):
        pass


class FirstByteWatch:
    """From its start, tries the mixed port (or `port`) every millisecond; once it accepts, asks
    `target` for its answer through it (SOCKS5) until the first byte comes."""

    def __init__(self, target_port, port=MIXED_PORT):
        self.target_port = target_port
        self.port = port
        self.port_open = self.first_byte = None
        self.stopped = False
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def attempt(self):
        with socket.create_connection(("127.0.0.1", self.port), timeout=5) as sock:
            if self.port_open is None:
                self.port_open = time.monotonic()
            sock.sendall(b"\x05\x01\x00")
            if sock.recv(2) != b"\x05\x00":
                return False
            sock.sendall(b"\x05\x01\x00\x01" + socket.inet_aton("127.0.0.1")
                         + struct.pack(">H", self.target_port))
            reply = sock.recv(10)
            if len(reply) < 2 or reply[1] != 0:
                return False
            sock.sendall(b"GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
            if not sock.recv(1):
                return False
            self.first_byte = time.monotonic()
            return True

    def watch(self):
        while not self.stopped:
            try:
                if self.attempt():
                    return
            except OSError:
                pass
            time.sleep(0.001)

    def stop(self):
        self.stopped = True
        self.thread.join(10)


def log_seconds(line, day):
    """The time of a client's log line as seconds since the epoch (the log gives local time of
    day), or None."""
    match = LOG_LINE.match(line)
    if not match:
        return None
    hours, minutes, seconds, millis, micros = match.groups()
    at = datetime.datetime.combine(day, datetime.time(int(hours), int(minutes), int(seconds),
                                                      int(millis) * 1000 + int(micros or 0)))
    return at.timestamp()


def stage_times(log_text, since_wall):
    """{stage: seconds after `since_wall`} of the first line of each stage at or after it."""
    day = datetime.datetime.fromtimestamp(since_wall).date()
    found = {}
    for line in log_text.splitlines():
        at = log_seconds(line, day)
        if at is None or at < since_wall - 0.001:
            continue
        message = line.split("] ", 2)[-1] if "] " in line else line
        for marker, name in STAGES:
            if name not in found and message.startswith(marker):
                found[name] = at - since_wall
    return found


def client_window(s):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(s.client.pid),
                             "--name", "VelmorinVPN"], env=s.env, capture_output=True, text=True)
    ids = result.stdout.split()
    return ids[0] if ids else None


def button_state(s):
    return s.accessible_name(name=BUTTON)


def real_click(s, window, target_port, hover=0.0):
    """Moves the pointer over the power button, leaves it there `hover` seconds and clicks it
    with xdotool; returns the watch started just before the click and the click's monotonic and
    wall-clock times."""
    item = s.wait_for("the power button", name=BUTTON)
    x = int(item["x"] + item["width"] / 2)
    y = int(item["y"] + item["height"] / 2)
    subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y)], env=s.env, check=True)
    time.sleep(hover)
    watch = FirstByteWatch(target_port) if target_port else None
    wall, clicked = time.time(), time.monotonic()
    subprocess.run(["xdotool", "click", "1"], env=s.env, check=True)
    return watch, clicked, wall


def connect_once(s, window, target_port, timeout, hover):
    """One measured connect from the disconnected home page; returns (ms to the first byte,
    ms to the port accepting, {stage: ms after the click})."""
    watch, clicked, wall = real_click(s, window, target_port, hover)
    try:
        wait_until("the first byte through the mixed port", lambda: watch.first_byte, timeout,
                   alive=s.client_alive)
    finally:
        watch.stop()
    wait_until("the connected state", lambda: button_state(s) == EN("connection.connected"), 120,
               alive=s.client_alive)
    stages = {name: at * 1000 for name, at in stage_times(s.log("client"), wall).items()}
    return (watch.first_byte - clicked) * 1000, (watch.port_open - clicked) * 1000, stages


def plain_start(s, server, target_port, timeout):
    """Debian's v2ray started as a plain local SOCKS5 client of `server` (the sheet's name), as
    a user of the plain core starts it: ms from the start to the first byte through it, and to
    its port accepting."""
    # Imported here: that script imports this one.
    from client_side_by_side import entry_named, free_port, start_plain
    port = free_port()
    watch = FirstByteWatch(target_port, port)
    started = time.monotonic()
    process = start_plain(s, entry_named(server), port)
    try:
        wait_until("the first byte through the plain v2ray", lambda: watch.first_byte, timeout,
                   alive=lambda: process.poll() is None)
    finally:
        watch.stop()
        process.terminate()
        process.wait()
    return (watch.first_byte - started) * 1000, (watch.port_open - started) * 1000


def disconnect(s, window):
    real_click(s, window, None)
    wait_until("the disconnected state", lambda: button_state(s) == EN("connection.tapToConnect"),
               120, alive=s.client_alive)


def start_to_home(s, settle):
    """Starts the client (signed in before) and waits until its home page shows the button ready
    to connect and `settle` seconds more (the start's own work ends). The pointer waits in the
    screen's corner: the button loads the engine as soon as the pointer is on it."""
    subprocess.run(["xdotool", "mousemove", "--sync", "0", "0"], env=s.env, check=True)
    s.start_client()
    s.wait_for("the home page", 180, name="homePage")
    wait_until("the button ready to connect",
               lambda: button_state(s) == EN("connection.tapToConnect"), 120, alive=s.client_alive)
    window = wait_until("the client's window", lambda: client_window(s), alive=s.client_alive)
    time.sleep(settle)
    return window


def quit_client(s):
    s.inspector.close()
    s.terminate_client()
    try:
        s.client.wait(60)
    except subprocess.TimeoutExpired:
        raise RoadFailed("the client still runs 60 s after SIGTERM")


def choose_server(s, name):
    s.click("the server selector", name="serverSelector")
    wait_until("the server sheet open", lambda: s.find(name="serverSheet")
               and s.property("opened", name="serverSheet"), alive=s.client_alive)
    rows = []
    for index in range(64):
        rows += s.find(name="serverOption_%d" % index, under="serverSheetList")
    chosen = [row for row in rows if name in row["accessibleName"]]
    if not chosen:
        raise RoadFailed("no server named %s in the sheet: %s" % (name, [r["accessibleName"] for r in rows]))
    s.click("the server %s" % name, name=chosen[0]["objectName"])
    s.wait_gone("the server sheet to close", name="serverSheet")


def summary(label, values):
    return "%-7s min %7.1f / median %7.1f / max %7.1f ms" % (
        label, min(values), statistics.median(values), max(values))


def displays_argument(text):
    first, _, last = text.partition("-")
    return range(int(first), int(last or first) + 1)


def add_client_arguments(parser):
    """The arguments of every benchmark that drives the client's window: the build, the client
    and the output folder."""
    parser.add_argument("--build", default="build-release")
    parser.add_argument("--client", default=None,
                        help="the client to drive (default: the build's bin/velmorinvpn; a Debug "
                             "build's development client is bin/velmorinvpn_functional)")
    parser.add_argument("--out", default=None)


def client_session(args, name):
    """The session of a window benchmark: the client and the peers of `args.build`, the output in
    the build's folder `name` unless --out names another."""
    build = Path(args.build).resolve()
    return Session(argparse.Namespace(client=args.client or str(build / "bin/velmorinvpn"),
                                      peers=str(build / "bin/velmorin_peers"),
                                      out=args.out or str(build / name)))


def main():
    in_own_network()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_client_arguments(parser)
    parser.add_argument("--pairs", type=int, default=6)
    parser.add_argument("--server", help="a server's name in the sheet (default: the automatic choice)")
    parser.add_argument("--settle", type=float, default=3,
                        help="seconds between the home page (or a disconnect) and the tap")
    parser.add_argument("--hover", type=float, default=0, metavar="S",
                        help="seconds the pointer rests on the button before the click (a user's "
                             "pointer arrives before the press; 0: the click follows the move)")
    parser.add_argument("--displays", type=displays_argument, default=DISPLAYS,
                        help="virtual screen numbers to use, FIRST-LAST")
    parser.add_argument("--compare", metavar="EXE",
                        help="another build of the client, run as \"other\" in every other pair")
    parser.add_argument("--plain", action="store_true",
                        help="with --server: each pair also starts Debian's v2ray as a plain "
                             "client of that server, start to first byte")
    args = parser.parse_args()
    if args.plain and not args.server:
        parser.error("--plain needs --server")
    s = client_session(args, "tap-to-first-byte")
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Answer)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    target_port = server.server_address[1]
    clients = {"client": s.client_path}
    if args.compare:
        clients["other"] = str(Path(args.compare).resolve())
    kinds = [(name, kind) for name in clients for kind in ("first", "repeat")]
    results = {key: [] for key in kinds}
    ports = {key: [] for key in kinds}
    stages = {key: [] for key in kinds}
    plain = []
    try:
        s.prepare()
        s.env.pop("QT_QUICK_BACKEND", None)  # OpenGL on llvmpipe, as on users' desktops
        s.start_desktop(args.displays)
        s.start_peers()
        s.start_proxies()
        # The local HTTP server is on 127.0.0.1: the LAN must not bypass the proxy.
        s.write_preferences({"bypass-lan": False})
        s.start_client()
        s.first_start_signed_in(FREE_USER)
        if args.server:
            choose_server(s, args.server)
        quit_client(s)
        for pair in range(1, args.pairs + 1):
            for name, path in clients.items():
                s.client_path = path
                window = start_to_home(s, args.settle)
                for kind in ("first", "repeat"):
                    total, port, stage = connect_once(s, window, target_port, 60, args.hover)
                    results[name, kind].append(total)
                    ports[name, kind].append(port)
                    stages[name, kind].append(stage)
                    print("pair %d %-6s %-6s: first byte after %7.1f ms (port accepting after %7.1f ms)"
                          % (pair, name, kind, total, port), flush=True)
                    disconnect(s, window)
                    time.sleep(args.settle)
                quit_client(s)
            if args.plain:
                total, port = plain_start(s, args.server, target_port, 60)
                plain.append(total)
                print("pair %d plain v2ray start: first byte after %7.1f ms (port accepting after "
                      "%7.1f ms)" % (pair, total, port), flush=True)
    except (RoadFailed, OSError, subprocess.SubprocessError) as e:
        s.report_failure()
        print("FAILED: %s (output in %s)" % (e, s.out), file=sys.stderr)
        s.teardown()
        server.shutdown()
        sys.exit(1)
    s.teardown()
    server.shutdown()

    for key in kinds:
        print("\n%s, %s connect, time after the click over %d connects (min / median / max; "
              "+ the step from the stage before, medians; n: connects that logged it):"
              % (key + (len(results[key]),)))
        names = {name for stage in stages[key] for name in stage}
        values = {name: [stage[name] for stage in stages[key] if name in stage] for name in names}
        values["port accepts"] = ports[key]
        values["first byte"] = results[key]
        order = sorted((statistics.median(times), name) for name, times in values.items())
        previous = 0
        for ms, name in order:
            times = values[name]
            print("  %-26s %8.1f / %8.1f / %8.1f ms  (+%.1f, n %d)"
                  % (name, min(times), ms, max(times), ms - previous, len(times)))
            previous = ms
    print()
    for name, kind in kinds:
        print("tap -> first byte, %-6s " % name + summary(kind, results[name, kind]))
    if plain:
        print("plain v2ray start -> first byte " + summary("", plain))
        for name in clients:
            print("%s first connect / plain v2ray start (medians): %.2f" % (
                name, statistics.median(results[name, "first"]) / statistics.median(plain)))
    print("server: %s; pointer on the button %.2f s before the click; load average %.2f %.2f %.2f"
          % ((args.server or "automatic choice", args.hover) + os.getloadavg()))


if __name__ == "__main__":
    main()
