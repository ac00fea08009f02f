#!/usr/bin/env python3
"""The user roads through the real client, against the development backend and the real engine.

    roads.py <road> --client <velmorinvpn> --peers <velmorin_peers> --out <folder>

Every control is found by its object name or accessible name through the test inspector; no
road uses screen coordinates. Each road's output (logs, the client's home, a screenshot and the
shown controls on failure) stays in the output folder.
"""

import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import DEFAULT_WAIT, RoadFailed, run, wait_until  # noqa: E402


def client_window(s):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(s.client.pid),
                             "--name", "VelmorinVPN"], env=s.env, capture_output=True, text=True)
    ids = result.stdout.split()
    return ids[0] if ids else None


def resize(s, width, height=668):
    window = wait_until("the client's window", lambda: client_window(s), alive=s.client_alive)
    subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], env=s.env, check=True)
    wait_until("the window at width %d" % width,
               lambda: any(item["windowWidth"] == width for item in s.find(name="routerView")),
               alive=s.client_alive)


def rail_destinations(s, prefix="railDestination_"):
    return [s.find(name=prefix + str(index)) for index in range(5)]


def first_start(s):
    """Boot gate → intro → home; the shell's layouts across widths; a page by link; Quit from the
    tray menu."""
    s.wait_for("the boot gate", name="bootGateView")
    s.through_boot_gate_to_home()

    # The rail: icons at 700, a drawer below 600, icons with labels from 840.
    for width, layout in ((700, "rail"), (500, "drawer"), (900, "rail"), (700, "rail")):
        resize(s, width)
        if layout == "rail":
            wait_until("the rail's five destinations at %d" % width,
                       lambda: all(rail_destinations(s)), alive=s.client_alive)
        else:
            s.wait_gone("the rail at %d" % width, name="navigationRail")

    # A page by link: a second start hands its link to the running client and ends at once.
    second = subprocess.run([s.client_path, "velmorinvpn://settings/vpn-exceptions"], env=s.env,
                            capture_output=True, timeout=60)
    if second.returncode != 0:
        raise RoadFailed("the second start ended with %d instead of handing its link over"
                         % second.returncode)
    s.wait_log("the link's page", 'Parsed full path: "/settings/vpn-exceptions"')
    s.quit_from_tray()


ROADS = {
    "first-start": (first_start, {}),
}

if __name__ == "__main__":
    run(ROADS)
