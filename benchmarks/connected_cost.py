#!/usr/bin/env python3
"""What the client costs while connected: CPU and wake-ups per thread, on the home page with the
window shown (idle, then with a download flowing through the mixed port) and hidden in the tray
(idle, then with the download). The client is the development build with the test inspector
(the Release build configured with -DVELMORIN_PROFILE=dev -DVELMORIN_INSPECTOR=ON is the one worth
measuring), on a virtual screen with the development backend and the loopback proxy servers,
every configured service answering, as tests/functional sets them up; it renders as users' do
(OpenGL on Mesa's software rasteriser, not Qt's software backend).

    python3 benchmarks/connected_cost.py --build build-release [--seconds 20] [--server Netherlands]

It connects with the automatic choice and reads the home page and the shell's other pages
(Account, Settings, Logs, About) connected and idle with the window shown; then it chooses the
server named by --server in the home page's sheet (the connection switches to it) and reads the
same pages again; the download and the hidden readings follow with that server (with the automatic
choice without --server). --no-pages reads the home page alone.

Each phase reads /proc/<pid>/task/*/stat (CPU) and status (context switches: every switch away
from a thread is one of its wake-ups, a sleep or a preemption) at its start and end; nothing
talks to the client meanwhile. Render threads: Qt's QSGRenderThread and Mesa's llvmpipe-*.
The 1 Hz statistics update is counted with the rest; a steady state costs its wake-ups and
nothing else.

The hidden idle reading is longer (--hidden-seconds, 300 by default) and prints every second with
a burst: the engine's Go runtime wakes at least once a minute and forces a garbage collection
every two minutes when none ran, the core's DNS cache clean-up runs once a minute while it holds
records, and the exit address is looked up through the proxy every five minutes, so a short
reading over- or undercounts them. Context switches count preemptions too: on a loaded machine
the same bursts read up to twice as many.
"""
import argparse
import http.server
import os
import socketserver
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "functional"))
from harness import RoadFailed, Session, in_own_network, texts, wait_until  # noqa: E402
from tap_to_first_byte import add_client_arguments, choose_server, client_session  # noqa: E402

EN = texts("en")
FREE_USER = "free@velmorin.test"
MIXED_PORT = 12334  # the options' default
RENDER = ("QSGRenderThread", "llvmpipe")
TICKS = os.sysconf("SC_CLK_TCK")
# The shell's rail destinations besides Home, and the object each page shows once there.
PAGES = ((1, "Account", "profilePage"), (2, "Settings", "settingsOverviewPage"), (3, "Logs", "logsOverviewPage"),
         (4, "About", "aboutPage"))


def threads(pid):
    """thread id -> (name, cpu seconds, context switches)."""
    out = {}
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            stat = (task / "stat").read_text()
            status = (task / "status").read_text()
        except (FileNotFoundError, ProcessLookupError):
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        if name.startswith("llvmpipe-"):
            name = "llvmpipe-*"
        fields = stat[stat.rindex(")") + 2:].split()
        cpu = (int(fields[11]) + int(fields[12])) / TICKS
        switches = sum(int(line.split()[1]) for line in status.splitlines()
                       if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        out[task.name] = (name, cpu, switches)
    return out


def sleep_with_timeline(pid, seconds):
    """Sleeps `seconds`, reading the threads every second, and prints each second with 10 or more
    wake-ups and the threads that woke in it: periodic work shows as bursts at its period."""
    started = time.monotonic()
    last = threads(pid)
    while True:
        left = started + seconds - time.monotonic()
        if left <= 0:
            return
        time.sleep(min(1.0, left))
        now = threads(pid)
        woke = {}
        for tid, (name, _, switches) in now.items():
            delta = switches - last.get(tid, (name, 0.0, 0))[2]
            if delta:
                woke[name] = woke.get(name, 0) + delta
        if sum(woke.values()) >= 10:
            print("  %6.1f s: %d wake-ups (%s)" % (
                time.monotonic() - started, sum(woke.values()),
                ", ".join("%s %d" % kv for kv in sorted(woke.items(), key=lambda kv: -kv[1]))))
        last = now


def measure(pid, seconds, label, timeline=False):
    """Per thread name: the threads' CPU and wake-ups over `seconds` (threads that start or end
    meanwhile count from their first or to their last reading); with `timeline`, the seconds
    with bursts too."""
    before = threads(pid)
    started = time.monotonic()
    if timeline:
        sleep_with_timeline(pid, seconds)
    else:
        time.sleep(seconds)
    after = threads(pid)
    took = time.monotonic() - started
    by_name = {}
    busiest = []
    for tid, (name, cpu, switches) in after.items():
        _, cpu0, switches0 = before.get(tid, (name, 0.0, 0))
        busiest.append(((switches - switches0) / took, tid, name))
        entry = by_name.setdefault(name, [0, 0.0, 0])
        entry[0] += 1
        entry[1] += cpu - cpu0
        entry[2] += switches - switches0
    rows = [(name, count, cpu / took * 100, switches / took)
            for name, (count, cpu, switches) in by_name.items()]
    rows.sort(key=lambda r: (-r[3], -r[2]))
    total_cpu = sum(r[2] for r in rows)
    total_wake = sum(r[3] for r in rows)
    render_cpu = sum(r[2] for r in rows if r[0].startswith(RENDER))
    print("\n%s (%.0f s): CPU %.1f %% of a core, %.1f wake-ups/s; render threads %.2f %%; load %.2f"
          % (label, took, total_cpu, total_wake, render_cpu, os.getloadavg()[0]))
    for name, count, cpu, wake in rows:
        if cpu >= 0.05 or wake >= 0.05:
            print("  %-18s x%-3d %6.2f %%  %7.2f wake-ups/s" % (name, count, cpu, wake))
    busiest.sort(reverse=True)
    print("  busiest threads: " + ", ".join("%s %s %.2f/s" % (tid, name, wake)
                                             for wake, tid, name in busiest[:5] if wake > 0))
    sys.stdout.flush()
    return total_cpu, total_wake, render_cpu


class Endless(http.server.BaseHTTPRequestHandler):
    """Answers every GET with zeros until the client goes away."""
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(1 << 40))
        self.end_headers()
        block = bytes(64 * 1024)
        try:
            while True:
                self.wfile.write(block)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Download:
    """curl through the mixed port at `rate` from a local endless server, until stopped."""
    def __init__(self, rate):
        self.server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Endless)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.curl = subprocess.Popen(["curl", "-s", "-o", "/dev/null", "--limit-rate", rate,
                                      "--socks5-hostname", "127.0.0.1:%d" % MIXED_PORT, url])

    def stop(self):
        self.curl.terminate()
        self.curl.wait()
        self.server.shutdown()
        self.server.server_close()


def run_road(s, road):
    """Runs road(); when it fails, keeps what the client showed, ends the session and exits 1."""
    try:
        road()
    except (RoadFailed, OSError, subprocess.SubprocessError) as e:
        s.report_failure()
        print("FAILED: %s (output in %s)" % (e, s.out), file=sys.stderr)
        s.teardown()
        sys.exit(1)
    s.teardown()


def close_window(s):
    """The window manager's close (Alt+F4 in openbox): the client hides in the tray."""
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(s.client.pid)],
                             env=s.env, capture_output=True, text=True).stdout.split()
    if not windows:
        raise RoadFailed("no shown window of the client")
    subprocess.run(["xdotool", "windowactivate", "--sync", windows[-1], "key", "alt+F4"],
                   env=s.env, check=True)
    wait_until("the window to hide", lambda: not s.find(name="homePage"), 30, alive=s.client_alive)


def start_signed_in(s):
    """The virtual desktop, the development backend, the loopback proxy servers and the client
    (OpenGL on llvmpipe, as on users' desktops) with a free user signed in, on the home page. The
    local servers the readings download from are on 127.0.0.1, so the LAN does not bypass the
    proxy; closing the window hides it in the tray."""
    s.prepare()
    s.env.pop("QT_QUICK_BACKEND", None)
    s.start_desktop()
    s.start_peers()
    s.start_proxies()
    s.write_preferences({"bypass-lan": False, "quit_on_close": False})
    s.start_client()
    s.first_start_signed_in(FREE_USER)


def wait_connected(s):
    wait_until("the connected state",
               lambda: s.accessible_name(name="home_connection_button") == EN("connection.connected"),
               120, alive=s.client_alive)


def read_pages(s, pid, args, choice, results):
    """Connected and idle with the window shown: the home page, then each other page."""
    results["%s, home" % choice] = measure(pid, args.seconds, "%s: window shown, home page, idle" % choice)
    if args.no_pages:
        return
    for destination, title, page in PAGES:
        s.go_to(destination)
        s.wait_for("the %s page" % title, name=page)
        time.sleep(3)  # the page's entrance and its first loads
        results["%s, %s" % (choice, title)] = measure(
            pid, args.seconds, "%s: window shown, %s page, idle" % (choice, title))
    s.go_to(0)
    s.wait_for("the home page", name="homePage")
    time.sleep(3)


def main():
    in_own_network()
    parser = argparse.ArgumentParser()
    add_client_arguments(parser)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--hidden-seconds", type=float, default=300,
                        help="the hidden idle reading: long enough for the five-minute exit address check")
    parser.add_argument("--settle", type=float, default=15,
                        help="seconds between the connection and the first reading")
    parser.add_argument("--rate", default="20M", help="the download's rate (curl's --limit-rate)")
    parser.add_argument("--server", default=None,
                        help="a server's name in the sheet, read after the automatic choice")
    parser.add_argument("--no-pages", action="store_true", help="read the home page alone")
    args = parser.parse_args()
    s = client_session(args, "connected-cost")
    def road():
        start_signed_in(s)
        s.click("the connection button", name="home_connection_button")
        wait_connected(s)
        pid = s.client.pid
        # The connect's one-off work ends: the exit address, the first statistics, and the
        # button's glow, which pulses twice (12 s) after each change of its look.
        time.sleep(args.settle)
        results = {}
        read_pages(s, pid, args, "automatic", results)
        if args.server:
            # Chosen while connected: the connection switches to it.
            choose_server(s, args.server)
            time.sleep(1)
            wait_connected(s)
            time.sleep(args.settle)
            read_pages(s, pid, args, "chosen", results)
        download = Download(args.rate)
        time.sleep(2)
        results["shown, traffic"] = measure(pid, args.seconds, "window shown, home page, download at %s/s" % args.rate)
        download.stop()
        close_window(s)
        # Hidden views let the statistics go; their holder keeps them 10 s more.
        time.sleep(15)
        results["hidden, idle"] = measure(pid, args.hidden_seconds, "window hidden in the tray, idle",
                                          timeline=True)
        download = Download(args.rate)
        time.sleep(2)
        results["hidden, traffic"] = measure(pid, args.seconds, "window hidden, download at %s/s" % args.rate)
        download.stop()
        print("\nsummary (CPU %% of a core / wake-ups per s / render threads' CPU %%), load average %.2f:"
              % os.getloadavg()[0])
        for label, (cpu, wake, render) in results.items():
            print("  %-20s %6.2f %%  %7.2f /s  %6.2f %%" % (label, cpu, wake, render))
    run_road(s, road)


if __name__ == "__main__":
    main()
