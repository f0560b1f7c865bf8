"""What the end-to-end tests run on: a private X server, the stand-in API server on the port that
the test build was made for, and runs of the real program, each with a home folder of its own and a
WebKitWebDriver session on its window.

WebKitWebDriver reaches a browser through WebKit's remote inspector: the browser process is told
the inspector's address in the environment variable WEBKIT_INSPECTOR_SERVER (ip:port). Either the
driver starts the program itself (capability "webkitgtk:browserOptions": {"binary", "args"}; the
program inherits the driver's environment plus that variable, and no extra argument), or the
program is started with the variable and the driver is told `--target=ip:port`. The second way
keeps the program's process, environment and output in the test's hands, and survives the
program replacing itself by exec, so most tests use it."""

import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

from webdriver import Session, WebDriverError, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
BUILD_DIR = os.path.abspath(os.environ.get("E2E_BUILD_DIR", os.path.join(SOURCE_DIR, "build-e2e")))
PROGRAM = os.path.join(BUILD_DIR, "tallgrove-launcher")
CLI = os.path.join(BUILD_DIR, "launcher-cli")
KEYS_DIR = os.path.join(BUILD_DIR, "e2e-keys")
OUTPUT_DIR = os.path.join(SOURCE_DIR, "test-output", "e2e")
LOG_DIR = os.path.join(OUTPUT_DIR, "logs")
DRIVER = shutil.which("WebKitWebDriver") or "/usr/bin/WebKitWebDriver"
START_SECONDS = 30

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))
from standin import fixture  # noqa: E402
from standin.server import StandIn  # noqa: E402


def build_setting(name):
    """A CMake cache value of the test build: the test servers must sit where the build points."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise RuntimeError("%s is not set in %s" % (name, BUILD_DIR))


def port_of(address):
    return int(address.rstrip("/").rsplit(":", 1)[1])


def free_port():
    """A free loopback port outside the kernel's ephemeral range, so that no other program's
    outgoing connection takes it between this probe and its use."""
    while True:
        port = random.randrange(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


class PortTaken(Exception):
    """The driver's or the inspector's port was taken after all; the run starts again."""


def command_missing(command, args):
    """The reason to skip a flow while its native command is still the placeholder on this branch,
    else None. Asked of launcher-cli, which shares the program's command table, with an API server
    that is not there and the install path in a scratch folder."""
    with tempfile.TemporaryDirectory(prefix="e2e-probe-") as folder:
        args = dict(args, installPath=os.path.join(folder, "install"))
        answer = subprocess.run(
            [CLI, "--api-base", "http://127.0.0.1:9/api", "--data-dir", folder, command,
             json.dumps(args)], capture_output=True, text=True, timeout=30).stdout
    if "not built yet" in answer:
        return "the native command %s has not landed on this branch yet" % command
    return None


class Display:
    """A private Xvfb; no window manager is needed for one undecorated-or-not window."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def start_standin():
    """The stand-in on the test build's API port, serving the sample game 1.0.0 of both targets."""
    server = StandIn(port=port_of(build_setting("LAUNCHER_API_ORIGIN"))).start()
    server.publish(fixture.sample_game())
    return server


def share_display_and_standin(module_globals):
    """Gives a test module the Xvfb and the stand-in that all its tests share, as its globals
    `display` and `server`: its setUpModule starts them, its tearDownModule stops them."""
    def set_up_module():
        module_globals["display"] = Display()
        module_globals["server"] = start_standin()

    def tear_down_module():
        module_globals["server"].stop()
        module_globals["display"].stop()

    module_globals.update(setUpModule=set_up_module, tearDownModule=tear_down_module)


def reset_standin(server):
    """No faults, an empty log, the default settings and the sample game 1.0.0, whose manifests
    are returned ({target: {package: manifest}})."""
    server.clear_faults()
    manifests = server.publish(fixture.sample_game())
    server.control("settings", {"value": {"serverUrl": server.origin, "installPath": "",
                                          "autoUpdate": True, "rememberMe": False, "language": "en"}})
    server.reset_log()
    return manifests


def screenshot(session, name, show=None):
    """The window's page as test-output/e2e/NAME.png, scrolled so that the element `show` (a CSS
    selector) stands in the middle of the window."""
    os.makedirs(OUTPUT_DIR, exist_ok=True)
    if show:
        session.execute("const e = document.querySelector(arguments[0]);"
                        "if (e) e.scrollIntoView({block: 'center'});", show)
    session.screenshot(os.path.join(OUTPUT_DIR, name + ".png"))


class LauncherRun:
    """One run of the program in its own home folder, driven through one WebDriver session.

    `launch` is "target" (the test starts the program, the driver attaches) or "binary" (the
    driver starts the program). `name` labels the log files in test-output/e2e/logs/."""

    def __init__(self, display, name, program=PROGRAM, launch="target", env=None, home=None):
        self.display = display
        self.name = name
        self.program_path = program
        self.launch = launch
        self.extra_env = env or {}
        self.own_home = home is None
        self.home = home or tempfile.mkdtemp(prefix="e2e-home-")
        self.program = None
        self.driver = None
        self.session = None
        self.inspector = None
        os.makedirs(LOG_DIR, exist_ok=True)
        self.program_log = os.path.join(LOG_DIR, name + "-program.log")
        self.driver_log = os.path.join(LOG_DIR, name + "-driver.log")

    # Folders of the run, as the program sees them.
    @property
    def data_folder(self):
        return os.path.join(self.home, ".local", "share", "TallGrove")

    @property
    def install_path(self):
        """Where "get_install_path" ("~/Games/TallGrove") lands for this run."""
        return os.path.join(self.home, "Games", "TallGrove")

    def environment(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("XDG_", "DBUS_", "WAYLAND_", "WEBKIT_"))}
        runtime = os.path.join(self.home, ".runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": self.display.name,
            # No desktop session: nothing may reach the real user's keyring or accessibility bus.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(runtime, "no-bus"),
            "NO_AT_BRIDGE": "1",
        })
        env.update(self.extra_env)
        return env

    def start(self):
        for attempt in range(3):
            try:
                return self.start_once()
            except PortTaken:
                self.end_processes()
        raise AssertionError("no free port for the driver and the inspector")

    def start_once(self):
        env = self.environment()
        driver_port = free_port()
        driver_args = [DRIVER, "--port=%d" % driver_port]
        capabilities = {}
        if self.launch == "target":
            self.inspector = "127.0.0.1:%d" % free_port()
            self.start_program(env)
            driver_args.append("--target=" + self.inspector)
        else:
            capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": self.program_path, "args": []}}}
        with open(self.driver_log, "wb") as log:
            self.driver = subprocess.Popen(driver_args, env=env, stdout=log, stderr=subprocess.STDOUT,
                                           stdin=subprocess.DEVNULL)
        driver_url = "http://127.0.0.1:%d" % driver_port

        def driver_up():
            if self.driver.poll() is not None:
                raise PortTaken()
            return _answers(driver_url + "/status")
        wait_until(driver_up, START_SECONDS, "WebKitWebDriver")
        self.session = self.new_session(driver_url, capabilities)
        self.wait_for_page()
        return self

    def start_program(self, env):
        env = dict(env, WEBKIT_INSPECTOR_SERVER=self.inspector)
        with open(self.program_log, "wb") as log:
            self.program = subprocess.Popen([self.program_path], env=env, stdout=log,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def new_session(self, driver_url, capabilities):
        """A session on the program's window; the program may still be coming up."""
        def attempt():
            if self.program is not None and "Failed to start remote inspector server" in \
                    self.program_output():
                raise PortTaken()
            if self.program is not None and self.program.poll() is not None:
                raise AssertionError("the program ended with %s before its window could be driven; "
                                     "see %s" % (self.program.returncode, self.program_log))
            try:
                return Session(driver_url, capabilities)
            except (WebDriverError, OSError):
                return None
        return wait_until(attempt, START_SECONDS, "a WebDriver session on the program")

    def reconnect(self):
        """A fresh session on the same inspector address, e.g. after the program restarted."""
        if self.session:
            self.session.quit()
        driver_url = self.session.url.split("/session/")[0]
        self.session = self.new_session(driver_url, {})
        self.wait_for_page()
        return self.session

    def wait_for_page(self):
        self.session.wait_for("#root > *", timeout=START_SECONDS)

    def program_output(self):
        """What the program (and the game it started) wrote, in either launch mode."""
        path = self.program_log if self.launch == "target" else self.driver_log
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def processes_running(self, name):
        """The ids of the run's processes whose command line mentions `name` (e.g. the game)."""
        roots = [p.pid for p in (self.program, self.driver) if p is not None]
        found = []
        for pid in {pid for root in roots for pid in descendants(root)}:
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                    if name.encode() in cmdline.read():
                        found.append(pid)
            except OSError:
                pass
        return found

    def wait_for_exit(self, timeout=30):
        return self.program.wait(timeout=timeout)

    def stop(self):
        """Ends the run and removes its home folder."""
        self.end_processes()
        if self.own_home:
            shutil.rmtree(self.home, ignore_errors=True)

    def end_processes(self):
        """Ends the run's processes and waits for every one of them (the program, the driver, the
        web engine's helpers, a game), so that none writes into the home folder afterwards."""
        roots = [p.pid for p in (self.program, self.driver) if p is not None]
        family = set(roots) | {pid for root in roots for pid in descendants(root)}
        if self.session:
            self.session.quit()  # with the "binary" launch this also closes the program
            self.session = None
        for process in (self.program, self.driver):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.program = self.driver = None
        try:
            wait_until(lambda: not any(is_running(pid) for pid in family), 15,
                       "the processes of the run to end")
        except AssertionError:
            # A helper of the web engine that outlived its program on a loaded machine.
            for pid in family:
                if is_running(pid):
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except OSError:
                        pass
            wait_until(lambda: not any(is_running(pid) for pid in family), 10,
                       "the processes of the run to end after SIGKILL")

    def __enter__(self):
        try:
            return self.start()
        except BaseException:
            self.stop()
            raise

    def __exit__(self, *exc):
        self.stop()


def is_running(pid):
    """Whether the process still runs; a zombie nobody reaps (an orphan whose adopter does not wait
    for it, as in some containers) has ended."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def descendants(pid):
    """The process ids below `pid`, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def _answers(url):
    try:
        with urllib.request.urlopen(url, timeout=2):
            return True
    except urllib.error.HTTPError:
        return True
    except OSError:
        return False


def wait_for_file(path, timeout=30):
    return wait_until(lambda: os.path.exists(path), timeout, path)
