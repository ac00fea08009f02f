#!/usr/bin/env python3
"""Start-up time and idle memory of the client against a bare Qt Quick Controls window.

Builds both executables (same Qt, same build folder), starts each the same way on one Xvfb
screen and prints, for every run and as median and minimum over the runs:
  - launch -> first frame: from starting the process to the scene graph's first rendered frame
    (Qt's own "qt.scenegraph.time.renderloop" report, read from the process's error output);
  - resident memory after the idle wait (VmRSS from /proc).
Runs alternate between the two programs so that load on a shared machine hits both alike; each
program gets one discarded warm-up run first (disk caches, the QML cache).

The client is measured as users see it, on the home page of its shell: the development server
of the same build folder (velmorin_peers, sample data) plays its peers on the local profile's
loopback addresses (TLS on port 443 of 127.0.0.1 to 127.0.0.8) for all runs, and the script's
own mount namespace adds the build's development authority to the system's certificate folder,
so the boot gate's probes and backend connection pass (hence: run it as root). A user who has
finished the intro has started the client before, so each counted client run starts from a copy
of the data folder its warm-up run left behind (keys, rule sets, preferences); the warm-up run
itself starts from preferences that hold the finished intro and nothing else. `--first-start`
gives every run such a folder instead, as on the first start after the intro.

    python3 benchmarks/startup_footprint.py --build build-release [--runs 5] [--idle 10]
        [--first-start] [--screenshot home.png]
"""

import argparse
import ctypes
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
# The local profile's backend, connectivity and DNS-over-HTTPS endpoints (port 443, no port given).
PEER_ADDRESSES = [f"127.0.0.{i}:443" for i in range(1, 9)]
PEERS_READY = "Development peers ready"
SYSTEM_CERTS = "/etc/ssl/certs"
CLONE_NEWNS = 0x00020000
# QStandardPaths::AppDataLocation of the client (organisation and application name).
CLIENT_DATA_FOLDER = ".local/share/VelmorinVPN/VelmorinVPN"


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        xvfb.kill()
        sys.exit("Xvfb did not start")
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


def start_peers(build, scratch):
    """Starts velmorin_peers on the local profile's addresses once it reports that it is ready."""
    log_path = os.path.join(scratch, "peers.log")
    arguments = [os.path.join(build, "bin", "velmorin_peers")]
    for address in PEER_ADDRESSES:
        arguments += ["--listen", address]
    with open(log_path, "wb") as log:
        peers = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        with open(log_path, errors="replace") as log:
            text = log.read()
        if PEERS_READY in text:
            return peers
        if peers.poll() is not None:
            break
        time.sleep(0.1)
    stop(peers)
    raise RuntimeError("the development peers did not start:\n" + text)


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


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def run_once(executable, display, home, idle_seconds, data=None, screenshot=None, keep_data=False):
    """Returns (ms to the first frame, resident MB after the idle wait). `data` replaces the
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

    started = time.monotonic()
    process = subprocess.Popen([executable], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)

    def read_errors():
        for line in process.stderr:
            if not first_frame.is_set() and line.startswith(FRAME_CATEGORY.encode()):
                frame_at[0] = time.monotonic()
                first_frame.set()

    reader = threading.Thread(target=read_errors, daemon=True)
    reader.start()
    try:
        first_frame.wait(timeout=60)
        if frame_at[0] is None:
            raise RuntimeError(f"{executable} showed no frame within 60 s")
        remaining = started + idle_seconds - time.monotonic()
        if remaining > 0:
            time.sleep(remaining)
        if process.poll() is not None:
            raise RuntimeError(f"{executable} ended early with {process.returncode}")
        memory = resident_mb(process.pid)
        if screenshot:
            subprocess.run(["import", "-display", display, "-window", "root", screenshot], check=True)
    finally:
        stop(process)
        reader.join(timeout=5)
        shutil.rmtree(runtime, ignore_errors=True)
        if data and not keep_data:
            shutil.rmtree(data, ignore_errors=True)
    return (frame_at[0] - started) * 1000, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release", help="CMake build folder")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10, help="seconds from launch to the memory reading")
    parser.add_argument("--no-build", action="store_true", help="use the executables as they are")
    parser.add_argument("--first-start", action="store_true",
                        help="start every client run from a fresh data folder (intro done only)")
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
        "client": os.path.join(args.build, "bin", "velmorinvpn"),
    }
    scratch = tempfile.mkdtemp(prefix="velmorin-startup-")
    homes = {name: os.path.join(scratch, name) for name in programs}
    for home in homes.values():
        os.makedirs(home)
    xvfb = peers = None
    results = {name: [] for name in programs}
    try:
        trust_development_authority(args.build, scratch)
        xvfb, display = start_xvfb()
        peers = start_peers(args.build, scratch)

        # Warm-up runs, not counted. The client's leaves its data folder as the counted runs'
        # starting point.
        run_once(programs["bare"], display, homes["bare"], args.idle)
        warm_data = client_data(homes["client"])
        run_once(programs["client"], display, homes["client"], args.idle, data=warm_data, keep_data=True)
        seed = None if args.first_start else warm_data

        def run(name, screenshot=None):
            if name == "bare":
                return run_once(programs[name], display, homes[name], args.idle)
            return run_once(programs[name], display, homes[name], args.idle,
                            data=client_data(homes[name], seed), screenshot=screenshot)

        for number in range(1, args.runs + 1):
            for name in programs:
                shot = args.screenshot if name == "client" and number == 1 else None
                frame_ms, memory = run(name, shot)
                results[name].append((frame_ms, memory))
                print(f"run {number} {name:6}: first frame {frame_ms:7.0f} ms, "
                      f"resident after {args.idle:g} s {memory:6.1f} MB", flush=True)
    finally:
        if peers:
            stop(peers)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)

    def figures(name, index):
        values = [result[index] for result in results[name]]
        return statistics.median(values), min(values)

    bare_frame, client_frame = figures("bare", 0), figures("client", 0)
    bare_memory, client_memory = figures("bare", 1), figures("client", 1)
    print(f"first frame   median: client {client_frame[0]:.0f} ms / bare {bare_frame[0]:.0f} ms "
          f"= {client_frame[0] / bare_frame[0]:.2f}x")
    print(f"first frame  minimum: client {client_frame[1]:.0f} ms / bare {bare_frame[1]:.0f} ms "
          f"= {client_frame[1] / bare_frame[1]:.2f}x")
    print(f"idle memory   median: client {client_memory[0]:.1f} MB / bare {bare_memory[0]:.1f} MB "
          f"= {client_memory[0] / bare_memory[0]:.2f}x ({client_memory[0] - bare_memory[0]:+.1f} MB)")
    print(f"idle memory  minimum: client {client_memory[1]:.1f} MB / bare {bare_memory[1]:.1f} MB "
          f"= {client_memory[1] / bare_memory[1]:.2f}x ({client_memory[1] - bare_memory[1]:+.1f} MB)")


if __name__ == "__main__":
    main()
