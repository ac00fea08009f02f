#!/usr/bin/env python3
"""Start-up time and idle memory of the client against a bare Qt Quick Controls window.

Builds both executables (same Qt, same build folder), starts each the same way on one Xvfb
screen and prints, for every run and as median and minimum over the runs:
  - launch -> first frame: from starting the process to the scene graph's first rendered frame
    (Qt's own "qt.scenegraph.time.renderloop" report, read from the process's error output);
  - resident, proportional and own memory after the idle wait (VmRSS and Pss from /proc: the
    proportional figure shares clean library pages among the processes that map them, so it
    moves with what else runs on the machine; own memory is the proportional memory of the
    heap, anonymous mappings, stack and executable alone, which nothing else shares).
With `--mappings N`, the summary also lists the N mappings whose proportional memory differs most
between the two (median per mapping over the runs; libraries and the executable by file name,
"[heap]", and all anonymous mappings as "[anon]"), to show where the difference lies.
With `--compare EXE`, a second build of the client (another change) runs as "other" in the same
rotation, from the same data folder, and is reported like the client, with the mappings in which
the two differ.
With `--wrap "CMD"`, the client's counted runs run under CMD (`--wrap "heaptrack -o /tmp/client"`);
the figures are read from the client's process under it, which is ended first (so that the tool
can write its report) and given 60 s to end.
Each run also reads the CPU the process used from its start to the memory reading (% of one core
over the idle wait: `--idle 20` covers a launch, the boot screen and the home page's first glow).
With `--cost S`, each run also reads over S seconds after that, from /proc/<pid>/task/*: the
CPU the whole process and its render threads (the scene graph's and the GL software rasteriser's)
use, in % of one core, and its wake-ups per second (context switches of all its threads).
The same log counts the frames the scene graph drew ("frame rendered"; a frame an animation asked
for that changed no pixel is not drawn): from the start to the memory reading, split at the boot
gate's hand-over into the boot screen's and the home page's (the connect button's pulse after a
launch), and per second over the cost reading, beside the frames asked for ("Frame prepared").
A run that shows no frame within 60 s, ends before its first frame or ends early, counts as a
failure: the script prints its error output (the client's log) and what its threads wait in, and
goes on with the next run; the summary counts the
failures and the figures cover the runs that drew.
Runs alternate between the two programs so that load on a shared machine hits both alike; each
program gets one discarded warm-up run first (disk caches, the QML cache).

The client is measured as users see it, on the home page of its shell: the development server
of the same build folder (velmorin_peers, sample data, started as scripts/dev-peers.sh starts it)
plays the peers the build's profile names (the backend's address endpoints, CDN hosts and
DNS-over-HTTPS addresses of gen/build_settings.cpp: TLS on port 443 of 127.0.0.1 to 127.0.0.8
for the local profile, on port 18443 for the development profile) for all runs, and the
script's own mount namespace adds the build's development authority to the system's
certificate folder, so the boot gate's probes and backend connection pass (hence: run it as
root). Each run reads the screen it measured from the client's log: the home page once the boot
gate handed over, else the boot gate's screen it stopped on ("no internet", "network error",
"system proxy", "step error", "fatal error", or "boot gate" while it still works). A client run
that is not on the home page at the memory reading fails, with its log; the summary names the
screens measured. A user who has
finished the intro has started the client before, so each counted client run starts from a copy
of the data folder its warm-up run left behind (keys, rule sets, preferences); the warm-up run
itself starts from preferences that hold the finished intro and nothing else. `--first-start`
gives every run such a folder instead, as on the first start after the intro.

    python3 benchmarks/startup_footprint.py --build build-release [--runs 5] [--idle 10]
        [--first-start] [--screenshot home.png] [--cost 10] [--mappings 15] [--display 150]
"""

import argparse
import re
import shlex
import ctypes
import collections
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FRAME_CATEGORY = "qt.scenegraph.time.renderloop"
# The build settings naming the backend's endpoints the boot gate probes and connects to (an
# address without a port is reached on 443).
PEER_SETTINGS = ("kBackendIpEndpoints", "kBackendCdnHosts", "kBackendDohAddresses")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The client's log names each screen of the boot gate as it shows it; "done" hands over to the
# application shell, whose home page the finished intro opens.
PHASE_MARK = "Boot gate phase: "
HOME = "home page"
SCREENS = {"done": HOME, "proxyCheck": "boot gate: system proxy check",
           "connecting": "boot gate: connecting", "noInternet": "boot gate: no internet",
           "netError": "boot gate: network error", "booting": "boot gate: start-up steps",
           "fatalError": "boot gate: start-up error"}
SYSTEM_CERTS = "/etc/ssl/certs"
CLONE_NEWNS = 0x00020000
# QStandardPaths::AppDataLocation of the client (organisation and application name).
CLIENT_DATA_FOLDER = ".local/share/VelmorinVPN/VelmorinVPN"


def start_xvfb(number=None):
    """Xvfb on display `number`, or on the first free one."""
    read_end, write_end = os.pipe()
    arguments = ["Xvfb"] + ([f":{number}"] if number is not None else []) + [
        "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"]
    xvfb = subprocess.Popen(arguments, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    # The pointer rests in a corner, off the client's connect button, which loads the engine as
    # soon as the pointer is on it.
    subprocess.run(["xdotool", "mousemove", "0", "0"], env=dict(os.environ, DISPLAY=":" + number),
                   check=True)
    return xvfb, ":" + number


def trust_development_authority(build, scratch):
    """Gives this process and its children a private view of the system's certificate folder in
    which the build's development authority is trusted too (the local profile's client trusts
    the system's roots only). Needs root; the view ends with the process, nothing else sees it."""
    certs = os.path.join(scratch, "certs")
    shutil.copytree(SYSTEM_CERTS, certs, symlinks=True)
    shutil.copy(os.path.join(build, "servers", "dev-ca", "ca.pem"),
                os.path.join(certs, "velmorin-development-ca.pem"))
    subprocess.run(["openssl", "rehash", certs], check=True, stderr=subprocess.DEVNULL)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        raise OSError(ctypes.get_errno(), "cannot make a mount namespace (run as root)")
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    subprocess.run(["mount", "--bind", certs, SYSTEM_CERTS], check=True)


def profile_peers(build):
    """The TLS addresses of the peers the build's profile names (see PEER_SETTINGS)."""
    settings = os.path.join(build, "gen", "build_settings.cpp")
    with open(settings) as source:
        text = source.read()
    addresses = []
    for name in PEER_SETTINGS:
        match = re.search(r"\b" + name + r'\[\] = "([^"]*)"', text)
        if not match:
            raise RuntimeError(f"{settings} does not define {name}")
        for address in filter(None, match.group(1).split(",")):
            address = address if ":" in address else address + ":443"
            if address not in addresses:
                addresses.append(address)
    return addresses


def start_peers(build):
    """Starts velmorin_peers on the addresses of the build's profile, as scripts/dev-peers.sh
    does for scripts/run.sh, and waits until it is ready (the script fails when it is not)."""
    arguments = " ".join(f"--listen {address}" for address in profile_peers(build))
    env = dict(os.environ, BUILD_DIR=os.path.abspath(build), VELMORIN_PEERS_ARGS=arguments)
    ready = "dev-peers ready"
    peers = subprocess.Popen(
        ["bash", "-c", f'. "$1" >/dev/null && echo {ready} && wait', "bash",
         os.path.join(ROOT, "scripts", "dev-peers.sh")],
        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, start_new_session=True)
    line = peers.stdout.readline().decode(errors="replace").strip()
    if line != ready:
        stop(peers)
        log = os.path.join(build, "peers.log")
        with open(log, errors="replace") as text:
            raise RuntimeError(f"the development peers did not start ({arguments}):\n" + text.read())
    print(f"development peers on {arguments.replace('--listen ', '')}", flush=True)
    return peers


def screen_of(log):
    """The screen the client's log says it shows (see SCREENS)."""
    for line in reversed(log):
        if PHASE_MARK in line:
            phase = line.split(PHASE_MARK, 1)[1].strip()
            return SCREENS.get(phase, "boot gate: " + phase)
    return "boot gate: not shown yet"


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def client_data(home, seed=None):
    """A config and data folder for one client run: a copy of `seed`, or a fresh one with the
    intro marked as done."""
    data = tempfile.mkdtemp(prefix="data-", dir=home)
    if seed:
        shutil.copytree(seed, data, symlinks=True, dirs_exist_ok=True)
        return data
    preferences = os.path.join(data, CLIENT_DATA_FOLDER)
    os.makedirs(preferences, mode=0o700)
    with open(os.path.join(preferences, "preferences.json"), "w") as out:
        json.dump({"intro_completed": True}, out, indent=2)
        out.write("\n")
    return data


def memory_mb(pid):
    """(resident, proportional) memory of `pid` in MB."""
    def field(path, name):
        with open(path) as lines:
            for line in lines:
                if line.startswith(name):
                    return int(line.split()[1]) / 1024
        return float("nan")
    return field(f"/proc/{pid}/status", "VmRSS:"), field(f"/proc/{pid}/smaps_rollup", "Pss:")


def own_mb(mappings, executable):
    """The process's own memory in MB, from mappings_mb: its heap, anonymous and memfd mappings,
    its stack and its executable's pages, which no other program shares; unlike the proportional
    figure of the libraries it does not move with what else runs on the machine."""
    name = os.path.basename(executable)
    return sum(mb for key, mb in mappings.items()
               if key in ("[heap]", "[anon]", "[stack]", name) or key.startswith("memfd:"))


def mappings_mb(pid):
    """{mapping: proportional MB} of `pid`: file mappings by file name, "[heap]", "[stack]", and
    every anonymous mapping together as "[anon]"."""
    totals = collections.Counter()
    name = "[anon]"
    with open(f"/proc/{pid}/smaps") as lines:
        for line in lines:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):
                parts = line.split(None, 5)
                path = parts[5].strip() if len(parts) > 5 else ""
                name = os.path.basename(path) if path.startswith("/") else (path or "[anon]")
                if name.startswith("[stack"):
                    name = "[stack]"
            elif head == "Pss:":
                totals[name] += int(line.split()[1]) / 1024
    return totals


def thread_states(pid):
    """One line per thread of a running `pid`: name, state and the kernel call it waits in."""
    lines = ["--- threads (name, state, waiting in):"]
    try:
        for task in sorted(os.listdir(f"/proc/{pid}/task"), key=int):
            base = f"/proc/{pid}/task/{task}"
            with open(f"{base}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"{base}/comm") as comm, open(f"{base}/wchan") as wchan:
                lines.append(f"    {task} {comm.read().strip():16} {fields[0]} {wchan.read().strip()}")
    except OSError:
        lines.append("    (the process has ended)")
    return lines


RENDER_THREADS = ("QSGRenderThread", "llvmpipe")


def thread_times(pid):
    """{thread id: (name, CPU ticks, context switches)} of `pid`."""
    threads = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        base = f"/proc/{pid}/task/{task}"
        try:
            with open(f"{base}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"{base}/comm") as comm:
                name = comm.read().strip()
            switches = 0
            with open(f"{base}/status") as status:
                for line in status:
                    if "ctxt_switches:" in line:
                        switches += int(line.split()[1])
        except OSError:
            continue
        threads[task] = (name, int(fields[11]) + int(fields[12]), switches)
    return threads


def cpu_since_start(pid, started):
    """The CPU the process used from its start to now, in % of one core (/proc/<pid>/stat)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ticks / os.sysconf("SC_CLK_TCK") / (time.monotonic() - started) * 100


def running_cost(pid, seconds):
    """(process CPU %, render threads' CPU %, wake-ups per second) over `seconds`."""
    before, started = thread_times(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = thread_times(pid), time.monotonic() - started
    ticks = os.sysconf("SC_CLK_TCK")
    total = render = switches = 0
    for task, (name, cpu, switched) in after.items():
        cpu0, switched0 = before.get(task, (name, 0, 0))[1:]
        total += cpu - cpu0
        switches += switched - switched0
        if name.startswith(RENDER_THREADS):
            render += cpu - cpu0
    scale = 100 / ticks / elapsed
    return total * scale, render * scale, switches / elapsed


def program_in_session(session, executable, wait=10):
    """The process id of `executable` in the session led by `session` (started under a wrapper),
    or `session` when none appears within `wait` seconds."""
    target = os.path.realpath(executable)
    deadline = time.monotonic() + wait
    while True:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    sid = int(stat.read().rsplit(")", 1)[1].split()[3])
                if sid == session and os.path.realpath(f"/proc/{entry}/exe") == target:
                    return int(entry)
            except (OSError, ValueError, IndexError):
                continue
        if time.monotonic() >= deadline:
            return session
        time.sleep(0.2)


class RunFailed(Exception):
    """A run without a frame or one that ended early; `log` holds its error output's last lines."""

    def __init__(self, message, log):
        super().__init__(message)
        self.log = log


def run_once(executable, display, home, idle_seconds, data=None, screenshot=None, keep_data=False,
             cost_seconds=0, wrap=(), client=True):
    """Returns (ms to the first frame, resident, proportional and own MB after the idle wait
    (see memory_mb and own_mb), the running cost (see running_cost) or None, the proportional MB per mapping
    (see mappings_mb))
    or raises RunFailed, also when a `client` is not on its home page at the memory reading or
    at the end of the cost reading (see screen_of). `data` replaces the
    config and data folders under `home` (removed afterwards unless `keep_data`); `screenshot`
    names a picture of the screen taken after the memory reading."""
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=home)
    os.chmod(runtime, 0o700)
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(data or home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(data or home, ".local/share"),
        "XDG_RUNTIME_DIR": runtime,
        "QT_LOGGING_RULES": FRAME_CATEGORY + ".debug=true",
        "QT_MESSAGE_PATTERN": "%{category}|%{message}",
    })
    env.pop("VELMORIN_PREVIEW", None)
    first_frame = threading.Event()
    frame_at = [None]
    # When the scene graph drew a frame, and when the animations asked for one (a frame that
    # changed nothing is not drawn).
    drawn, prepared = [], []
    log = collections.deque(maxlen=400)
    # The boot gate's phase lines, kept apart: the frame lines push them out of the log's tail.
    phases = []

    started = time.monotonic()
    process = subprocess.Popen([*wrap, executable], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)

    def read_errors():
        for line in process.stdout:
            text = f"{time.monotonic() - started:8.3f} " + line.decode(errors="replace").rstrip()
            log.append(text)
            if PHASE_MARK.encode() in line:
                phases.append(text)
            if line.startswith(FRAME_CATEGORY.encode()):
                now = time.monotonic()
                if b"frame rendered" in line:
                    drawn.append(now)
                elif b"Frame prepared" in line:
                    prepared.append(now)
                if not first_frame.is_set():
                    frame_at[0] = now
                    first_frame.set()
        # The output closed: the process has ended, so there is no frame to wait for.
        first_frame.set()

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    try:
        first_frame.wait(timeout=60)
        if frame_at[0] is None:
            try:
                process.wait(timeout=2)  # it may be ending just after closing its error output
            except subprocess.TimeoutExpired:
                pass
            log.extend(thread_states(process.pid))
            if process.poll() is None:
                raise RunFailed(f"{executable} showed no frame within 60 s (still running)", log)
            raise RunFailed(f"{executable} ended with {process.returncode} before its first frame",
                            log)
        remaining = started + idle_seconds - time.monotonic()
        if remaining > 0:
            time.sleep(remaining)
        if process.poll() is not None:
            raise RunFailed(f"{executable} ended early with {process.returncode}", log)
        def check_screen(when):
            if client and screen_of(phases) != HOME:
                log.extend(phases)
                raise RunFailed(f"{executable} shows the {screen_of(phases)} screen, not the home "
                                f"page, {when}", log)
        check_screen("at the memory reading")
        pid = program_in_session(process.pid, executable) if wrap else process.pid
        mappings = mappings_mb(pid)
        memory = memory_mb(pid) + (own_mb(mappings, executable),)
        launch_cpu = cpu_since_start(pid, started)
        reading = time.monotonic()
        cost = running_cost(pid, cost_seconds) if cost_seconds > 0 else None
        rest = time.monotonic()
        check_screen("at the end of the cost reading")
        if screenshot:
            subprocess.run(["import", "-display", display, "-window", "root", screenshot], check=True)
    finally:
        if wrap and process.poll() is None:
            # The wrapper writes its report once the client has ended.
            os.kill(program_in_session(process.pid, executable, wait=0), signal.SIGTERM)
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
        stop(process)
        reader.join(timeout=5)

        shutil.rmtree(runtime, ignore_errors=True)
        if data and not keep_data:
            shutil.rmtree(data, ignore_errors=True)
    def count(times, start, end):
        return sum(start <= at < end for at in times)
    # The boot gate's hand-over to the home page (its log line carries the seconds since the start).
    handed = [float(line.split(None, 1)[0]) for line in phases
              if line.split(PHASE_MARK, 1)[1].strip() == "done"]
    home_at = started + handed[0] if handed else reading
    # Frames drawn from the start to the memory reading, on the boot screen and on the home page
    # (with the seconds each showed); frames drawn and asked for per second over the cost reading.
    frames = (count(drawn, started, reading),
              count(drawn, started, home_at), max(home_at - frame_at[0], 0),
              count(drawn, home_at, reading), reading - home_at,
              count(drawn, reading, rest) / max(rest - reading, 1e-9) if cost_seconds > 0 else None,
              count(prepared, reading, rest) / max(rest - reading, 1e-9) if cost_seconds > 0 else None)
    return ((frame_at[0] - started) * 1000,) + memory + (cost, mappings, launch_cpu, frames)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release", help="CMake build folder")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10, help="seconds from launch to the memory reading")
    parser.add_argument("--no-build", action="store_true", help="use the executables as they are")
    parser.add_argument("--first-start", action="store_true",
                        help="start every client run from a fresh data folder (intro done only)")
    parser.add_argument("--cost", type=float, default=0, metavar="S",
                        help="also read CPU and wake-ups over S seconds after the idle wait")
    parser.add_argument("--mappings", type=int, default=0, metavar="N",
                        help="list the N mappings whose proportional memory differs most")
    parser.add_argument("--client", metavar="EXE",
                        help="the client to run instead of the build folder's (a copy, so that a build "
                             "in progress does not replace it during the runs)")
    parser.add_argument("--compare", metavar="EXE",
                        help="another build of the client, run as \"other\" in the same rotation")
    parser.add_argument("--wrap", default="", metavar="CMD",
                        help="run the client's counted runs under CMD (a profiler)")
    parser.add_argument("--display", type=int, metavar="N",
                        help="the virtual screen's number (default: the first free one)")
    parser.add_argument("--screenshot", metavar="FILE",
                        help="save the screen at the first counted client run's memory reading")
    args = parser.parse_args()
    # Ctrl-C and a plain kill both end in the clean-up below, also when started in the background.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    signal.signal(signal.SIGTERM, signal.default_int_handler)

    if not args.no_build:
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "velmorin_bare_window",
                        "velmorinvpn", "velmorin_peers"], check=True)
    programs = {
        "bare": os.path.join(args.build, "bin", "velmorin_bare_window"),
        "client": os.path.abspath(args.client or os.path.join(args.build, "bin", "velmorinvpn")),
    }
    if args.compare:
        programs["other"] = os.path.abspath(args.compare)
    scratch = tempfile.mkdtemp(prefix="velmorin-startup-")
    homes = {name: os.path.join(scratch, name) for name in programs}
    for home in homes.values():
        os.makedirs(home)
    xvfb = peers = None
    results = {name: [] for name in programs}
    failures = {name: 0 for name in programs}
    try:
        trust_development_authority(args.build, scratch)
        xvfb, display = start_xvfb(args.display)
        peers = start_peers(args.build)

        # Warm-up runs, not counted. The client's leaves its data folder as the counted runs'
        # starting point: it runs until start-up is over however short the counted runs' wait.
        warm_idle = max(args.idle, 10)
        warm_data = client_data(homes["client"])
        warm_ups = [("bare", None), ("client", warm_data)]
        if "other" in programs:
            warm_ups.append(("other", client_data(homes["other"], warm_data)))
        for name, data in warm_ups:
            try:
                run_once(programs[name], display, homes[name], warm_idle, data=data,
                         keep_data=name == "client", client=name != "bare")
            except RunFailed as failure:
                failures[name] += 1
                print(f"warm-up {name:6}: FAILED: {failure}; its error output:", flush=True)
                for line in failure.log:
                    print("    " + line)
                if name == "client":
                    # The counted runs would start from a start-up that never finished.
                    sys.exit("the client's warm-up run did not reach the home page: no figures")
        seed = None if args.first_start else warm_data

        def run(name, screenshot=None):
            if name == "bare":
                return run_once(programs[name], display, homes[name], args.idle, cost_seconds=args.cost,
                                client=False)
            return run_once(programs[name], display, homes[name], args.idle,
                            data=client_data(homes[name], seed), screenshot=screenshot,
                            cost_seconds=args.cost, wrap=shlex.split(args.wrap))

        for number in range(1, args.runs + 1):
            for name in programs:
                shot = args.screenshot if name == "client" and number == 1 else None
                try:
                    (frame_ms, resident, proportional, own, cost, mappings, launch_cpu,
                     frames) = run(name, shot)
                except RunFailed as failure:
                    failures[name] += 1
                    print(f"run {number} {name:6}: FAILED: {failure}; its error output:", flush=True)
                    for line in failure.log:
                        print("    " + line)
                    continue
                results[name].append((frame_ms, resident, proportional, own, cost, mappings, launch_cpu,
                                      frames))
                print(f"run {number} {name:6}: first frame {frame_ms:7.0f} ms, after {args.idle:g} s "
                      f"resident {resident:6.1f} MB, proportional {proportional:6.1f} MB, "
                      f"own {own:6.1f} MB; CPU since the start {launch_cpu:5.1f} %, "
                      f"{frames[0]} frames drawn", flush=True)
                if name != "bare":
                    print(f"run {number} {name:6}: frames drawn: boot screen {frames[1]} in {frames[2]:.1f} s, "
                          f"home page {frames[3]} in {frames[4]:.1f} s", flush=True)
                if cost:
                    print(f"run {number} {name:6}: CPU {cost[0]:5.1f} % (render threads {cost[1]:5.1f} %), "
                          f"{cost[2]:6.1f} wake-ups/s, frames drawn {frames[5]:5.1f}/s, "
                          f"asked for {frames[6]:5.1f}/s", flush=True)
    finally:
        if peers:
            stop(peers)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)

    for name in programs:
        screen = "the bare window" if name == "bare" else "on the home page"
        print(f"{name:6}: {len(results[name])} runs drew, measured {screen}; {failures[name]} failed")
    if not results["bare"] or not any(results[name] for name in programs if name != "bare"):
        sys.exit("no figures: every run of one program failed")

    def figures(name, index):
        values = [result[index] for result in results[name]]
        return statistics.median(values), min(values)

    clients = [name for name in programs if name != "bare" and results[name]]
    bare_frame, bare_memory, bare_pss, bare_own = (figures("bare", index) for index in range(4))
    for name in clients:
        frame, memory, pss, own = (figures(name, index) for index in range(4))
        for index, kind in enumerate(("median", "minimum")):
            print(f"first frame  {kind:>7}: {name} {frame[index]:.0f} ms / bare {bare_frame[index]:.0f} ms "
                  f"= {frame[index] / bare_frame[index]:.2f}x")
        for index, kind in enumerate(("median", "minimum")):
            print(f"idle memory  {kind:>7}: {name} {memory[index]:.1f} MB / bare {bare_memory[index]:.1f} MB "
                  f"= {memory[index] / bare_memory[index]:.2f}x ({memory[index] - bare_memory[index]:+.1f} MB)")
        for label, client, bare in (("proportional", pss, bare_pss), ("own memory  ", own, bare_own)):
            for index, kind in enumerate(("median", "minimum")):
                print(f"{label} {kind:>7}: {name} {client[index]:.1f} MB / bare {bare[index]:.1f} MB "
                      f"({client[index] - bare[index]:+.1f} MB)")
    for name in programs:
        if results[name]:
            launch = [result[6] for result in results[name]]
            print(f"CPU from the start to the memory reading ({args.idle:g} s), {name:6}: "
                  f"min {min(launch):.1f} / median {statistics.median(launch):.1f} / "
                  f"max {max(launch):.1f} % of a core")
            drawn = [result[7][0] for result in results[name]]
            print(f"frames drawn from the start to the memory reading, {name:6}: min {min(drawn)} / "
                  f"median {statistics.median(drawn):g} / max {max(drawn)}")
    if args.cost > 0:
        for name in programs:
            costs = [result[4] for result in results[name]]
            frames = [result[7] for result in results[name]]
            print(f"running cost median, {name:6}: CPU {statistics.median(c[0] for c in costs):.1f} %, "
                  f"render threads {statistics.median(c[1] for c in costs):.1f} %, "
                  f"{statistics.median(c[2] for c in costs):.1f} wake-ups/s, "
                  f"frames drawn {statistics.median(f[5] for f in frames):.1f}/s, "
                  f"asked for {statistics.median(f[6] for f in frames):.1f}/s")
    if args.mappings > 0:
        def mapping_medians(name):
            runs = [result[5] for result in results[name]]
            keys = set().union(*runs)
            return {key: statistics.median(run.get(key, 0) for run in runs) for key in keys}

        def list_differences(name, base):
            maps, base_maps = mapping_medians(name), mapping_medians(base)
            differences = sorted(((maps.get(key, 0) - base_maps.get(key, 0), key)
                                  for key in set(maps) | set(base_maps)), key=lambda item: -abs(item[0]))
            print(f"proportional memory per mapping (median MB), {name} against {base}, "
                  f"{args.mappings} largest differences:")
            for difference, key in differences[:args.mappings]:
                print(f"    {key:40} {name} {maps.get(key, 0):6.1f}  {base} {base_maps.get(key, 0):6.1f}"
                      f"  {difference:+6.1f}")
            print(f"    {'(all others)':40} {sum(d for d, _ in differences[args.mappings:]):+6.1f}")
        for name in clients:
            list_differences(name, "bare")
        if "other" in clients and "client" in clients:
            list_differences("client", "other")
    print(f"load average: {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    if any(failures.values()):
        sys.exit(1)


if __name__ == "__main__":
    main()
