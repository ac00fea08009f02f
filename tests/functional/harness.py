"""What every functional test shares: a virtual desktop, the development backend, the loopback
proxy servers and the client with a fresh home, driven through the test inspector by object and
accessible names.

A road is a function taking a `Session`; `run(road)` parses the command line (the client, the
development server, the output folder), sets up what the road asks for and tears everything down.
Every wait polls a condition with a generous bound and never sleeps a fixed time for state.

A client path ending in .exe is the Windows build's package (scripts/windows/build.sh): it runs
under Wine (scripts/windows/wine-run.sh) in a Wine prefix of the road's own, on the same virtual
screen and loopback, against the same Linux peers and proxy servers; the inspector listens on a
loopback port there, and a road that cannot run under Wine is skipped with its reason.
"""

import argparse
import json
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import time
import traceback
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "scripts" / "windows"))
import trust as windows_trust  # noqa: E402  (the Wine prefix's certificate store)
# Generous bounds: CI may run on two loaded cores.
DEFAULT_WAIT = 60
# Display numbers of the virtual screens: a range of their own, away from anyone's desktop.
# VELMORIN_FUNCTIONAL_DISPLAYS=FIRST-LAST moves them where a machine's runs share the range.
DISPLAYS = range(*(lambda first, last: (int(first), int(last) + 1))(
    *os.environ.get("VELMORIN_FUNCTIONAL_DISPLAYS", "150-159").split("-")))
# The current user's WinINet settings, and the keys of the proxy setting there; KDE's keys for the
# same on Linux.
INTERNET_SETTINGS = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"
INTERNET_SETTINGS_KEYS = ("ProxyEnable", "ProxyServer", "ProxyOverride")
KIOSLAVERC_KEYS = ("ProxyType", "httpProxy", "NoProxyFor")
# The exit code of a skipped road (ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# Under Wine, the address of the servers the stand-in adapter's traffic goes to (on a veth pair of
# the road's own network namespace).
FAR_ADDRESS = "10.77.0.2"
# Lines that mean a fault in the client's output, as the GUI smoke test checks them.
PROBLEMS = re.compile(r"\.qml:[0-9]+|QML |malloc\(\)|double free|AddressSanitizer|runtime error:")


class RoadFailed(Exception):
    pass


def texts(language="en"):
    """The client's own texts of a language (i18n/<language>.json) as a look-up by key."""
    return json.loads((ROOT / "i18n" / (language + ".json")).read_text()).__getitem__


def windows_path(path):
    """A host path as Wine's programs name it (drive Z: is the host's root)."""
    return "Z:" + str(path).replace("/", "\\")


def read_lines(path):
    """A text file's lines; none while the file is missing."""
    try:
        return path.read_text().splitlines()
    except FileNotFoundError:
        return []


def accepts(port):
    """Whether a TCP port on 127.0.0.1 takes a connection."""
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False


def wait_until(what, condition, seconds=DEFAULT_WAIT, alive=None):
    """Polls `condition()` until it returns a true value, which it returns; fails after `seconds`
    or as soon as `alive()` says the watched process ended."""
    start = time.monotonic()
    deadline = start + seconds
    while True:
        try:
            value = condition()
        except FileNotFoundError:  # a file the condition reads is not written yet
            value = None
        if value:
            waited = time.monotonic() - start
            if waited > 5:  # where a slow road spends its time
                print("waited %.1f s for %s" % (waited, what))
            return value
        if alive is not None and not alive():
            raise RoadFailed("the process watched ended while waiting for %s" % what)
        if time.monotonic() > deadline:
            raise RoadFailed("no %s after %d s" % (what, seconds))
        time.sleep(0.1)


class Inspector:
    """The client's end of the test inspector (src/devtools/inspector): one JSON line per request."""

    def __init__(self, path, token=None):
        """`path`: the local socket, or a loopback port (an int) whose connections first send
        `token`."""
        self.path = path
        self.token = token
        self.sock = None
        self.buffer = b""

    def connect(self, token=None):
        if isinstance(self.path, int):
            sock = socket.create_connection(("127.0.0.1", self.path), timeout=30)
        else:
            sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            sock.settimeout(30)
            sock.connect(self.path)
        self.sock = sock
        self.buffer = b""
        if self.token is not None:
            answer = self.exchange((token or self.token).encode())
            if not answer.get("ok"):
                raise OSError("the inspector refused the token: %s" % answer)

    def request(self, op, **fields):
        if self.sock is None:
            self.connect()
        fields["op"] = op
        return self.exchange(json.dumps(fields).encode())

    def exchange(self, line):
        self.sock.sendall(line + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise OSError("the inspector closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        if self.sock is not None:
            self.sock.close()
            self.sock = None


class AdoptedProcess:
    """A client the road did not start (the one an update's setup program starts), watched through
    /proc by its process id; its exit code is not known."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        try:
            state = Path("/proc/%d/stat" % self.pid).read_text().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, IndexError):
            return 0
        return None if state not in ("Z", "X") else 0


class Session:
    def __init__(self, args):
        self.client_path = args.client
        # The next release's setup program: only roads under Wine that announce a release name
        # one (the benchmarks that drive a session name none).
        self.setup_path = getattr(args, "setup", None)
        self.release_name = None
        self.wine = args.client.lower().endswith(".exe")
        # The client's build folder, whose paths its build settings hold (the development
        # authority, the update key), also when the road runs a copy of its package.
        self.client_build = Path(args.client).resolve().parents[1]
        # Under Wine: the engine built with the recording IP helper and the tests' stand-in
        # wintun.dll, for a road that lays out a package with them.
        self.recorded_engine = getattr(args, "recorded_engine", None)
        self.wintun_standin = getattr(args, "wintun_standin", None)
        self.peers_path = args.peers
        self.out = Path(args.out)
        self.procs = []
        self.client = None
        self.peers = None
        self.proxies_dir = None
        self.env = None
        self.inspector = None

    # --- set-up --------------------------------------------------------------------------------
    def prepare(self):
        shutil.rmtree(self.out, ignore_errors=True)
        home = self.out / "home"
        runtime = self.out / "runtime"
        home.mkdir(parents=True)
        runtime.mkdir(mode=0o700)
        env = dict(os.environ)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "VELMORIN_PREVIEW", "LANGUAGE",
                     "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_CACHE_HOME=str(home / ".cache"),
                   XDG_RUNTIME_DIR=str(runtime), QT_QPA_PLATFORM="xcb", QT_QUICK_BACKEND="software",
                   LANG="C.UTF-8")
        if self.wine:
            # Qt's Windows platform, drawn with OpenGL (Wine hands it to the host's GLX); the
            # client's messages on its standard error as on Linux, not the debugger's channel.
            for name in ("QT_QPA_PLATFORM", "QT_QUICK_BACKEND"):
                env.pop(name)
            env.update(VELMORIN_WINEPREFIX=str(self.out / "wineprefix"), VELMORIN_WINE_PACKAGE="1",
                       QSG_RHI_BACKEND="opengl", QT_FORCE_STDERR_LOGGING="1", WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
        self.env = env
        self.install_browser_stand_in()

    def install_browser_stand_in(self):
        """The desktop's opener (xdg-open; under Wine the one winebrowser calls) is a stand-in that
        records each link it is given in opened.txt: no road opens a real browser."""
        folder = self.out / "stand-ins"
        folder.mkdir()
        opener = folder / "xdg-open"
        opener.write_text('#!/bin/sh\nprintf \'%%s\\n\' "$*" >> \'%s\'\n' % (self.out / "opened.txt"))
        opener.chmod(0o755)
        self.env["PATH"] = "%s:%s" % (folder, self.env.get("PATH", os.defpath))

    def opened_links(self):
        try:
            return (self.out / "opened.txt").read_text().splitlines()
        except FileNotFoundError:
            return []

    def client_argv(self, *args):
        if self.wine:
            return ["bash", str(ROOT / "scripts/windows/wine-run.sh"), self.client_path, *args]
        return [self.client_path, *args]

    def run_in_wine(self, what, *argv):
        """Runs a Windows program in the road's Wine prefix and answers its output; fails the road
        when it fails."""
        result = subprocess.run(["bash", str(ROOT / "scripts/windows/wine-run.sh"), *argv],
                                env=self.env, capture_output=True, timeout=300)
        if result.returncode != 0:
            raise RoadFailed("%s failed: %s" % (what, result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def start_wine(self):
        """The road's Wine prefix, made before the client starts (a minute at most on a loaded
        machine), and its user's folders."""
        self.run_in_wine("making the Wine prefix", "cmd", "/c", "exit")
        # A crash ends the client at once, without the debugger's dialog that waits for a click
        # (the road then fails at once, with Wine's line about the fault in the client's log).
        self.run_in_wine("turning the crash dialog off", "reg", "add", r"HKCU\Software\Wine\WineDbg",
                         "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0", "/f")
        users = [p for p in (self.out / "wineprefix/drive_c/users").iterdir() if p.name != "Public"]
        if len(users) != 1:
            raise RoadFailed("not one user in the Wine prefix: %s" % users)
        self.wine_user = users[0]

    def app_data(self):
        """The client's own folder (QStandardPaths' AppDataLocation): the XDG data folder on Linux,
        the roaming application data (%APPDATA%) on Windows."""
        if self.wine:
            return self.wine_user / "AppData/Roaming/VelmorinVPN/VelmorinVPN"
        return Path(self.env["XDG_DATA_HOME"]) / "VelmorinVPN/VelmorinVPN"

    def spawn(self, name, argv, env=None, **kwargs):
        log = open(self.out / (name + ".log"), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, env=env or self.env,
                                start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def log(self, name):
        try:
            return (self.out / (name + ".log")).read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def start_desktop(self, displays=DISPLAYS):
        """Xvfb on a free display among `displays`, openbox and a tray host, as the desktop users
        have. A display that goes away while they start (a number another test took meanwhile) is
        given up for the next one."""
        for number in displays:
            if Path("/tmp/.X%d-lock" % number).exists():
                continue
            started = len(self.procs)
            try:
                self.start_display(number)
                return
            except RoadFailed as e:
                print("display :%d: %s; trying the next one" % (number, e), file=sys.stderr)
                for proc in self.procs[started:]:
                    if proc.poll() is None:
                        proc.terminate()
                        proc.wait()
                del self.procs[started:]
        raise RoadFailed("no display among %s could be used" % list(displays))

    def start_display(self, number):
        self.env["DISPLAY"] = ":%d" % number
        xvfb = self.spawn("xvfb-%d" % number, ["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp"])
        xvfb_alive = lambda: xvfb.poll() is None  # noqa: E731

        def answers(*argv):
            return subprocess.run(argv, env=self.env, capture_output=True).returncode == 0
        wait_until("the virtual screen", lambda: answers("xprop", "-root"), 30, alive=xvfb_alive)
        openbox = self.spawn("openbox-%d" % number, ["openbox", "--sm-disable"])
        wait_until("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
            text=True).stdout, 30, alive=lambda: xvfb_alive() and openbox.poll() is None)
        trayer = self.spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                       "request", "--height", "32", "--SetDockType", "true",
                                       "--transparent", "false", "--tint", "0x303030"])
        wait_until("the tray host", lambda: answers("xdotool", "search", "--class", "trayer"), 30,
                   alive=lambda: xvfb_alive() and trayer.poll() is None)

    def start_session_bus(self):
        """A session bus of the road's own whose only service is dconf, behind GSettings, keeping
        its settings in the road's home (no accessibility bus or portal to start)."""
        services = self.out / "bus-services"
        services.mkdir()
        shutil.copy("/usr/share/dbus-1/services/ca.desrt.dconf.service", services)
        config = self.out / "session-bus.conf"
        config.write_text(
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig><type>session</type><listen>unix:dir=%s</listen>"
            "<servicedir>%s</servicedir><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n" % (self.env["XDG_RUNTIME_DIR"], services))
        bus = subprocess.Popen(["dbus-daemon", "--config-file=%s" % config, "--nofork",
                                "--nopidfile", "--print-address=1"], stdout=subprocess.PIPE,
                               env=self.env, start_new_session=True)
        self.procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RoadFailed("the session bus printed no address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def desktop_stores(self):
        """The desktop's own stores of the proxy setting as they are: `dconf dump /` (GSettings'
        values the user set; with the road's session bus) and kioslaverc's bytes (None without the
        file)."""
        dump = None
        if "DBUS_SESSION_BUS_ADDRESS" in self.env:
            dump = subprocess.run(["dconf", "dump", "/"], env=self.env, capture_output=True,
                                  text=True, check=True).stdout
        rc = Path(self.env["XDG_CONFIG_HOME"]) / "kioslaverc"
        return dump, rc.read_bytes() if rc.exists() else None

    def start_peers(self, *extra, release=None, tampered=False):
        """The development backend on its loopback addresses (servers/). `release` ("name:code"):
        the update host announces it (under Wine: the release of the setup program --setup names,
        which it serves); `tampered`: the installer it serves does not match its signature (under
        Wine: the setup program's code signature is broken, the host's own signature covers it)."""
        env = dict(self.env)
        for name in ("VELMORIN_DEV_RELEASE", "VELMORIN_DEV_WINDOWS_SETUP",
                     "VELMORIN_DEV_TAMPERED_INSTALLER", "VELMORIN_DEV_UPDATE_KEY_DIR"):
            env.pop(name, None)
        if release and self.wine:
            # The Windows client trusts the update key of its own build folder.
            env["VELMORIN_DEV_UPDATE_KEY_DIR"] = str(self.client_build / "servers/update-key")
            setup = Path(self.setup_path)
            name, code = setup_release(setup)
            release = "%s:%s" % (name, code)
            if tampered:
                image = bytearray(setup.read_bytes())
                image[len(image) // 2] ^= 0x20
                setup = self.out / setup.name
                setup.write_bytes(image)
            env["VELMORIN_DEV_WINDOWS_SETUP"] = str(setup)
        elif tampered:
            env["VELMORIN_DEV_TAMPERED_INSTALLER"] = "1"
        if release:
            env["VELMORIN_DEV_RELEASE"] = release
            self.release_name = release.split(":")[0]
        self.password = "functional-%d" % os.getpid()
        self.peers = self.spawn("peers", [self.peers_path, "--password", self.password, *extra], env=env)
        try:
            wait_until("the development peers", lambda: "Development peers ready" in self.log("peers"),
                       60, alive=lambda: self.peers.poll() is None)
        except RoadFailed:
            # Most often their fixed loopback ports are taken (another run of the peers).
            raise RoadFailed("the development peers did not start:\n" + self.log("peers")[-2000:])
        if self.wine:
            # The Windows client reads the peers' authority from its own build's folder (the
            # profile's setting), as scripts/windows/run.sh lays it there.
            authority = Path(self.peers_path).resolve().parents[1] / "servers/dev-ca/ca.pem"
            client_copy = self.client_build / "servers/dev-ca/ca.pem"
            client_copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(authority, client_copy)

    def start_proxies(self):
        """The loopback proxy servers of the sample server list (scripts/dev-proxies.sh)."""
        self.proxies_dir = self.out / "proxies"
        env = dict(self.env, VELMORIN_DEV_PROXIES_DIR=str(self.proxies_dir))
        result = subprocess.run(["bash", str(ROOT / "scripts/dev-proxies.sh"), "start"], env=env,
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise RoadFailed("the proxy servers did not start: " + result.stderr)
        match = re.search(r"SSL_CERT_FILE=(\S+)", result.stdout)
        if match:
            self.env["SSL_CERT_FILE"] = match.group(1).strip("'")
        if self.wine:
            self.trust_in_wine(self.proxies_dir / "cert.pem")

    def trust_in_wine(self, pem):
        """Windows programs check certificates against the system's store, not SSL_CERT_FILE: the
        proxy servers' development certificate goes into the prefix user's root store."""
        result = windows_trust.trust(pem, env=self.env)
        if result.returncode != 0:
            raise RoadFailed("importing the development certificate failed: " + result.stderr)

    def start_standin_adapter(self):
        """Under Wine, in the road's own network namespace: the VPN mode's adapter is the tests'
        stand-in wintun.dll (tests/engine_windows/wintun_standin.c) beside a copy of the package
        (hard links) whose engine is the one built with the recording IP helper; its session is
        joined by tests/engine_windows/tun_bridge.py to a TUN device into which every packet from
        the adapter's address goes. The servers' far address FAR_ADDRESS is on a veth pair that
        carries the default route (the interface the engine's own connections are bound to).
        The stand-in records its adapters, the recording IP helper the addresses, routes and DNS
        servers set on them (`standin_adapters`, `standin_settings`)."""
        package = self.out / "vpn-package"
        shutil.copytree(Path(self.client_path).parent, package, copy_function=os.link)
        (package / "libcore.dll").unlink()
        shutil.copyfile(self.recorded_engine, package / "libcore.dll")
        shutil.copyfile(self.wintun_standin, package / "wintun.dll")
        self.client_path = str(package / Path(self.client_path).name)

        for command in ("ip link add far0 type veth peer name far1", "ip link set far0 up",
                        "ip link set far1 up", "ip addr add %s/24 dev far0" % FAR_ADDRESS,
                        "ip route add default dev far0"):
            subprocess.run(command.split(), check=True, capture_output=True)
        with socket.socket() as probe:  # a port free now; the bridge takes it a moment later
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        # The bridge's DNS server is not asked on this road: any port of the far address.
        bridge = self.spawn("bridge", [sys.executable, str(ROOT / "tests/engine_windows/tun_bridge.py"),
                                       str(port), FAR_ADDRESS, "53"])
        wait_until("the stand-in adapter's bridge", lambda: "ready" in self.log("bridge"), 60,
                   alive=lambda: bridge.poll() is None)
        self.env.update(VELMORIN_WINTUN_STANDIN_PORT=str(port),
                        VELMORIN_WINTUN_STANDIN_RECORD=windows_path(self.out / "adapters.txt"),
                        VELMORIN_IPHELPER_RECORD=windows_path(self.out / "iphelper.txt"),
                        # The package's wintun.dll, never a built-in one of Wine's.
                        WINEDLLOVERRIDES=self.env["WINEDLLOVERRIDES"] + ";wintun=n")

    def standin_adapters(self):
        """The stand-in driver's adapters: "adapter <name> <GUID> <LUID>" lines."""
        return read_lines(self.out / "adapters.txt")

    def standin_settings(self):
        """What the recording IP helper set and has not taken back: "address <LUID> <prefix>",
        "route <LUID> <prefix> <next hop>", "dns <LUID> <family> <server>" lines; an adapter's
        interface settings (MTU, metric) go with it and are left out."""
        return [line for line in read_lines(self.out / "iphelper.txt")
                if not line.startswith("interface ")]

    def write_preferences(self, values):
        folder = self.app_data()
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "preferences.json").write_text(json.dumps(dict({"preferences_version": 1}, **values)))

    def preferences(self):
        path = self.app_data() / "preferences.json"
        try:
            return json.loads(path.read_text())
        except (FileNotFoundError, ValueError):  # not written yet, or being written
            return {}

    def start_client(self, *args):
        if self.wine:
            self.start_client_under_wine(*args)
            return
        sock = self.out / "runtime" / "inspector.sock"
        sock.unlink(missing_ok=True)  # an earlier run's, on a second start
        env = dict(self.env, VELMORIN_INSPECTOR=str(sock))
        self.client = self.spawn("client", [self.client_path, *args], env=env)
        self.inspector = Inspector(str(sock))
        wait_until("the inspector", lambda: sock.exists(), 60, alive=self.client_alive)
        self.inspector.connect()

    def start_client_under_wine(self, *args):
        """The inspector on a loopback port with a token (the host cannot reach a named pipe)."""
        with socket.socket() as probe:  # a port free now; the client takes it a moment later
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        token = secrets.token_hex(32)
        env = dict(self.env, VELMORIN_INSPECTOR="tcp:127.0.0.1:%d" % port,
                   VELMORIN_INSPECTOR_TOKEN=token)
        self.client = self.spawn("client", self.client_argv(*args), env=env)
        self.inspector = Inspector(port, token)

        wait_until("the inspector", lambda: accepts(port), 120, alive=self.client_alive)
        # Any local user reaches the port: a connection without the token is closed unanswered.
        try:
            self.inspector.connect(token=secrets.token_hex(32))
            raise RoadFailed("the inspector answered a connection with a wrong token")
        except OSError:
            pass
        self.inspector.close()
        self.inspector.connect()

    # --- the desktop's proxy setting --------------------------------------------------------------
    def desktop_proxy(self):
        """The desktop's proxy setting that the System Proxy mode points at the mixed port, by
        key (None for a key without a value): under Wine the user's Internet Settings (ProxyEnable
        as a decimal number), on Linux KDE's kioslaverc (GSettings, on a road with a session bus
        of its own, is compared whole by `desktop_stores`)."""
        if self.wine:
            listing = self.run_in_wine("reading the Internet Settings", "reg", "query",
                                       INTERNET_SETTINGS)
            values = dict.fromkeys(INTERNET_SETTINGS_KEYS)
            for line in listing.splitlines():
                fields = line.split(None, 2)
                if len(fields) >= 2 and fields[0] in values:
                    data = fields[2].strip() if len(fields) == 3 else ""
                    values[fields[0]] = str(int(data, 16)) if fields[1] == "REG_DWORD" else data
            return values
        values = {}
        for key in KIOSLAVERC_KEYS:
            result = subprocess.run(["kreadconfig5", "--file", "kioslaverc", "--group",
                                     "Proxy Settings", "--key", key, "--default", "\x01"],
                                    env=self.env, capture_output=True, text=True)
            value = result.stdout.rstrip("\n")
            values[key] = None if value == "\x01" else value
        return values

    def set_desktop_proxy(self, values):
        """Writes the desktop's proxy setting (`values` by the keys of `desktop_proxy`), as the
        user's own before the client changes it."""
        for key, value in values.items():
            if self.wine:
                kind = "REG_DWORD" if key == "ProxyEnable" else "REG_SZ"
                self.run_in_wine("writing %s" % key, "reg", "add", INTERNET_SETTINGS, "/v", key,
                                 "/t", kind, "/d", value, "/f")
            else:
                subprocess.run(["kwriteconfig5", "--file", "kioslaverc", "--group",
                                "Proxy Settings", "--key", key, value], env=self.env, check=True)

    def desktop_proxy_for(self, host, port, users=None):
        """The setting's values while it points at `host`:`port`, with "bypass-lan" off (only
        the loopback bypasses it, and under Wine names without a dot where the user's own
        values `users` had "<local>")."""
        if self.wine:
            bypass = "localhost;127.*;[::1]"
            if "<local>" in (users or {}).get("ProxyOverride", "").lower().split(";"):
                bypass += ";<local>"
            return {"ProxyEnable": "1", "ProxyServer": "%s:%d" % (host, port),
                    "ProxyOverride": bypass}
        return {"ProxyType": "1", "httpProxy": "http://%s %d" % (host, port),
                "NoProxyFor": "localhost,127.0.0.0/8,::1"}

    def client_alive(self):
        return self.client is not None and self.client.poll() is None

    def follow_successor(self, executable):
        """Under Wine: the client that `executable` (a Windows path's tail, lower case) runs as, which
        another program started with this client's environment (so its inspector on the same port
        and token, taken once the port is free), becomes the client the road drives."""
        token = "VELMORIN_INSPECTOR_TOKEN=%s" % self.inspector.token

        def started():
            for entry in Path("/proc").iterdir():
                try:
                    if not entry.name.isdigit() or entry.name == str(self.client.pid):
                        continue
                    command = (entry / "cmdline").read_bytes().replace(b"\\", b"/").lower()
                    if (executable.encode() in command and
                            token.encode() in (entry / "environ").read_bytes().split(b"\0")):
                        return int(entry.name)
                except OSError:  # gone meanwhile, or not ours to read
                    continue
            return None
        self.inspector.close()
        self.client = AdoptedProcess(wait_until("the started client", started, 120))

        def answers():
            try:
                self.inspector.connect()
                return True
            except OSError:
                self.inspector.close()
                return False
        wait_until("the started client's inspector", answers, 120, alive=self.client_alive)

    def set_up(self, proxies=False, peers_args=(), release=None, tampered=False, preferences=None,
               client_args=(), session_bus=False, standin_adapter=False):
        self.prepare()
        self.start_desktop()
        if session_bus and not self.wine:
            self.start_session_bus()
        if self.wine:
            self.start_wine()
        self.start_peers(*peers_args, release=release, tampered=tampered)
        if proxies:
            self.start_proxies()
        if standin_adapter:
            self.start_standin_adapter()
        if preferences:
            self.write_preferences(preferences)
        self.start_client(*client_args)

    # --- driving the window ----------------------------------------------------------------------
    def ask(self, op, **fields):
        answer = self.inspector.request(op, **fields)
        if not answer.get("ok"):
            raise RoadFailed("%s %s: %s" % (op, fields, answer.get("error")))
        return answer

    def find(self, **query):
        return self.ask("find", query=query)["items"]

    def accessible_name(self, **query):
        """The accessible name of the first shown match; "" when none is shown."""
        items = self.find(**query)
        return items[0]["accessibleName"] if items else ""

    def wait_for(self, what=None, seconds=DEFAULT_WAIT, **query):
        """Waits until a control matching the query is shown; returns its description."""
        items = wait_until(what or "control %s" % query, lambda: self.find(**query), seconds,
                           alive=self.client_alive)
        return items[0]

    def wait_gone(self, what=None, seconds=DEFAULT_WAIT, **query):
        wait_until(what or "control %s to go" % query, lambda: not self.find(**query), seconds,
                   alive=self.client_alive)

    def wait_text(self, what, expected, seconds=DEFAULT_WAIT, **query):
        """Waits until the first shown match's text satisfies `expected` (a string or a test)."""
        test = expected if callable(expected) else (lambda text: text == expected)

        def check():
            items = self.find(**query)
            return items and test(items[0].get("text", "")) and items[0]
        return wait_until(what, check, seconds, alive=self.client_alive)

    def click(self, what=None, seconds=DEFAULT_WAIT, **query):
        """Waits until the control is shown, enabled and at rest (the same place in two looks in a
        row: pages slide in), then clicks its middle."""
        self.wait_at_rest(what, seconds, **query)
        self.ask("click", query=query)

    def wait_at_rest(self, what=None, seconds=DEFAULT_WAIT, **query):
        """Waits until the control is shown, enabled and at rest (the same place in two looks in a
        row: pages slide in, dialogs grow in)."""
        last = [None]

        def ready():
            items = [item for item in self.find(**query) if item.get("enabled")]
            if not items:
                last[0] = None
                # Built but out of view: scrolled to, as a user would.
                if self.find(**dict(query, all=True)):
                    self.inspector.request("reveal", query=dict(query, all=True))
                return False
            place = tuple(items[0][k] for k in ("x", "y", "width", "height"))
            settled = place == last[0]
            last[0] = place
            return settled
        wait_until(what or "enabled control %s" % query, ready, seconds, alive=self.client_alive)

    def type(self, text, **query):
        self.wait_for(**query)
        self.ask("type", query=query, text=text)

    def fill(self, text, **query):
        """Replaces the field's text: everything selected and deleted, then the text typed."""
        self.type("", **query)
        self.key("Ctrl+A")
        self.key("Backspace")
        self.type(text, **query)

    def key(self, key):
        self.ask("key", key=key)

    def property(self, prop, **query):
        return self.ask("property", query=query, property=prop)["value"]

    def mark(self, text):
        self.ask("log", text=text)

    def client_log_has(self, text):
        return text in self.log("client")

    def wait_log(self, what, text, seconds=DEFAULT_WAIT):
        wait_until(what, lambda: self.client_log_has(text), seconds, alive=self.client_alive)

    # --- the common stretch of road --------------------------------------------------------------
    def go_to(self, destination):
        """Chooses one of the shell's five destinations (0 Home, 1 Account, 2 Settings, 3 Logs,
        4 About) on the rail."""
        self.click("rail destination %d" % destination, name="railDestination_%d" % destination)

    def sign_in(self, email, password):
        self.go_to(1)
        self.fill(email, name="emailField")
        self.fill(password, name="passwordField")
        self.click("the sign-in button", name="loginButton")

    def through_boot_gate_to_home(self):
        """A first start with the backend up: the boot gate's steps, the intro's Start, the shell."""
        self.click("the intro's Start button", 180, name="introStartButton")
        wait_until("the intro marked done",
                   lambda: self.preferences().get("intro_completed") is True, DEFAULT_WAIT,
                   alive=self.client_alive)
        self.wait_for("the home page", name="homePage")

    def first_start_signed_in(self, email):
        """A first start with the backend up, signing in as `email`, back on the home page."""
        self.through_boot_gate_to_home()
        self.sign_in(email, self.password)
        self.wait_for("the profile after signing in", name="profilePage")
        self.go_to(0)
        self.wait_for("the home page", name="homePage")

    def quit_from_tray(self, language="en"):
        """Quit from the tray menu: the client ends with code 0."""
        quit_text = texts(language)("tray.quit")
        actions = wait_until("the tray menu", lambda: self.ask("actions")["actions"], DEFAULT_WAIT,
                             alive=self.client_alive)
        if quit_text not in actions:
            raise RoadFailed("no %s in the tray menu: %s" % (quit_text, actions))
        self.ask("trigger", text=quit_text)
        self.wait_clean_exit("Quit")

    def terminate_client(self):
        """Sends the client SIGTERM, as a session's end or `kill` does."""
        self.client.send_signal(signal.SIGTERM)

    def wait_ended(self, after):
        """The client ends (by itself or by the system) within 60 s; gives its exit code."""
        self.inspector.close()
        try:
            return self.client.wait(60)
        except subprocess.TimeoutExpired:
            raise RoadFailed("the client still runs 60 s after %s" % after)

    def wait_clean_exit(self, after):
        """The client ends by itself with code 0."""
        code = self.wait_ended(after)
        if code != 0:
            raise RoadFailed("the client ended with exit code %d after %s" % (code, after))

    # --- tear-down -------------------------------------------------------------------------------
    def teardown(self):
        if self.inspector is not None:
            self.inspector.close()
        if self.proxies_dir is not None:
            subprocess.run(["bash", str(ROOT / "scripts/dev-proxies.sh"), "stop"],
                           env=dict(self.env, VELMORIN_DEV_PROXIES_DIR=str(self.proxies_dir)),
                           capture_output=True, timeout=60)
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.wine and (self.out / "wineprefix").exists():
            subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=str(self.out / "wineprefix")),
                           capture_output=True, timeout=60)

    def report_failure(self):
        try:
            if self.client_alive():
                tree = self.inspector.request("tree").get("tree", "")
                (self.out / "tree.txt").write_text(tree)
                print("--- shown controls in", self.out / "tree.txt", file=sys.stderr)
        except Exception:  # the client may be the thing that failed
            pass
        self.screenshot("failure")
        print("--- last lines of the client's output:", file=sys.stderr)
        print("\n".join(self.log("client").splitlines()[-40:]), file=sys.stderr)

    def screenshot(self, name):
        """The virtual screen as <out>/<name>.png."""
        subprocess.run(["import", "-window", "root", str(self.out / (name + ".png"))], env=self.env,
                       capture_output=True)

    def check_output(self):
        problems = [line for line in self.log("client").splitlines() if PROBLEMS.search(line)]
        if problems:
            raise RoadFailed("warnings in the client's output:\n" + "\n".join(problems))


def setup_release(setup):
    """The release ("name", "code") of a setup program named velmorinvpn-setup-<a.b.c>.<code>.exe."""
    match = re.fullmatch(r"velmorinvpn-setup-(\d+\.\d+\.\d+)\.(\d+)\.exe", setup.name)
    if not match:
        raise RoadFailed("not a setup program's name: %s" % setup.name)
    return match.group(1), match.group(2)


def standin_adapter_missing(args):
    """Why a road with the stand-in adapter cannot run here, or None: its TUN device, routes and
    veth pair need the network namespace of its own that `in_own_network` made, never the
    machine's."""
    left = os.environ.get("VELMORIN_FUNCTIONAL_NETNS", "")
    if not left.startswith("net:") or left == os.readlink("/proc/self/ns/net"):
        return "the stand-in adapter needs a network namespace of its own (root and unshare)"
    if not Path("/dev/net/tun").exists():
        return "the stand-in adapter needs /dev/net/tun"
    files = [args.recorded_engine or "the recording IP helper's libcore.dll (--recorded-engine)",
             args.wintun_standin or "the stand-in wintun.dll (--wintun-standin)"]
    missing = [path for path in files if not Path(path).exists()]
    if missing:
        return "no %s (scripts/windows/build.sh builds them in build-windows-engine/)" % " or ".join(missing)
    return None


def in_own_network():
    """Re-runs this process in a network namespace of its own where it can (root and `unshare`):
    the development server's fixed loopback ports are then its own, whatever else runs on the
    machine (a developer's `scripts/run.sh`). Elsewhere it goes on in the shared one."""
    if os.environ.get("VELMORIN_FUNCTIONAL_NETNS") or os.geteuid() != 0 or not shutil.which("unshare"):
        return
    # The namespace left, by which a road tells that it runs in another one.
    env = dict(os.environ, VELMORIN_FUNCTIONAL_NETNS=os.readlink("/proc/self/ns/net"))
    script = "ip link set lo up && exec \"$@\""
    argv = ["unshare", "--net", "--", "sh", "-c", script, "sh", sys.executable] + sys.argv
    probe = subprocess.run(["unshare", "--net", "--", "ip", "link", "set", "lo", "up"],
                           capture_output=True)
    if probe.returncode == 0:
        os.execvpe("unshare", argv, env)


def run(roads):
    """Runs the road named on the command line; `roads` maps names to (function, options), the
    options being those of `Session.set_up`."""
    in_own_network()
    parser = argparse.ArgumentParser()
    parser.add_argument("road", choices=sorted(roads))
    parser.add_argument("--client", required=True)
    parser.add_argument("--peers", required=True)
    parser.add_argument("--out", required=True)
    # Under Wine: the next release's setup program (scripts/windows/build.sh --installer), which
    # the development update host serves to a road that announces a release.
    parser.add_argument("--setup")
    # Under Wine: the engine built with the recording IP helper and the tests' stand-in wintun.dll
    # (scripts/windows/build.sh builds both in build-windows-engine/), for a road with the stand-in
    # adapter.
    parser.add_argument("--recorded-engine")
    parser.add_argument("--wintun-standin")
    args = parser.parse_args()
    road, options = roads[args.road]
    options = dict(options)
    wine_skip = options.pop("wine_skip", None)
    linux_skip = options.pop("linux_skip", None)
    session = Session(args)
    needed = [args.client, args.peers]
    if session.wine and options.get("release"):
        needed.append(args.setup or "setup program (--setup)")
    missing = [path for path in needed if not Path(path).exists()]
    if session.wine and options.get("standin_adapter") and not wine_skip:
        wine_skip = standin_adapter_missing(args)
    if session.wine and (wine_skip or missing):
        print("%s: skipped under Wine: %s" % (args.road, wine_skip or "no %s" % " or ".join(missing)))
        sys.exit(SKIPPED)
    if not session.wine and linux_skip:
        print("%s: skipped on Linux: %s" % (args.road, linux_skip))
        sys.exit(SKIPPED)
    # ctest ends a test that runs out of time with SIGTERM: tear down all the same.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        session.set_up(**options)
        road(session)
        session.check_output()
    except (RoadFailed, OSError, subprocess.SubprocessError) as e:
        traceback.print_exc()
        session.report_failure()
        print("%s: FAILED: %s (output in %s)" % (args.road, e, session.out), file=sys.stderr)
        session.teardown()
        sys.exit(1)
    session.teardown()
    print("%s: passed (output in %s)" % (args.road, session.out))
