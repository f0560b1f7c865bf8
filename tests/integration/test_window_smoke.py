#!/usr/bin/env python3
"""Starts the real shell (the framework test host) in a window under Xvfb, twice, with the same
data folder: the page makes its round trips through the bridge, reports them, the window is
photographed into test-output/, and the page closes the window when told to. The second run must
see what the first one stored in the page's local storage, and restarts itself once through the
process plug-in before it is closed."""

import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BUILD_DIR = os.environ.get("LAUNCHER_BUILD_DIR", "build")
SOURCE_DIR = os.environ.get("LAUNCHER_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
HOST = os.path.join(BUILD_DIR, "tests", "framework", "framework_test_host")
OUTPUT_DIR = os.path.join(SOURCE_DIR, "test-output")
PAGE_TIMEOUT = 90
DONE_COLOUR = "#7fe0a0"  # the test page's status line once every round trip is done
# Only read by a sanitizer build of the host.
LSAN_OPTIONS = "suppressions=" + os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                              "lsan_desktop_libraries.supp")


class PingServer(http.server.BaseHTTPRequestHandler):
    """The stand-in API origin for the page's own fetch()."""

    requested = []

    def do_GET(self):
        PingServer.requested.append(self.path)
        body = b"pong" if self.path == "/ping" else b"unknown"
        self.send_response(200 if self.path == "/ping" else 404)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def read_lines(stream, lines):
    for line in stream:
        lines.put(line)
    lines.put(None)


class WindowSmokeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A developer without the window tools may skip this test; CI must not.
        missing = [tool for tool in ("Xvfb", "import", "convert") if shutil.which(tool) is None]
        if not os.path.exists(HOST):
            missing.append("framework_test_host (not built)")
        if missing:
            if os.environ.get("CI"):
                raise RuntimeError("missing: " + ", ".join(missing))
            raise unittest.SkipTest("missing: " + ", ".join(missing))
        cls.xvfb, cls.display = start_xvfb()
        cls.api = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PingServer)
        threading.Thread(target=cls.api.serve_forever, daemon=True).start()
        cls.home = tempfile.mkdtemp(prefix="window-smoke-")

    @classmethod
    def tearDownClass(cls):
        cls.api.shutdown()
        cls.api.server_close()
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=10)
        shutil.rmtree(cls.home, ignore_errors=True)

    def take_screenshot(self, path):
        """The page reports before the compositor may have shown its last state; photograph the
        screen until the status line shows in the page's colour for "done"."""
        os.makedirs(OUTPUT_DIR, exist_ok=True)
        for _ in range(120):
            subprocess.run(["import", "-display", self.display, "-window", "root", path], check=True,
                           timeout=60)
            share = subprocess.run(
                ["convert", path, "-fill", "black", "+opaque", DONE_COLOUR, "-fill", "white",
                 "-opaque", DONE_COLOUR, "-format", "%[fx:mean]", "info:"],
                check=True, capture_output=True, text=True, timeout=60).stdout
            if float(share.strip() or "0") > 0:
                return
            time.sleep(0.25)
        self.fail("the window never showed the finished page")

    def run_host(self, screenshot=None, restart=False):
        """Runs the host until the page has reported, then closes the window, or first restarts the
        program and waits for the restarted page's report. Returns the reports in order."""
        env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1", LSAN_OPTIONS=LSAN_OPTIONS,
                   XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        origin = "http://127.0.0.1:%d" % self.api.server_address[1]
        host = subprocess.Popen([HOST, "--api-origin", origin], env=env, text=True,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        lines = queue.Queue()
        threading.Thread(target=read_lines, args=(host.stdout, lines), daemon=True).start()

        def next_report():
            while True:
                line = lines.get(timeout=PAGE_TIMEOUT)
                self.assertIsNotNone(line, "the host ended before the page reported")
                if line.startswith("REPORT "):
                    return json.loads(line[len("REPORT "):])

        def tell(command):
            host.stdin.write(command + "\n")
            host.stdin.flush()

        try:
            reports = [next_report()]
            if screenshot:
                self.take_screenshot(os.path.join(OUTPUT_DIR, screenshot))
            if restart:
                tell("restart")
                reports.append(next_report())
            tell("close")
            self.assertEqual(host.wait(timeout=30), 0, "closing the window ends the program with 0")
            return reports
        finally:
            if host.poll() is None:
                host.kill()
                host.wait()
            host.stdin.close()
            host.stdout.close()

    def test_page_round_trips_and_storage_survives_a_restart(self):
        [first] = self.run_host(screenshot="window_smoke.png")
        self.assertNotIn("failure", first)
        self.assertEqual(first["origin"], "app://localhost")
        self.assertEqual(first["echo"], {"ok": {"n": 3, "text": "hello \u2713"}})
        self.assertEqual(first["notFound"], {"err": "Command Login not found"})
        self.assertEqual(first["refused"], {"err": "Command plugin:window|set_title not allowed by ACL"})
        self.assertEqual(first["title"], {"ok": "Framework test host"})
        self.assertEqual(first["window"], {"ok": [{"width": 1024, "height": 768}, True, True, True]})
        self.assertEqual(first["updaterCheck"], {"ok": None})
        self.assertIn("err", first["shellRefused"])
        self.assertEqual(first["fetch"], {"ok": "pong"})
        self.assertEqual(first["stayedOnPage"], "app://localhost")
        self.assertNotIn("/frame", PingServer.requested, "a frame of another origin was loaded")
        self.assertNotIn("/away", PingServer.requested, "the window navigated away from its page")
        self.assertEqual(first["contentTypes"], {"ok": ["text/javascript", "text/css", "text/html"]})
        self.assertEqual(first["burst"], {"count": 3000, "received": 3000, "inOrder": True})

        second, restarted = self.run_host(restart=True)
        self.assertEqual(second["runs"], first["runs"] + 1, "local storage is kept between runs")
        self.assertEqual(restarted["runs"], second["runs"] + 1, "the restarted program shows the page")


if __name__ == "__main__":
    unittest.main(verbosity=2)
