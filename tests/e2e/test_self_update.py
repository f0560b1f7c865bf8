"""The launcher's own update in the real window: a loopback HTTPS feed (the test build trusts its
certificate) offers 0.2.0 signed with the test build's key. "Update & Restart" must replace the
executable with the artifact's bytes and bring the launcher back running the new file; a forged
offer must be refused with the old executable byte for byte untouched.

The program runs from a copy in a temporary folder, since the update replaces it in place. The
artifact is that same build with a few bytes appended, so that its bytes differ from the old file's
and the replacement can be told apart from a no-op."""

import base64
import http.server
import json
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import unittest

import harness
import page
from harness import KEYS_DIR, LauncherRun, screenshot
from webdriver import WebDriverError, wait_until

FEED_PATH = "/game-files/launcher/update.json"
ARTIFACT_PATH = "/game-files/launcher/tallgrove-launcher-0.2.0"
PLATFORM = "linux-x86_64" if os.uname().machine == "x86_64" else "linux-aarch64"
PLAYER, PASSWORD = "ana", "harbor-pw"
BANNER_TEXT = "LAUNCHER UPDATE 0.2.0 AVAILABLE"  # as shown: the banner's text is set in capitals
SIZES = [(1024, 768), (800, 600)]

display = None
server = None
feed = None


class FeedHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = self.server.files.get(self.path)
        self.server.requested.append(self.path)
        if self.path == ARTIFACT_PATH:
            self.server.artifact_gate.wait(30)
        self.send_response(200 if body is not None else 404)
        self.send_header("Content-Length", str(len(body or b"")))
        self.end_headers()
        self.wfile.write(body or b"")

    def log_message(self, *args):
        pass


class Feed:
    """The update host of the test build, over HTTPS with the build's test certificate."""

    def __init__(self, port):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), FeedHandler)
        self.httpd.files = {}
        self.httpd.requested = []
        # Holds the artifact back while set, so that the page's "updating" state can be seen.
        self.httpd.artifact_gate = threading.Event()
        self.httpd.artifact_gate.set()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(KEYS_DIR, "feed-cert.pem"),
                                os.path.join(KEYS_DIR, "feed-key.pem"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.origin = "https://127.0.0.1:%d" % port
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def offer(self, artifact, signature):
        entry = {"url": self.origin + ARTIFACT_PATH, "signature": base64.b64encode(signature).decode()}
        document = {"version": "0.2.0", "notes": "End-to-end test build",
                    "pub_date": "2026-12-18T12:00:00Z", "platforms": {PLATFORM: entry}}
        self.httpd.files = {FEED_PATH: json.dumps(document).encode(), ARTIFACT_PATH: artifact}
        self.httpd.requested.clear()

    def hold_artifact(self):
        self.httpd.artifact_gate.clear()

    def release_artifact(self):
        self.httpd.artifact_gate.set()

    @property
    def requested(self):
        return self.httpd.requested

    def stop(self):
        self.release_artifact()
        self.httpd.shutdown()
        self.httpd.server_close()


def setUpModule():
    global display, server, feed
    display = harness.Display()
    server = harness.start_standin()
    feed = Feed(harness.port_of(harness.build_setting("LAUNCHER_UPDATE_HOST")))


def tearDownModule():
    feed.stop()
    server.stop()
    display.stop()


def sign(data, secret_key, folder):
    """The minisign signature file of `data` (the default, pre-hashed "ED" form)."""
    path = os.path.join(folder, "signed.bin")
    with open(path, "wb") as file:
        file.write(data)
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path, "-t", "tallgrove-launcher 0.2.0"],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    with open(path + ".minisig", "rb") as file:
        return file.read()


def read(path):
    with open(path, "rb") as file:
        return file.read()


def running_file(pid):
    """(device, inode) of the file that the process runs now."""
    status = os.stat("/proc/%d/exe" % pid)
    return status.st_dev, status.st_ino


def file_id(path):
    status = os.stat(path)
    return status.st_dev, status.st_ino


class SelfUpdate(unittest.TestCase):
    def setUp(self):
        harness.reset_standin(server)
        server.add_user(PLAYER, PASSWORD)
        self.folder = tempfile.mkdtemp(prefix="e2e-installed-launcher-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.program = os.path.join(self.folder, "tallgrove-launcher")
        shutil.copy2(harness.PROGRAM, self.program)
        self.old_bytes = read(self.program)
        self.artifact = self.old_bytes + b"\0tallgrove-launcher 0.2.0 (end-to-end artifact)\0"
        self.scratch = tempfile.mkdtemp(prefix="e2e-signing-")
        self.addCleanup(shutil.rmtree, self.scratch, True)

    def launch_with_banner(self, name):
        run = LauncherRun(display, name, program=self.program)
        self.addCleanup(run.stop)
        run.start()
        session = run.session
        session.wait_for_text(page.BANNER + " span", BANNER_TEXT)
        page.sign_in(session, PLAYER, PASSWORD)
        return run, session

    def test_update_and_restart_replaces_the_executable_and_comes_back(self):
        feed.offer(self.artifact, sign(self.artifact, os.path.join(KEYS_DIR, "update.key"),
                                       self.scratch))
        run, session = self.launch_with_banner("self_update_accepted")
        screenshot(session, "15-launcher-update-banner")
        pid = run.program.pid
        self.assertEqual(running_file(pid), file_id(self.program))

        feed.hold_artifact()
        self.addCleanup(feed.release_artifact)
        session.button("Update & Restart").click()
        updating = session.wait_for_button("Updating…")
        self.assertFalse(updating.enabled, "the banner's button does not react while updating")
        screenshot(session, "16-launcher-updating")
        feed.release_artifact()
        wait_until(lambda: read(self.program) == self.artifact, 60, "the artifact in place")
        self.assertEqual(os.listdir(self.folder), ["tallgrove-launcher"], "no temporary file is left")
        self.assertTrue(os.access(self.program, os.X_OK))
        # The restart runs the new file, not the old one that the rename unlinked.
        wait_until(lambda: running_file(pid) == file_id(self.program), 60,
                   "the process to run the new executable")
        self.assertIsNone(run.program.poll(), "the launcher came back in the same process")

        session = run.reconnect()
        session.wait_for_button("Login")
        session.wait_for_text(page.BANNER + " span", BANNER_TEXT)
        screenshot(session, "17-launcher-after-restart")
        self.assertEqual(feed.requested.count(ARTIFACT_PATH), 1)

    def test_forged_updates_are_refused_and_the_executable_stays_untouched(self):
        other_public = os.path.join(self.scratch, "other.pub")
        other_secret = os.path.join(self.scratch, "other.key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", other_public, "-s", other_secret],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        genuine = sign(self.artifact, os.path.join(KEYS_DIR, "update.key"), self.scratch)
        tampered = bytearray(self.artifact)
        tampered[len(tampered) // 2] ^= 0x01
        cases = [
            ("signed with another key", self.artifact, sign(self.artifact, other_secret, self.scratch),
             "not with the launcher's update key"),
            ("artifact changed after signing", bytes(tampered), genuine,
             "signature does not match the downloaded file"),
        ]
        for index, (name, artifact, signature, reason) in enumerate(cases):
            with self.subTest(name):
                feed.offer(artifact, signature)
                run, session = self.launch_with_banner("self_update_refused_%d" % index)
                session.button("Update & Restart").click()
                error = wait_until(lambda: session.text_of(page.LAUNCHER_UPDATE_ERROR), 60,
                                   "the refusal")
                self.assertTrue(error.startswith("Launcher update failed: "), error)
                self.assertIn(reason, error)
                session.wait_for_button("Update & Restart")
                if index == 0:
                    screenshot(session, "18-launcher-update-refused")
                self.assertEqual(read(self.program), self.old_bytes, "the old build is untouched")
                self.assertEqual(os.listdir(self.folder), ["tallgrove-launcher"])
                self.assertIsNone(run.program.poll(), "the launcher keeps running")
                self.assertIn(ARTIFACT_PATH, feed.requested)
                run.stop()

    def test_the_bar_leaves_every_control_reachable_and_keeps_a_failure_after_the_sign_in(self):
        other_public = os.path.join(self.scratch, "other.pub")
        other_secret = os.path.join(self.scratch, "other.key")
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", other_public, "-s", other_secret],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        feed.offer(self.artifact, sign(self.artifact, other_secret, self.scratch))
        run = LauncherRun(display, "self_update_bar", program=self.program)
        self.addCleanup(run.stop)
        session = run.start().session
        session.wait_for_text(page.BANNER + " span", BANNER_TEXT)
        for label in ("Login", "Create new account"):
            self.assertEqual(page.hit_at_centre(session, label), "the element", label)

        # Refused while the login screen shows: the bar tells, and still does after the sign-in.
        session.button("Update & Restart").click()
        error = wait_until(lambda: session.text_of(page.LAUNCHER_UPDATE_ERROR), 60, "the refusal")
        self.assertTrue(error.startswith("Launcher update failed: "), error)
        screenshot(session, "19-launcher-update-failed-on-login")
        page.sign_in(session, PLAYER, PASSWORD)
        page.wait_status(session, "Ready to install")
        self.assertEqual(session.text_of(page.LAUNCHER_UPDATE_ERROR), error)
        for width, height in SIZES:
            with self.subTest(size=width):
                page.set_window_size(session, width, height)
                for label in ("Logout", "Exit"):
                    self.assertEqual(page.hit_at_centre(session, label), "the element", label)
                for css in ("header h1", page.OPERATOR):
                    self.assertEqual(page.hit_at_centre(session, css=css), "the element", css)
                screenshot(session, "19-launcher-update-bar-dashboard-%dx%d" % (width, height))

        session.button("Dismiss").click()
        wait_until(lambda: session.find(page.LAUNCHER_UPDATE_ERROR) is None, 10, "the dismissal")
        session.wait_for_button("Update & Restart")
        try:
            session.click_at(*page.centre_of(session, "Exit"))
        except WebDriverError:
            pass  # the window goes away under the click
        self.assertEqual(run.wait_for_exit(), 0, "a click at Exit's centre ends the program")


if __name__ == "__main__":
    unittest.main(verbosity=2)
