#!/usr/bin/env python3
"""Start-up time and idle memory of the client against a bare Qt Quick Controls window.

Builds both executables (same Qt, same build folder), starts each the same way on one Xvfb
screen and prints, for every run and as median and minimum over the runs:
  - launch -> first frame: from starting the process to the scene graph's first rendered frame
    (Qt's own "qt.scenegraph.time.renderloop" report, read from the process's error output);
  - resident memory after the idle wait (VmRSS from /proc).
Runs alternate between the two programs so that load on a shared machine hits both alike; each
program gets one discarded warm-up run first (disk caches, the QML cache).

    python3 benchmarks/startup_footprint.py --build build-release [--runs 5] [--idle 10]
"""

import argparse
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


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def run_once(executable, display, home, idle_seconds):
    """Returns (ms to the first frame, resident MB after the idle wait)."""
    runtime = tempfile.mkdtemp(prefix="runtime-", dir=home)
    os.chmod(runtime, 0o700)
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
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
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        reader.join(timeout=5)
        shutil.rmtree(runtime, ignore_errors=True)
    return (frame_at[0] - started) * 1000, memory


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build-release", help="CMake build folder")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10, help="seconds from launch to the memory reading")
    parser.add_argument("--no-build", action="store_true", help="use the executables as they are")
    args = parser.parse_args()

    if not args.no_build:
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "velmorin_bare_window",
                        "velmorinvpn"], check=True)
    programs = {
        "bare": os.path.join(args.build, "bin", "velmorin_bare_window"),
        "client": os.path.join(args.build, "bin", "velmorinvpn"),
    }
    scratch = tempfile.mkdtemp(prefix="velmorin-startup-")
    homes = {name: os.path.join(scratch, name) for name in programs}
    for home in homes.values():
        os.makedirs(home)
    xvfb, display = start_xvfb()
    results = {name: [] for name in programs}
    try:
        for name, executable in programs.items():
            run_once(executable, display, homes[name], args.idle)  # warm-up, not counted
        for run in range(1, args.runs + 1):
            for name, executable in programs.items():
                frame_ms, memory = run_once(executable, display, homes[name], args.idle)
                results[name].append((frame_ms, memory))
                print(f"run {run} {name:6}: first frame {frame_ms:7.0f} ms, "
                      f"resident after {args.idle:g} s {memory:6.1f} MB", flush=True)
    finally:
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
