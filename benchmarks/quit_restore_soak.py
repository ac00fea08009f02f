#!/usr/bin/env python3
"""Quitting while connected in the System Proxy mode, on a loaded machine: the desktop's proxy
setting and the temporary files as before the connect, every time.

The client of the development profile with the test inspector (a Debug build's
velmorinvpn_functional, or a Release build configured with -DVELMORIN_PROFILE=dev
-DVELMORIN_INSPECTOR=ON) runs on a virtual screen
with the development backend, the loopback proxy servers and a session bus of its own with dconf
behind GSettings, as tests/functional sets them up. The user's own proxy setting is written
first (a GNOME user's HTTP proxy, switched off, with HTTPS and SOCKS never set; KDE's kioslaverc
beside it). A free user signs in once and the System Proxy mode is chosen; then each run starts
the client, connects to the Netherlands server, waits until the desktop points at the mixed port,
starts --load busy processes (default: half the cores) and quits one of four ways, in turn:
Quit from the tray menu, SIGINT, SIGHUP and SIGTERM. Once the client has ended, the run checks
`dconf dump /` and kioslaverc byte for byte against the user's, that no temporary configuration
("temp_config*.json") and no saved-values record ("system_proxy.json") is left, and reads the
time from the quit to the exit and whether the quit road's limit cut the disconnect ("Timed out
after 2000 ms" in the client's log).

    python3 benchmarks/quit_restore_soak.py --build build [--runs 20] [--load 4]

Run it as root: the script then runs in a network namespace of its own (the development server's
fixed ports are its own). It ends with 1 when any run left the desktop or a file behind.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "functional"))
from harness import DISPLAYS, RoadFailed, Session, in_own_network, texts, wait_until  # noqa: E402
from roads import (FREE_USER, USERS_PROXY, choose_service_mode, engine_working_files,  # noqa: E402
                   gsettings, select_server, tap_connection_button)
from connected_cost import run_road  # noqa: E402

WAYS = ("Quit", "SIGINT", "SIGHUP", "SIGTERM")
LIMIT_CUT = "Timed out after 2000 ms"


def start_load(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def stop_load(load):
    for proc in load:
        proc.kill()
    for proc in load:
        proc.wait()


def quit_way(s, way):
    if way == "Quit":
        s.ask("trigger", text=texts("en")("tray.quit"))
    else:
        s.client.send_signal(getattr(signal, way))


def one_run(s, way, load_count, before):
    """Connects, quits `way` under load; returns (seconds to the exit, exit code, what was left
    behind, whether the limit cut the disconnect)."""
    s.start_client()
    s.wait_for("the home page", 180, name="homePage")
    tap_connection_button(s, "connection.connected")
    wait_until("the desktop pointed at the mixed port",
               lambda: s.desktop_proxy()["ProxyType"] == "1", alive=s.client_alive)
    if not engine_working_files(s):
        raise RoadFailed("no temporary files while connected")
    load = start_load(load_count)
    try:
        started = time.monotonic()
        quit_way(s, way)
        try:
            code = s.client.wait(60)
        except subprocess.TimeoutExpired:
            raise RoadFailed("the client still runs 60 s after %s" % way)
        took = time.monotonic() - started
    finally:
        stop_load(load)
    s.inspector.close()
    left = []
    if s.desktop_stores() != before:
        left.append("desktop proxy %r" % (s.desktop_stores(),))
    left += engine_working_files(s)
    if (s.app_data() / "system_proxy.json").exists():
        left.append("system_proxy.json")
    return took, code, left, LIMIT_CUT in s.log("client")


def main():
    in_own_network()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=20, help="runs of each way")
    parser.add_argument("--load", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="busy processes while the client quits")
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    # A build of another profile has the development profile's client beside its own.
    client = build / "bin/velmorinvpn_functional"
    if not client.exists():
        client = build / "bin/velmorinvpn"
    s = Session(argparse.Namespace(client=str(client),
                                   peers=str(build / "bin/velmorin_peers"),
                                   out=args.out or str(build / "quit-restore-soak")))
    results = {way: [] for way in WAYS}
    def road():
        s.prepare()
        s.start_desktop(DISPLAYS)
        s.start_session_bus()
        s.start_peers()
        s.start_proxies()
        s.write_preferences({"bypass-lan": False})
        s.set_desktop_proxy(USERS_PROXY[False])
        gsettings(s, "set", "org.gnome.system.proxy.http", "host", "10.9.8.7")
        gsettings(s, "set", "org.gnome.system.proxy.http", "port", "3128")
        before = s.desktop_stores()
        s.start_client()
        s.first_start_signed_in(FREE_USER)
        choose_service_mode(s, "systemProxy")
        select_server(s, "Netherlands")
        s.quit_from_tray()
        for run in range(1, args.runs + 1):
            for way in WAYS:
                took, code, left, cut = one_run(s, way, args.load, before)
                results[way].append((took, code, left, cut))
                print("run %2d %-7s exit %d after %5.2f s%s%s" % (
                    run, way, code, took, ", limit cut the disconnect" if cut else "",
                    ", LEFT: %s" % left if left else ""), flush=True)
    run_road(s, road)

    print("\nload average at the end: %s" % " ".join("%.1f" % v for v in os.getloadavg()))
    failed = False
    for way in WAYS:
        runs = results[way]
        clean = sum(1 for _, code, left, _ in runs if not left and code == 0)
        times = [took for took, _, _, _ in runs]
        cuts = sum(1 for *_, cut in runs if cut)
        failed = failed or clean != len(runs)
        print("%-7s %2d/%2d as before, exit after min %.2f / median %.2f / max %.2f s, "
              "limit cut the disconnect %d times" % (way, clean, len(runs), min(times),
                                                     statistics.median(times), max(times), cuts))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
