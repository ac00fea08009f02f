#!/usr/bin/env python3
"""The user roads through the real client, against the development backend and the real engine.

    roads.py <road> --client <velmorinvpn> --peers <velmorin_peers> --out <folder>

Every control is found by its object name or accessible name through the test inspector; no
road uses screen coordinates. Each road's output (logs, the client's home, a screenshot and the
shown controls on failure) stays in the output folder.
"""

import random
import re
import socket
import subprocess
import sys
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import (DEFAULT_WAIT, FAR_ADDRESS, RoadFailed, accepts, run, texts,  # noqa: E402
                     wait_until)

FREE_USER = "free@velmorin.test"
PREMIUM_USER = "premium@velmorin.test"
EN = texts("en")
FREE_CITIES = ("Amsterdam", "Frankfurt", "Helsinki", "Warsaw")
# The release the development update host announces for the update road ("name:code").
DEV_RELEASE_NAME, DEV_RELEASE_CODE = "1.1.0", "2"
# The engine's local mixed port (the option's default).
MIXED_PORT = 12334
# How the Windows engine's refusal without the Wintun driver says to add it.
ADD_WINTUN = "put wintun.dll of the driver's official release (amd64) in the application's folder"
# The stand-in Wintun adapter's IPv4 address under Wine (the engine's TUN address).
ADAPTER_ADDRESS = "172.19.0.1"
# The DNS server the engine gives the adapter (answered by the engine itself).
ADAPTER_DNS = "172.19.0.2"
# A page of the development server that answers 204, reached through the mixed port.
PAGE = "http://127.0.0.1:18080/generate_204"
# The user's own desktop proxy setting before the client changes it: switched off, with values of
# its own, so that what the client gives back can be told from what it wrote and from none.
USERS_PROXY = {
    True: {"ProxyEnable": "0", "ProxyServer": "10.9.8.7:3128",
           "ProxyOverride": "before.test;<local>"},
    False: {"ProxyType": "0", "httpProxy": "http://10.9.8.7 3128", "NoProxyFor": "before.test"},
}


def client_window(s):
    # Wine's windows carry the process id of Wine's own loader, not always the one started: under
    # Wine the name alone (the road's screen shows no other window of that name).
    by_pid = [] if s.wine else ["--pid", str(s.client.pid)]
    result = subprocess.run(["xdotool", "search", "--onlyvisible", *by_pid, "--name", "VelmorinVPN"],
                            env=s.env, capture_output=True, text=True)
    ids = result.stdout.split()
    return ids[0] if ids else None


def window_area(s, window):
    """The client window's area on the screen: x, y, width, height. xwininfo's absolute corner, not
    xdotool's getwindowgeometry, which under a window manager that frames its windows (openbox)
    adds the frame's offset (the title bar's 22 pixels): a point reckoned from it lands that much
    too low, and the window's lowest pixels cannot be reached."""
    info = subprocess.run(["xwininfo", "-id", window], env=s.env, capture_output=True,
                          text=True).stdout
    values = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s*(-?\d+)",
                             info, re.MULTILINE))
    if len(values) < 4:
        return None
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def resize(s, width, height=668):
    window = wait_until("the client's window", lambda: client_window(s), alive=s.client_alive)
    subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], env=s.env, check=True)
    wait_until("the window at width %d" % width,
               lambda: any(item["windowWidth"] == width for item in s.find(name="routerView")),
               alive=s.client_alive)


def wait_seen(s, what, rgb, **query):
    """Waits until the first shown match's left edge, half way down, has the colour `rgb` on the
    screen: a frame reaches the screen a while after the scene changed (under Wine, seconds on a
    loaded machine), and a screenshot must show what the road checked."""
    window = wait_until("the client's window", lambda: client_window(s), alive=s.client_alive)
    shot = s.out / "seen.png"

    def seen():
        items = s.find(**query)
        area = window_area(s, window)
        if not items or not area:
            return False
        x = area[0] + int(items[0]["x"]) + 4
        y = area[1] + int(items[0]["y"] + items[0]["height"] / 2)
        subprocess.run(["import", "-window", "root", str(shot)], env=s.env, capture_output=True)
        pixel = subprocess.run(["convert", str(shot), "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:"],
                               capture_output=True, text=True).stdout
        return pixel == "srgb(%d,%d,%d)" % rgb
    wait_until(what, seen, alive=s.client_alive)


def rail_destinations(s, prefix="railDestination_"):
    return [s.find(name=prefix + str(index)) for index in range(5)]


def first_start(s):
    """Boot gate → intro → home; the shell's layouts across widths; a page by link, an unknown
    page by link; Quit from the tray menu."""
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
    hand_over(s, "velmorinvpn://settings/vpn-exceptions")
    s.wait_log("the link's page", 'Parsed full path: "/settings/vpn-exceptions"')

    # A link to a page the client does not have: the router's page for an unknown one.
    hand_over(s, "velmorinvpn://settings/no-such-page")
    s.wait_for("the router's page for an unknown one", name="routeError")

    s.quit_from_tray()


def links_at_start(s):
    """A link handed over by a second start while the boot gate is still up, and the link a start
    is given as its own argument (a browser opening one while the client is not running): each
    lands on its page once the application shows."""
    s.wait_for("the boot gate", name="bootGateView")
    hand_over(s, "velmorinvpn://settings/vpn-exceptions")
    if not s.find(name="bootGateView"):
        raise RoadFailed("the boot gate was gone before the link came")
    s.wait_for("the linked page after the boot gate", 180, name="vpnExceptionsPage")
    s.quit_from_tray()

    s.start_client("velmorinvpn://settings")
    s.wait_for("the page of the start's own link", 180, name="settingsOverviewPage")
    wait_until("the rail's Settings marked", lambda: s.property("current", name="railDestination_2"),
               alive=s.client_alive)
    s.quit_from_tray()


def program_picker(s):
    """Settings → App Exceptions → Add program: the file dialog starts in the home folder and lists
    folders and executable files, not other files; a double click on a folder opens it and one on
    a program adds it to the list, ticked."""
    programs = Path(s.env["HOME"]) / "programs"
    programs.mkdir()
    (programs / "notes.txt").write_text("not a program\n")
    tool = programs / "walk-tool"
    tool.write_text("#!/bin/sh\nexit 0\n")
    tool.chmod(0o755)
    (programs / "tools").mkdir()

    s.through_boot_gate_to_home()
    s.go_to(2)
    s.click("the App Exceptions tile", name="perAppProxyTile")
    s.click("the add-program button", name="addExecutableButton")

    def listing():
        answer = s.inspector.request("fileDialog")
        return answer if answer.get("ok") and answer["names"] else None
    home = wait_until("the file dialog", listing, alive=s.client_alive)
    if Path(home["directory"]).resolve() != Path(s.env["HOME"]).resolve():
        raise RoadFailed("the file dialog starts in %s, not the home folder" % home["directory"])
    if home["title"] != EN("settings.network.addExecutable"):
        raise RoadFailed("the file dialog's title is %r" % home["title"])
    s.ask("fileDialogOpen", text="programs")
    wait_until("the folder's programs and folders listed",
               lambda: sorted((listing() or {}).get("names", [])) == ["tools", "walk-tool"],
               alive=s.client_alive)
    s.screenshot("program-picker")
    s.ask("fileDialogOpen", text="walk-tool")
    s.wait_for("the program added to the list", name="app_walk-tool")
    wait_until("the program ticked", lambda: s.property("checked", name="app_walk-tool"),
               alive=s.client_alive)
    s.quit_from_tray()


def hand_over(s, *link):
    """A second start (with `link`, or none): it hands over to the running client and ends at
    once with 0."""
    second = subprocess.run(s.client_argv(*link), env=s.env, capture_output=True, timeout=60)
    if second.returncode != 0:
        raise RoadFailed("the second start ended with %d instead of handing over: %s"
                         % (second.returncode, second.stderr.decode(errors="replace")))


def server_options(s):
    """The server sheet's rows that the list built (those in view and a few beyond)."""
    rows = []
    for index in range(64):
        rows += s.find(name="serverOption_%d" % index, under="serverSheetList")
    return rows


def total_traffic(s):
    """The total traffic figure: the rail's statistics from 840 pixels, the home page's footer
    below."""
    for row in ("compactTotal", "footerTotal"):
        texts_shown = [item["text"] for item in s.find(under=row) if item.get("text")]
        if texts_shown:
            return texts_shown[0]
    return None


def open_server_sheet(s):
    s.click("the server selector", name="serverSelector")
    wait_until("the server sheet open", lambda: s.find(name="serverSheet")
               and s.property("opened", name="serverSheet"), alive=s.client_alive)


def server_sheet_edge(s):
    """At the window's default size (868 x 668) the sheet's rows run on under the window's bottom
    edge: a click of the X server on the lowest pixels of what shows of the row there chooses its
    server; with the list scrolled to its end, so does one on the last row's lowest pixels."""
    s.through_boot_gate_to_home()
    window = wait_until("the client's window", lambda: client_window(s), alive=s.client_alive)
    left, top, width, height = wait_until("the window's area", lambda: window_area(s, window),
                                          alive=s.client_alive)
    if (width, height) != (868, 668):
        raise RoadFailed("the window is not at its default size: %d x %d" % (width, height))
    for to_end in (False, True):
        open_server_sheet(s)
        rows = wait_until("the server sheet's rows", lambda: server_options(s), alive=s.client_alive)
        if to_end:
            last = max(rows, key=lambda row: int(row["objectName"].split("_")[1]))
            s.ask("reveal", query={"name": last["objectName"], "all": True})
            wait_until("the list at its end", lambda: any(
                row["objectName"] == last["objectName"] and row["y"] + row["height"] <= height + 0.5
                for row in server_options(s)), alive=s.client_alive)
            rows = server_options(s)
        row = max(rows, key=lambda row: row["y"])
        if row["y"] + row["height"] < height - 1 and not to_end:
            raise RoadFailed("no row runs under the window's edge: %s" % rows)
        x = left + int(row["x"] + row["width"] / 2)
        y = top + min(int(row["y"] + row["height"]), height) - 3
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=s.env, check=True)
        s.wait_gone("the server sheet to close", name="serverSheet")
        wait_until("%s chosen" % row["accessibleName"],
                   lambda: s.accessible_name(name="serverSelector") == row["accessibleName"],
                   alive=s.client_alive)
    s.quit_from_tray()


def through_mixed_port(url):
    """One request through the engine's mixed port (as an HTTP proxy); its status or None."""
    result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                             "-x", "http://127.0.0.1:%d" % MIXED_PORT, url],
                            capture_output=True, text=True)
    return result.stdout.strip() or None


def request_reaches(s, what, log, text):
    """A request through the mixed port answers, and `text` shows in the server's `log`."""
    wait_until("a request through the mixed port", lambda: through_mixed_port(PAGE) == "204",
               alive=s.client_alive)
    wait_until("the request in %s" % what, lambda: text in (s.proxies_dir / log).read_text())


def expect_desktop_proxy(s, what, values):
    now = s.desktop_proxy()
    if now != values:
        raise RoadFailed("the desktop proxy %s: %s, not %s" % (what, now, values))


def mixed_port_accepts():
    return accepts(MIXED_PORT)


def choose_service_mode(s, mode):
    """Chooses a service mode ("proxy", "systemProxy", "tun") in the home page's quick settings."""
    s.click("the quick settings button", name="quickSettingsButton")
    s.click("the %s segment" % mode, name="serviceMode_" + mode)
    wait_until("the %s segment checked" % mode,
               lambda: s.property("checked", name="serviceMode_" + mode), alive=s.client_alive)
    s.key("Escape")
    s.wait_gone("the quick settings to close", name="quickSettingsModal")


def select_server(s, country):
    open_server_sheet(s)
    rows = wait_until("the server sheet's rows", lambda: server_options(s), alive=s.client_alive)
    matches = [row for row in rows if country in row["accessibleName"]]
    if not matches:
        raise RoadFailed("no %s server in the sheet: %s" % (country, rows))
    s.click("the %s server" % country, name=matches[0]["objectName"])
    s.wait_gone("the server sheet to close", name="serverSheet")


def tap_connection_button(s, expected):
    s.click("the connection button", name="home_connection_button")
    wait_until("the state %r" % EN(expected),
               lambda: s.accessible_name(name="home_connection_button") == EN(expected), 120,
               alive=s.client_alive)


def connect_to(s, country):
    """Connects from the home page to the sample server of `country`: Netherlands is VLESS over
    TLS on v2ray, Japan (premium users only) shadowsocks on ss-server, both on 127.0.0.1."""
    select_server(s, country)
    tap_connection_button(s, "connection.connected")


def sign_in_and_connect(s):
    """The free user signs in, sees the free servers and no premium one, connects through the real engine
    to a loopback proxy server, sends a request through it, sees the traffic and disconnects."""
    s.through_boot_gate_to_home()
    s.sign_in(FREE_USER, s.password)
    s.wait_for("the profile after signing in", name="profilePage")
    s.go_to(0)

    # The list builds only the rows in view: walk it down with the keyboard until no new row
    # comes. The free user's sheet holds the four free sample servers; the premium one (Tokyo) is
    # the backend's to withhold, and no row carries the premium mark.
    open_server_sheet(s)
    seen = {}
    while True:
        rows = wait_until("the server sheet's rows", lambda: server_options(s), alive=s.client_alive)
        before = len(seen)
        seen.update((row["accessibleName"], row) for row in rows)
        if len(seen) == before:
            break
        for _ in rows:
            s.key("Down")
    names = sorted(seen)
    free = [name for name in names if any(city in name for city in FREE_CITIES)]
    if len(free) != len(FREE_CITIES) or any("Tokyo" in name for name in names):
        raise RoadFailed("the free user's sheet does not hold just the free servers: %s" % names)
    if any(row.get("accessibleDescription") == "PREMIUM" for row in seen.values()):
        raise RoadFailed("a premium-marked row in the free user's sheet: %s" % names)
    s.key("Escape")
    s.wait_gone("the server sheet to close", name="serverSheet")

    connect_to(s, "Netherlands")

    before = wait_until("the traffic figures", lambda: total_traffic(s), alive=s.client_alive)
    wait_until("a request through the mixed port", lambda: through_mixed_port(PAGE) == "204",
                        DEFAULT_WAIT, alive=s.client_alive)
    access_log = s.proxies_dir / "access.log"
    wait_until("the request in the proxy server's log",
               lambda: "127.0.0.1:18080" in access_log.read_text() and "server-101" in access_log.read_text(),
               DEFAULT_WAIT)
    wait_until("the traffic figures to move", lambda: total_traffic(s) not in (None, before),
               alive=s.client_alive)

    tap_connection_button(s, "connection.tapToConnect")
    if through_mixed_port(PAGE) == "204":
        raise RoadFailed("the mixed port still answers after disconnecting")
    s.quit_from_tray()


def engine_working_files(s):
    """The engine's working files (server credentials in the clear) in the private temporary folder."""
    folder = s.out / "runtime" / "velmorinvpn"
    return sorted(p.name for p in folder.glob("temp_config*.json"))


def sigterm_connected(s):
    """SIGTERM (a session's end, `kill`) while connected takes the quit road: the engine stops, the
    desktop proxy is given back and the working files go; a start after a run that was killed outright
    removes the working files it left."""
    s.through_boot_gate_to_home()
    s.sign_in(FREE_USER, s.password)
    s.wait_for("the profile after signing in", name="profilePage")
    s.go_to(0)
    before = s.desktop_proxy()
    connect_to(s, "Netherlands")
    wait_until("the desktop proxy pointed at the mixed port",
               lambda: s.desktop_proxy()["ProxyType"] == "1", alive=s.client_alive)
    if not engine_working_files(s):
        raise RoadFailed("no working files while connected")
    s.terminate_client()
    s.wait_clean_exit("SIGTERM")
    expect_desktop_proxy(s, "after SIGTERM", before)
    if engine_working_files(s):
        raise RoadFailed("working files left after SIGTERM: %s" % engine_working_files(s))
    if through_mixed_port(PAGE) == "204":
        raise RoadFailed("the mixed port still answers after SIGTERM")

    # A run killed outright leaves its working files; the next start removes them.
    folder = s.out / "runtime" / "velmorinvpn"
    for name in ("temp_config.json", "temp_config_full.json"):
        (folder / name).write_text('{"outbounds":[]}')
    s.start_client()
    wait_until("the working files a killed run left removed", lambda: not engine_working_files(s),
               alive=s.client_alive)
    s.quit_from_tray()


def session_end_system_proxy(s):
    """Under Wine: the Windows session ends (`wineboot --end-session`: WM_QUERYENDSESSION and
    WM_ENDSESSION to the client's windows) while connected in the System Proxy mode: the client
    gives Internet Settings back as they were before the connect, removes the engine's working
    files and ends."""
    users = USERS_PROXY[True]
    s.set_desktop_proxy(users)
    expect_desktop_proxy(s, "as the user set it", users)
    s.first_start_signed_in(FREE_USER)
    choose_service_mode(s, "systemProxy")
    connect_to(s, "Netherlands")
    expect_desktop_proxy(s, "while connected", s.desktop_proxy_for("127.0.0.1", MIXED_PORT, users))
    temp = [p for p in s.wine_user.glob("**/Temp/velmorinvpn") if p.is_dir()]
    working = lambda: sorted(str(f) for t in temp for f in t.glob("temp_config*.json"))
    if not working():
        raise RoadFailed("no working files while connected (looked in %s)" % temp)
    s.run_in_wine("ending the Wine session", "wineboot", "--end-session")
    # The system ends a program once it has answered the session's end (Wine as Windows does), so
    # the client's exit code says nothing: what it did before its answer is what counts.
    s.wait_ended("the session's end")
    expect_desktop_proxy(s, "after the session's end", users)
    if working():
        raise RoadFailed("working files left after the session's end: %s" % working())


def gsettings(s, *argv):
    return subprocess.run(["gsettings"] + list(argv), env=s.env, capture_output=True, text=True,
                          check=True).stdout.strip()


def expect_stores_as_before(s, what, before):
    """The desktop's own stores byte for byte as before the connect (Linux: `dconf dump /` and
    kioslaverc)."""
    if s.wine:
        return
    now = s.desktop_stores()
    if now != before:
        raise RoadFailed("the desktop's stores %s: %r, not %r" % (what, now, before))


def system_proxy(s):
    """The System Proxy mode chosen in the quick settings: connected, the desktop's proxy setting
    points at the mixed port and a request through it reaches the server; a disconnect gives the
    user's own setting back, on Linux byte for byte in GSettings and kioslaverc by the time the
    button says "Tap To Connect". Connected again, Quit from the tray ends the client, the engine
    with it, and gives the setting back too."""
    users = USERS_PROXY[s.wine]
    s.set_desktop_proxy(users)
    expect_desktop_proxy(s, "as the user set it", users)
    if not s.wine:
        # A GNOME user's own HTTP proxy, switched off; HTTPS and SOCKS never set.
        gsettings(s, "set", "org.gnome.system.proxy.http", "host", "10.9.8.7")
        gsettings(s, "set", "org.gnome.system.proxy.http", "port", "3128")
        gsettings(s, "set", "org.gnome.system.proxy", "ignore-hosts", "['before.test']")
    before = None if s.wine else s.desktop_stores()
    s.first_start_signed_in(FREE_USER)
    choose_service_mode(s, "systemProxy")
    connect_to(s, "Netherlands")
    # Connected only once the setting points at the engine.
    pointed = s.desktop_proxy_for("127.0.0.1", MIXED_PORT, users)
    expect_desktop_proxy(s, "while connected", pointed)
    if not s.wine:
        gnome = (gsettings(s, "get", "org.gnome.system.proxy", "mode"),
                 gsettings(s, "get", "org.gnome.system.proxy.socks", "port"))
        if gnome != ("'manual'", str(MIXED_PORT)):
            raise RoadFailed("GSettings while connected: %s" % (gnome,))
    s.screenshot("system-proxy-connected")
    request_reaches(s, "v2ray's access log", "access.log", "127.0.0.1:18080")

    tap_connection_button(s, "connection.tapToConnect")
    expect_desktop_proxy(s, "when the button says disconnected", users)
    expect_stores_as_before(s, "when the button says disconnected", before)
    wait_until("the mixed port closed", lambda: not mixed_port_accepts(), alive=s.client_alive)

    tap_connection_button(s, "connection.connected")
    expect_desktop_proxy(s, "while connected again", pointed)
    s.quit_from_tray()
    if mixed_port_accepts():
        raise RoadFailed("the mixed port still accepts after Quit")
    expect_desktop_proxy(s, "after Quit", users)
    expect_stores_as_before(s, "after Quit", before)


def local_proxy_ss_server(s):
    """The Local Proxy mode chosen in the quick settings: the premium user connects to the
    shadowsocks server on ss-server, a request through the mixed port reaches it, and the
    desktop's proxy setting stays untouched."""
    s.first_start_signed_in(PREMIUM_USER)
    users = s.desktop_proxy()
    choose_service_mode(s, "proxy")
    connect_to(s, "Japan")
    request_reaches(s, "ss-server's log", "ss-server-7.log", "connect to 127.0.0.1:18080")
    expect_desktop_proxy(s, "in the Local Proxy mode", users)
    tap_connection_button(s, "connection.tapToConnect")
    wait_until("the mixed port closed", lambda: not mixed_port_accepts(), alive=s.client_alive)
    s.quit_from_tray()


def vpn_without_wintun(s):
    """The VPN mode where no Wintun driver is: the connect is refused, the dialog shows the
    engine's reason and how to add the driver, and the client stays disconnected."""
    s.first_start_signed_in(FREE_USER)
    choose_service_mode(s, "tun")
    select_server(s, "Netherlands")
    s.click("the connection button", name="home_connection_button")
    s.wait_for("the refusal's title", name="dialogTitle",
               text=EN("failure.connectivity.unexpected"))
    s.wait_text("the refusal's reason and how to add the driver",
                lambda text: text.startswith("the VPN mode needs the Wintun driver")
                and text.endswith(ADD_WINTUN), name="dialogMessage")
    s.screenshot("vpn-refused")
    wait_until("the disconnected state", lambda: s.accessible_name(name="home_connection_button")
               == EN("connection.tapToConnect"), alive=s.client_alive)
    if mixed_port_accepts():
        raise RoadFailed("the mixed port accepts after the refusal")
    s.click("the dialog's OK", name="okButton")
    s.wait_gone("the refusal's dialog", name="dialogMessage")
    s.quit_from_tray()


def echo_through_adapter(port, data):
    """Sends `data` from the stand-in adapter's address to the echo server on the far address (so
    into the adapter, as a Windows program's traffic would enter it) and answers what came back."""
    with socket.socket() as conn:
        conn.settimeout(DEFAULT_WAIT)
        conn.bind((ADAPTER_ADDRESS, 0))
        conn.connect((FAR_ADDRESS, port))
        writer = threading.Thread(target=lambda: (conn.sendall(data), conn.shutdown(socket.SHUT_WR)))
        writer.start()
        back = bytearray()
        while len(back) < len(data):
            part = conn.recv(65536)
            if not part:
                break
            back += part
        writer.join()
        return bytes(back)


def echo_server():
    """An echo server on the far address: each connection gets back what it sends. Answers its
    port."""
    server = socket.create_server((FAR_ADDRESS, 0))

    def serve(conn):
        with conn:
            while part := conn.recv(65536):
                conn.sendall(part)

    def accept():
        while True:
            threading.Thread(target=serve, args=(server.accept()[0],), daemon=True).start()
    threading.Thread(target=accept, daemon=True).start()
    return server.getsockname()[1]


def vpn_connect(s):
    """Under Wine with the tests' stand-in Wintun driver: the VPN mode chosen in the quick
    settings, connected through the VLESS server (v2ray); the adapter exists with its address, DNS
    server and the routes that send everything into it; 1 MiB sent into the adapter reaches an
    echo server through v2ray and comes back whole, and the traffic figure counts it. A disconnect
    removes the adapter, its address, routes and DNS servers."""
    s.first_start_signed_in(FREE_USER)
    choose_service_mode(s, "tun")
    connect_to(s, "Netherlands")
    adapters = s.standin_adapters()
    if len(adapters) != 1 or adapters[0].split()[1] != "velmorin-tun":
        raise RoadFailed("not the one adapter velmorin-tun while connected: %s" % adapters)
    luid = adapters[0].split()[3]
    settings = s.standin_settings()
    for line in ("address %s %s/28" % (luid, ADAPTER_ADDRESS), "dns %s ipv4 %s" % (luid, ADAPTER_DNS),
                 "route %s 0.0.0.0/1 on-link" % luid, "route %s 128.0.0.0/1 on-link" % luid):
        if line not in settings:
            raise RoadFailed("no %r among the adapter's settings: %s" % (line, settings))

    port = echo_server()
    payload = random.Random(7).randbytes(1 << 20)
    if echo_through_adapter(port, payload) != payload:
        raise RoadFailed("1 MiB sent into the adapter did not come back whole")
    destination = "%s:%d" % (FAR_ADDRESS, port)
    wait_until("the echo's connection in v2ray's access log",
               lambda: any(destination in line and "server-101" in line
                           for line in (s.proxies_dir / "access.log").read_text().splitlines()))
    wait_until("the traffic figure to count the echo's MiB",
               lambda: (total_traffic(s) or "").endswith("MiB"), alive=s.client_alive)
    s.screenshot("vpn-connected")

    tap_connection_button(s, "connection.tapToConnect")
    wait_until("the adapter removed", lambda: not s.standin_adapters(), alive=s.client_alive)
    wait_until("its address, routes and DNS servers removed", lambda: not s.standin_settings(),
               alive=s.client_alive)
    s.quit_from_tray()


def wrong_passwords(s):
    """A wrong password is refused with its message; signed in, a wrong current password on the
    profile page is refused too, and the user stays signed in."""
    s.through_boot_gate_to_home()
    s.sign_in(FREE_USER, "not-the-password")
    s.wait_for("the wrong password's message", text=EN("auth.login.invalidCredentials"))
    if s.find(name="profilePage"):
        raise RoadFailed("signed in with a wrong password")

    s.fill(s.password, name="passwordField")
    s.click("the sign-in button", name="loginButton")
    s.wait_for("the profile after signing in", name="profilePage")

    s.click("the change-password tile", name="changePasswordTile")
    s.type("wrong-current-password", name="currentPasswordField")
    s.type("a-new-password-2026", name="newPasswordField")
    s.click("the change-password confirmation", name="changePasswordConfirm")
    s.wait_for("the wrong current password's message", text=EN("errors.invalidCredentials"))
    # Still signed in: the dialog can be left, the profile stays and the rail reads Profile.
    s.click("the dialog's Cancel", name="changePasswordCancel")
    s.wait_gone("the change-password dialog", name="changePasswordConfirm")
    s.wait_for("the profile page", name="profilePage")
    s.wait_for("the rail's Profile", name="railDestination_1", text=EN("account.pageTitle"))
    s.quit_from_tray()


def stage_label(n, stage):
    return "Stage %d: %s" % (n, EN("bootstrap.stages." + stage))


def faulted_first_stage(s):
    """The first connection stage's three addresses faulted: the boot gate shows that stage
    failed and the second succeeding, then goes on to the intro."""
    seen = set()

    def rows_until_intro():
        seen.update(item["accessibleName"] for item in s.find(under="rowList", all=True)
                    if "StepTile" in item["className"])
        return s.find(name="introStartButton")
    wait_until("the intro after the stages", rows_until_intro, 180, alive=s.client_alive)
    expected = {stage_label(1, "direct") + ": " + EN("bootstrap.screen.statusError"),
                stage_label(2, "backup") + ": ok"}
    if not expected <= seen:
        raise RoadFailed("the boot gate's stage rows were %s, not %s" % (sorted(seen), sorted(expected)))
    if any(name.startswith(stage_label(3, "alternative") + ": ok") for name in seen):
        raise RoadFailed("the third stage ran although the second succeeded: %s" % sorted(seen))
    s.through_boot_gate_to_home()
    s.quit_from_tray()


def first_stage_faults(spec):
    return tuple(arg for n in (1, 2, 3) for arg in ("--fault", "127.0.0.%d:18443=%s" % (n, spec)))


def arabic(s):
    """Arabic chosen on the intro: the shell mirrored (the rail on the right) and the settings page
    in Arabic."""
    ar = texts("ar")
    s.wait_for("the intro", 180, name="introStartButton")
    s.click("the language tile", name="localePrefTile")
    s.click("Arabic in the language list", name="locale_ar")
    s.wait_gone("the language list to close", name="localePickerDialog")
    s.wait_for("the intro in Arabic", name="localeTileTitle", text=ar("settings.general.locale"))
    s.through_boot_gate_to_home()
    rail = s.wait_for("the rail", name="navigationRail")
    if rail["x"] < rail["windowWidth"] / 2:
        raise RoadFailed("the rail is on the left in Arabic: %s" % rail)
    s.wait_for("the rail's Home in Arabic", name="railDestination_0", text=ar("home.pageTitle"))
    s.go_to(2)
    s.wait_for("the settings page", name="settingsOverviewPage")
    for key in ("settings.pageTitle", "settings.general.sectionTitle", "settings.general.locale"):
        s.wait_for("the settings page's %s in Arabic" % key, text=ar(key), under="settingsOverviewPage")
    if s.find(text=EN("settings.general.locale")):
        raise RoadFailed("English on the Arabic settings page")
    # Signed in, the sessions dialog in Arabic (its rows mirrored; looked at in the screenshot).
    s.sign_in(FREE_USER, s.password)
    s.wait_for("the profile after signing in", name="profilePage")
    open_sessions(s)
    s.screenshot("sessions-ar")
    s.key("Escape")
    s.wait_gone("the sessions dialog to close", name="sessionsBar")
    s.quit_from_tray("ar")


def open_sessions(s):
    """From the profile page, the sessions dialog with its list read."""
    s.click("the sessions tile", name="sessionsTile")
    s.wait_for("the sessions dialog's list", name="sessionsBar")
    wait_until("the sessions listed", lambda: not s.find(name="sessionsLoading"), alive=s.client_alive)


def version_string(executable, key):
    """A text of a Windows executable's version information ("InternalName", "ProductVersion"):
    UTF-16 key and value, each ended by a zero, the value after padding zeros."""
    data = Path(executable).read_bytes()
    start = data.rfind("VS_VERSION_INFO".encode("utf-16-le"))
    text = data[start:start + 4096].decode("utf-16-le", errors="replace") if start >= 0 else ""
    match = re.search(key + r"\x00+([^\x00]+)", text)
    if not match:
        raise RoadFailed("no %s in the version information of %s" % (key, executable))
    return match.group(1)


def heard_clients(s):
    """The (Origin, User-Agent) pairs the development backend heard, as it prints them."""
    return re.findall(r'^Client: Origin "([^"]*)" User-Agent "([^"]*)"$', s.log("peers"),
                      re.MULTILINE)


def sessions_this_device(s):
    """The backend hears this system's Origin and user agent from the client, and no other: under
    Wine "appwrite-windows://" + the package name and package "/" version " (Windows NT; " + the
    computer name ")", the name and version of the executable's version information, the computer
    name as Wine gives it; on Linux "appwrite-linux://" and " (Linux; " + the host name ")". Signed
    in, the sessions dialog's row of this device is titled with that name and carries the system's
    glyph: the Windows desktop under Wine, the generic devices on Linux (sessions-this-device.png)."""
    s.through_boot_gate_to_home()
    s.sign_in(FREE_USER, s.password)
    s.wait_for("the profile after signing in", name="profilePage")
    heard = wait_until("the client heard by the backend", lambda: heard_clients(s))
    if s.wine:
        package = version_string(s.client_path, "InternalName")
        version = version_string(s.client_path, "ProductVersion").split("+")[0]
        computer = s.run_in_wine("reading the computer name", "cmd", "/c",
                                 "echo %COMPUTERNAME%").strip()
        expected = ("appwrite-windows://" + package,
                    "%s/%s (Windows NT; %s)" % (package, version, computer))
        glyph = "account/desktop"
    else:
        # The package name and version are the ones the user agent itself gives.
        package, _, version = heard[0][1].partition(" ")[0].partition("/")
        computer = socket.gethostname()
        expected = ("appwrite-linux://" + package, "%s/%s (Linux; %s)" % (package, version, computer))
        glyph = "account/devices"
    if not computer or heard != [expected]:
        raise RoadFailed("the backend heard %s, not just %s" % (heard, [expected]))

    open_sessions(s)
    # The free user's four sample sessions of other devices and this one: the limit, a red bar.
    s.wait_text("the session count", "5/5", name="sessionsBadge")
    s.wait_at_rest("this device's glyph", name="thisDeviceGlyph")
    shown = s.property("glyph", name="thisDeviceGlyph")
    if shown != glyph:
        raise RoadFailed("this device's glyph is %r, not %r" % (shown, glyph))
    s.wait_for("this device's row under its name",
               name="%s, %s" % (computer, EN("account.thisDevice")))
    wait_seen(s, "the sessions dialog on the screen", (255, 82, 82), name="sessionsBar")
    s.screenshot("sessions-this-device")
    s.key("Escape")
    s.wait_gone("the sessions dialog to close", name="sessionsBar")
    s.quit_from_tray()


def message_texts(s):
    """The chat's messages shown, top to bottom."""
    items = sorted(s.find(name="messageText", under="messageList"), key=lambda item: item["y"])
    return [item.get("text", "") for item in items]


def send_chat_message(s, text):
    s.type(text, name="messageInput")
    s.click("the send button", name="sendButton")
    wait_until("the message %r in the chat" % text, lambda: text in message_texts(s),
               alive=s.client_alive)


def support_chat(s):
    """The support chat: a message sent, the local agent's reply shown; a reply that comes while
    the chat is closed raises the unread badge; reopened, the messages keep their order."""
    s.through_boot_gate_to_home()
    s.click("the support chat button", name="supportChatButton")
    s.wait_for("the support chat", name="supportChatPage")
    first, second = "Hello from the first message \U0001F600\U0001F44D\U0001F3FD", "And a second one"
    reply = "Thanks for writing! You said: "
    send_chat_message(s, first)
    wait_until("the agent's reply", lambda: reply + first in message_texts(s), alive=s.client_alive)
    # The emoji in colour (looked at in the screenshot; the view test checks their font).
    s.screenshot("support-chat")

    send_chat_message(s, second)
    s.click("the chat's close button", name="closeButton")
    s.wait_for("the home page", name="homePage")
    # The counter asks the help desk once a minute: the badge comes with the next look after the
    # agent's reply.
    s.wait_for("the unread badge", 180, name="unreadBadge")
    s.wait_text("one unread message", "1", name="unreadCount")

    s.click("the support chat button", name="supportChatButton")
    expected = [first, reply + first, second, reply + second]
    wait_until("the messages in order", lambda: [text for text in message_texts(s) if text in expected]
               == expected, alive=s.client_alive)
    s.click("the chat's close button", name="closeButton")
    s.wait_gone("the unread badge", name="unreadBadge")
    s.quit_from_tray()


def support_chat_hindi(s):
    """The support chat in Hindi: a message of Devanagari and emoji, and its emoji alone, sent and
    shown (the emoji in colour beside the Devanagari: looked at in the screenshot)."""
    s.wait_for("the intro", 180, name="introStartButton")
    s.click("the language tile", name="localePrefTile")
    s.click("Hindi in the language list", name="locale_hi")
    s.wait_gone("the language list to close", name="localePickerDialog")
    s.wait_for("the intro in Hindi", name="localeTileTitle", text=texts("hi")("settings.general.locale"))
    s.through_boot_gate_to_home()
    s.click("the support chat button", name="supportChatButton")
    s.wait_for("the support chat", name="supportChatPage")
    send_chat_message(s, "\u0928\u092e\u0938\u094d\u0924\u0947 \U0001F600\U0001F44D\U0001F3FD \u2764\uFE0F")
    send_chat_message(s, "\U0001F600\U0001F1EE\U0001F1F3")
    s.screenshot("support-chat-hi")
    s.click("the chat's close button", name="closeButton")
    s.wait_for("the home page", name="homePage")
    s.quit_from_tray("hi")


# Where the setup program installs the client under Wine (the user's %LOCALAPPDATA%\Programs).
INSTALLED_CLIENT = "AppData/Local/Programs/VelmorinVPN/velmorinvpn.exe"


def update(s):
    """A release announced by the development update host: offered, downloaded, its signatures
    verified and the installer run ("/SILENT /START" under Wine), after which the client ends by
    itself. Under Wine the host serves the next release's signed setup program: it installs for
    the user and starts the new version, whose about page shows the announced version."""
    # The offer comes as soon as the start-up steps end, over the intro.
    s.wait_for("the new version's offer", 180, name="newVersionLine", contains=s.release_name)
    if s.wine:
        s.wait_at_rest("the dialog open", name="updateButton")
        s.screenshot("offer")
    s.click("the update button", name="updateButton")
    s.wait_log("the verified installer run", "Installation complete. Exiting current process...", 180)
    s.wait_clean_exit("installing the update")
    if "Installer failed" in s.log("client") or "signature is not valid" in s.log("client"):
        raise RoadFailed("the installer was refused or failed")
    if not s.wine:
        return
    if not (s.wine_user / INSTALLED_CLIENT).is_file():
        raise RoadFailed("nothing installed at %s" % INSTALLED_CLIENT)
    s.follow_successor("/programs/velmorinvpn/velmorinvpn.exe")
    s.through_boot_gate_to_home()
    s.go_to(4)
    s.wait_text("the new version on the about page", lambda text: s.release_name in text,
                name="versionLabel")


def update_refused(s):
    """An installer that fails its check (under Wine: a setup program whose code signature is
    broken; on Linux: one that does not match its signature) is deleted and never runs; the user
    sees the snack bar over the dialog, which returns to its offer, and the update page opens in
    the browser."""
    refusal = ("the installer's code signature is not valid (0x80096010)" if s.wine
               else "the installer's signature is not valid")
    s.wait_for("the new version's offer", 180, name="newVersionLine", contains=s.release_name)
    s.click("the update button", name="updateButton")
    s.wait_for("the snack bar", 180, name=EN("appUpdate.installerRefused"))
    # The refused installer is gone: the dialog offers the download again.
    s.wait_at_rest("the dialog's offer again", name="updateButton")
    s.wait_text("the download offered again", EN("appUpdate.updateNowBtnTxt"), name="updateButton")
    if s.wine:
        # The error snack bar's red (ToastView.qml) on the screen.
        wait_seen(s, "the snack bar on the screen", (198, 40, 40),
                  name=EN("appUpdate.installerRefused"))
        s.screenshot("refused")
    s.wait_log("the refusal in the log", "Failed elegant Windows update")
    log = s.log("client")
    if refusal not in log:
        raise RoadFailed("no %r in the client's log" % refusal)
    page = "http://127.0.0.1:18080/updates/"
    wait_until("the update page in the browser",
               lambda: any(link.startswith(page) for link in s.opened_links()), alive=s.client_alive)
    if "Installation complete" in log or "Installer failed" in log:
        raise RoadFailed("the refused installer ran")
    if s.wine and (s.wine_user / INSTALLED_CLIENT).exists():
        raise RoadFailed("the refused setup program installed the client")


ROADS = {
    "first-start": (first_start, {}),
    "wrong-passwords": (wrong_passwords, {}),
    "program-picker": (program_picker, {}),
    # The first stage's answers come late: the boot gate stays up while a link comes.
    "links-at-start": (links_at_start, {"peers_args": first_stage_faults("delay:20000"),
                                        "preferences": {"intro_completed": True}}),
    # The agent answers well after the chat is closed, even on a loaded machine.
    "support-chat": (support_chat, {"peers_args": ("--agent-delay", "8000")}),
    "support-chat-hindi": (support_chat_hindi, {}),
    "server-sheet-edge": (server_sheet_edge, {}),
    "arabic": (arabic, {}),
    "sessions-this-device": (sessions_this_device, {}),
    # Under Wine the release is the one of the setup program that --setup names.
    "update": (update, {"release": DEV_RELEASE_NAME + ":" + DEV_RELEASE_CODE}),
    "update-refused": (update_refused, {"release": DEV_RELEASE_NAME + ":" + DEV_RELEASE_CODE,
                                        "tampered": True}),
    "fault-refuse": (faulted_first_stage, {"peers_args": first_stage_faults("refuse")}),
    # Longer than the account probe waits.
    "fault-delay": (faulted_first_stage, {"peers_args": first_stage_faults("delay:20000")}),
    "fault-badcert": (faulted_first_stage, {"peers_args": first_stage_faults("badcert")}),
    # The loopback proxy server is reached on 127.0.0.1: LAN addresses must not bypass it.
    "sign-in-connect": (sign_in_and_connect, {"proxies": True,
                                              "preferences": {"bypass-lan": False}}),
    "system-proxy": (system_proxy, {"proxies": True, "preferences": {"bypass-lan": False},
                                    "session_bus": True}),
    "local-proxy-ss-server": (local_proxy_ss_server, {"proxies": True,
                                                      "preferences": {"bypass-lan": False}}),
    "vpn-without-wintun": (vpn_without_wintun, {
        "linux_skip": "the refusal is the Windows engine's: Linux's TUN device needs no driver"}),
    "vpn-connect": (vpn_connect, {
        "proxies": True, "preferences": {"bypass-lan": False}, "standin_adapter": True,
        "linux_skip": "the stand-in Wintun driver is the Windows engine's, under Wine only"}),
    "session-end-system-proxy": (session_end_system_proxy, {
        "proxies": True, "preferences": {"bypass-lan": False},
        "linux_skip": "the Windows session's end; Linux's is SIGTERM (sigterm-connected)"}),
    "sigterm-connected": (sigterm_connected, {
        "proxies": True,
        "wine_skip": "a signal is no Windows session's end, and the desktop proxy is KDE's there"}),
}

if __name__ == "__main__":
    run(ROADS)
