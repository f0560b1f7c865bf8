"""The player's flows in the real launcher window against the stand-in API server and file store:
account, install, cancel, update, verify, play, the dedicated server, logout and exit."""

import hashlib
import json
import os
import signal
import time
import unittest

import harness
import page
from harness import LauncherRun, fixture, screenshot
from webdriver import WebDriverError, wait_until

MIB = 1048576
PLAYER, PASSWORD = "ana", "harbor-pw"
OBJECTS = "/files/%s/objects/"
VERSION_PATH = "/api/game/version"

display = None  # set with `server` by the module's setUpModule, shared by all its tests
server = None
harness.share_display_and_standin(globals())


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def megabytes(size):
    """The page's whole-MB figure: the nearest whole number, a tie to the larger."""
    return int(size / MIB + 0.5)


def skip_unless_built(*commands):
    """Skips a flow whose native command is still the placeholder on this branch."""
    probes = {
        "check_for_updates": {"target": "client"},
        "install_or_update": {"target": "client"},
        "verify_files": {"target": "client"},
        "launch_game": {"token": "t", "target": "client"},
    }
    reasons = [harness.command_missing(command, probes[command]) for command in commands]
    reasons = [reason for reason in reasons if reason]
    return unittest.skipIf(bool(reasons), "; ".join(reasons))


class FlowCase(unittest.TestCase):
    """Each test: the sample game 1.0.0 published, no faults, the player "ana", and one run of
    the program in a fresh home folder."""

    def setUp(self):
        self.manifests = harness.reset_standin(server)
        server.add_user(PLAYER, PASSWORD, email="ana@example.com")

    def launch(self, **options):
        run = LauncherRun(display, self.id().rsplit(".", 1)[-1], **options)
        self.addCleanup(run.stop)
        run.start()
        return run

    def signed_in(self, **options):
        run = self.launch(**options)
        page.sign_in(run.session, PLAYER, PASSWORD)
        return run, run.session

    def install(self, session, target_name="client"):
        ready, play = ("Server ready", "START SERVER") if target_name == "server" else (
            "Ready to play", "PLAY")
        page.wait_settled(session, "Ready to install",
                          "INSTALL SERVER" if target_name == "server" else "INSTALL")
        page.click_main(session)
        page.wait_settled(session, ready, play)

    def assert_installed(self, folder, manifests):
        """Every listed file in place with its digest, and each package's manifest cached."""
        for package, manifest in manifests.items():
            for entry in manifest["files"]:
                path = os.path.join(folder, entry["path"])
                self.assertTrue(os.path.isfile(path), "missing " + path)
                self.assertEqual(sha256_of(path), entry["sha256"], path)
            with open(os.path.join(folder, "manifest-%s.json" % package), encoding="utf-8") as cached:
                self.assertEqual(json.load(cached), manifest, "cached manifest of " + package)


class AccountFlows(FlowCase):
    def test_register_log_out_and_log_in_again(self):
        # The driver starts the program here, the way it starts any WebKitGTK browser.
        run = self.launch(launch="binary")
        session = run.session
        self.assertEqual(session.capabilities["browserName"], "Halcyon Ironhold Launcher")
        self.assertEqual(session.current_url, "app://localhost/index.html")
        session.wait_for_button("Login")
        screenshot(session, "01-login")

        session.button("Create new account").click()
        page.fill(session, "#username", "rook")
        page.fill(session, "#email", "rook@example.com")
        page.fill(session, "#password", "rook-pw")
        screenshot(session, "02-register")
        session.button("Create Account").click()
        session.wait_for_button("Logout")
        self.assertEqual(page.operator_name(session), "rook")
        [body] = [json.loads(r["body"]) for r in server.requests("/api/registerUser")]
        self.assertEqual(body, {"username": "rook", "email": "rook@example.com", "password": "rook-pw"})
        token_file = os.path.join(run.data_folder, ".token")
        self.assertTrue(os.path.isfile(token_file), "registration keeps the token")
        # Wait for the first game check to finish, whatever it found.
        page.wait_status(session, ("Ready to install", "Ready to play", "Error"))
        screenshot(session, "03-dashboard-after-registration", show=page.STATUS)

        session.button("Logout").click()
        session.wait_for("#username")
        self.assertIsNone(session.button("Logout"))
        self.assertFalse(os.path.exists(token_file), "logout removes the token")

        page.fill(session, "#username", "rook")
        page.fill(session, "#password", "wrong")
        session.button("Login").click()
        session.wait_for_text(page.ALERT, "Login failed: Invalid credentials")
        screenshot(session, "04-login-refused")
        self.assertIsNone(session.button("Logout"))

        page.sign_in(session, "rook", "rook-pw")
        self.assertEqual(page.operator_name(session), "rook")
        self.assertTrue(os.path.isfile(token_file))


@skip_unless_built("check_for_updates", "install_or_update")
class InstallFlows(FlowCase):
    def test_install_client_shows_progress_and_ends_ready_to_play(self):
        run, session = self.signed_in()
        client = self.manifests["client"]
        total = sum(entry["size"] for m in client.values() for entry in m["files"])
        page.wait_settled(session, "Ready to install", "INSTALL")
        self.assertEqual(page.summary(session),
                         "Fresh install 1.0.0 — %d MB to download" % megabytes(total))
        self.assertEqual(session.text_of("[data-testid=client-version]"), "1.0.0")
        screenshot(session, "05-dashboard-fresh-install", show=page.STATUS)

        # The install folder is chosen in the quick settings and kept on the server.
        page.save_install_path(session, run.install_path)
        wait_until(lambda: server.settings.get("installPath") == run.install_path, 10,
                   "the saved install path")

        # Slow enough to see the progress block, then full speed.
        slow = server.add_fault(OBJECTS % "client", prefix=True, rate=256 * 1024)
        page.click_main(session)
        # The phase name is set in capitals; the block is drawn anew with each event.
        wait_until(lambda: "DOWNLOADING" in (session.text_of(page.PROGRESS) or "")
                   and "MB / " in session.text_of(page.PROGRESS), 30, "download figures")
        self.assertEqual(page.status(session), "Downloading...")
        self.assertEqual(page.main_label(session), "INSTALLING...")
        self.assertFalse(page.main_button(session).enabled)
        screenshot(session, "06-downloading", show=page.PROGRESS)
        server.clear_faults(slow)

        page.wait_settled(session, "Ready to play", "PLAY")
        self.assertIsNone(session.find(page.PROGRESS))
        self.assertEqual(session.text_of(page.INSTALLED), "1.0.0")
        screenshot(session, "07-ready-to-play", show=page.STATUS)
        self.assert_installed(os.path.join(run.install_path, "Client"), client)

    def test_progress_bar_follows_the_shown_percentage(self):
        # Progress events come far more often than frames; the bar must still move with them.
        run, session = self.signed_in()
        server.add_fault(OBJECTS % "client", prefix=True, rate=64 * 1024)
        page.wait_settled(session, "Ready to install", "INSTALL")
        page.click_main(session)
        wait_until(lambda: page.progress_percent(session) >= 15, 60, "15 % downloaded")
        time.sleep(0.5)  # more than the bar's 200 ms transition
        shown = page.progress_percent(session)
        # The width the page sets; the drawn width follows it through the bar's CSS transition,
        # which WebKit does not advance in a window that no compositor shows (Xvfb here).
        width = session.execute(
            "const fill = document.querySelector(arguments[0] + ' [style*=width]');"
            "return parseFloat(fill.style.width);", page.PROGRESS)
        self.assertGreaterEqual(width, shown / 2, "the bar is set to %.1f %% while the text "
                                "shows %d %%" % (width, shown))

    def test_cancel_during_slow_download_leaves_a_partial_manifest(self):
        run, session = self.signed_in()
        folder = os.path.join(run.install_path, "Client")
        server.add_fault(OBJECTS % "client", prefix=True, rate=64 * 1024)
        page.wait_settled(session, "Ready to install", "INSTALL")
        page.click_main(session)
        cancel = session.wait_for_button("Cancel Download")
        screenshot(session, "08-download-before-cancel", show=page.PROGRESS)
        checks_before = server.count(VERSION_PATH)
        cancel.click()

        page.wait_settled(session, "Ready to install", "UPDATE")
        self.assertGreater(server.count(VERSION_PATH), checks_before, "a check runs after the cancel")
        screenshot(session, "09-after-cancel", show=page.STATUS)

        with open(os.path.join(folder, "manifest-core.json"), encoding="utf-8") as cached:
            partial = json.load(cached)
        remote = self.manifests["client"]["core"]
        self.assertLess(len(partial["files"]), len(remote["files"]), "only what is in place is listed")
        self.assertEqual(partial["file_count"], len(partial["files"]))
        for entry in partial["files"]:
            self.assertIn(entry, remote["files"])
            self.assertEqual(sha256_of(os.path.join(folder, entry["path"])), entry["sha256"])
        self.assertRegex(page.summary(session), r"^Update 1\.0\.0 — \d+ files? — \d+ MB to download$")

        # The next run finishes what the cancelled one left.
        server.clear_faults()
        page.click_main(session)
        page.wait_settled(session, "Ready to play", "PLAY")
        self.assert_installed(folder, self.manifests["client"])

    def test_update_after_a_new_version_is_published(self):
        run, session = self.signed_in()
        self.install(session)
        old = self.manifests["client"]
        new = server.publish(fixture.sample_game(version="1.0.1"))["client"]

        changed = [entry for package in new for entry in new[package]["files"]
                   if entry not in old[package]["files"]]
        size = sum(entry["size"] for entry in changed)
        session.button("Client + Assets").click()  # every click of a target checks again
        page.wait_settled(session, "Ready to install", "UPDATE")
        self.assertEqual(page.summary(session), "Update 1.0.0 → 1.0.1 — %d file%s — %d MB to download"
                         % (len(changed), "" if len(changed) == 1 else "s", megabytes(size)))
        self.assertEqual(session.text_of("[data-testid=client-version]"), "1.0.1")
        self.assertEqual(session.text_of(page.INSTALLED), "1.0.0")
        screenshot(session, "10-update-available", show=page.STATUS)

        page.click_main(session)
        page.wait_settled(session, "Ready to play", "PLAY")
        self.assertEqual(session.text_of(page.INSTALLED), "1.0.1")
        self.assertIsNone(session.find(page.SUMMARY))
        self.assert_installed(os.path.join(run.install_path, "Client"), new)


@skip_unless_built("check_for_updates", "install_or_update", "verify_files")
class VerifyFlows(FlowCase):
    def test_verify_repairs_a_corrupted_and_a_missing_file(self):
        run, session = self.signed_in()
        self.install(session)
        folder = os.path.join(run.install_path, "Client")
        corrupted = os.path.join(folder, "data", "core.pak")
        with open(corrupted, "r+b") as file:  # same size, other bytes
            head = file.read(4096)
            file.seek(0)
            file.write(bytes(b ^ 0xFF for b in head))
        os.remove(os.path.join(folder, "maps", "ridge.map"))
        objects_before = server.count(OBJECTS % "client", prefix=True)

        # The repair download is held after its first bytes, so that it shows in the picture.
        held = server.add_fault(OBJECTS % "client", prefix=True, stall_after=65536, resume=True)
        session.button("Verify Game Files").click()
        page.wait_status(session, "Downloading...")
        screenshot(session, "11-repairing", show=page.PROGRESS)
        server.clear_faults(held)
        page.wait_settled(session, "Ready to play", "PLAY")
        self.assertEqual(server.count(OBJECTS % "client", prefix=True) - objects_before, 2,
                         "only the two broken files are downloaded again")
        self.assert_installed(folder, self.manifests["client"])


@skip_unless_built("check_for_updates", "install_or_update")
class ServerFlows(FlowCase):
    def test_dedicated_server_installs_apart_and_exit_ends_the_program(self):
        run, session = self.signed_in()
        session.button("Dedicated Server").click()
        page.wait_settled(session, "Ready to install", "INSTALL SERVER")
        self.assertEqual(session.find(xpath="//button[@aria-pressed='true']").text, "DEDICATED SERVER")
        self.install(session, "server")
        screenshot(session, "12-server-ready", show=page.STATUS)
        self.assert_installed(os.path.join(run.install_path, "Server"), self.manifests["server"])
        self.assertFalse(os.path.exists(os.path.join(run.install_path, "Client")))

        try:
            session.button("Exit").click()
        except WebDriverError:
            pass  # the window goes away under the click, so its answer may be an error
        self.assertEqual(run.wait_for_exit(), 0, "Exit closes the window and ends the program with 0")


@skip_unless_built("check_for_updates", "install_or_update", "launch_game")
class PlayFlows(FlowCase):
    def test_play_starts_the_game_with_the_token_until_it_exits(self):
        token = "e2e-play-token-7f3a"
        server.add_fault("/api/loginUser", times=1, body={
            "message": "Login successful", "playerId": "p-1", "username": PLAYER, "token": token,
            "selectedSkinName": "default", "role": "player"})
        # The sample game stays open until the test ends it, so that its state can be looked at.
        run, session = self.signed_in(env={"SAMPLE_GAME_SECONDS": "120"})
        cases = [  # target, its toggle, folder, running, ready, start label
            ("client", "Client + Assets", "Client", "Game is running", "Ready to play", "PLAY"),
            ("server", "Dedicated Server", "Server", "Server is running", "Server ready",
             "START SERVER"),
        ]
        for target, toggle, folder, running, ready, start in cases:
            with self.subTest(target):
                session.button(toggle).click()
                self.install(session, target)
                page.click_main(session)
                page.wait_status(session, running)
                self.assertEqual(page.main_label(session), "PLAYING")
                self.assertFalse(page.main_button(session).enabled)
                screenshot(session, "13-%s-running" % target, show=page.STATUS)
                self.assertEqual(page.status(session), running, "still running while the game is")

                [game] = wait_until(lambda: run.processes_running("Game.exe"), 10, "the game")
                output = run.program_output()
                self.assertIn("Halcyon Ironhold sample %s 1.0.0" % target, output)
                working = "working folder: %s\n" % os.path.join(run.install_path, folder)
                self.assertIn(working + "arguments (2): --token %s\n" % token, output)
                os.kill(game, signal.SIGTERM)
                page.wait_settled(session, ready, start)


if __name__ == "__main__":
    unittest.main(verbosity=2)
