"""launch_game through launcher-cli: quick check and repair against the stand-in store, then a real
game process that records how it was started."""

import os
import shutil
import signal
import unittest

import cli
import recording_game
from standin import fixture

PREFIX = "Failed to launch game: "
LAUNCHED = {"success": True, "message": "Game launched successfully"}
DATA = {"data/a.bin": {"random": 200000, "seed": 1}, "data/b.txt": "b\n"}
TOKEN = "eyJ0 \"quoted\" 'single' $HOME `id` \\back;|&* end "


def install(folder, files):
    for path, content in files.items():
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(fixture.file_content(content)[0])


class LaunchGameTest(cli.StandInTestCase):
    name = "launch"

    def setUp(self):
        super().setUp()
        self.root = self.scratch_folder("install")
        self.install_path = os.path.join(self.root, "games")
        self.record = os.path.join(self.root, "record")
        self.hold = os.path.join(self.root, "hold")
        self.files = None

    def publish(self, with_game=True, exit_code=0, target="client"):
        self.files = dict(DATA)
        if with_game:
            self.files["Game.exe"] = recording_game.script(self.record, self.hold, exit_code)
        fixture.make_fixture(self.store, {target: {"version": "1.0.0", "packages": {
            "core": {"files": self.files}}}})

    def folder(self, name="Client"):
        return os.path.join(self.install_path, name)

    def launch(self, **args):
        return cli.run("launch_game", dict({"token": TOKEN, "installPath": self.install_path},
                                           **args), api_base=self.server.api_base)

    def test_an_empty_folder_is_installed_then_the_game_started_with_the_token(self):
        self.publish()
        result = self.launch()
        self.assertEqual(result.ok, LAUNCHED, result.err)
        game = recording_game.read_record(self.record)
        self.assertEqual(game["args"], ["--token", TOKEN])
        self.assertEqual(game["folder"], os.path.realpath(self.folder()))
        self.assertEqual(result.plain, ["[integrity] 3 broken/missing files in core \u2014 repairing"])
        self.assertEqual(result.events[0], {
            "downloaded_bytes": 0, "total_bytes": 0, "progress_percent": 0.0, "speed_mbps": 0.0,
            "current_package": "client", "current_file": None, "status": "verifying"})
        statuses = result.statuses()
        self.assertEqual(statuses[-2:], ["complete", "launched"])
        self.assertIn("downloading", statuses)
        self.assertEqual(result.events[-1]["progress_percent"], 100.0)

    def test_only_exactly_server_selects_the_server(self):
        for target, folder in [("server", "Server"), ("Server", "Client"), (None, "Client")]:
            with self.subTest(target=target):
                self.publish(target="server" if folder == "Server" else "client")
                result = self.launch(target=target)
                self.assertEqual(result.ok, LAUNCHED, result.err)
                self.assertEqual(result.events[0]["current_package"], folder.lower())
                game = recording_game.read_record(self.record)
                self.assertEqual(game["folder"], os.path.realpath(self.folder(folder)))
                os.remove(self.record)

    def test_the_quick_check_passes_files_of_the_listed_size(self):
        self.publish()
        install(self.folder(), self.files)
        with open(os.path.join(self.folder(), "data/a.bin"), "r+b") as f:
            f.write(b"other bytes")
        result = self.launch()
        self.assertEqual(result.ok, LAUNCHED, result.err)
        self.assertEqual(result.plain, [])
        self.assertEqual(self.server.count("/files/client/objects/", prefix=True), 0)
        self.assertEqual(result.statuses(), ["verifying", "verifying", "verifying", "launched"])
        self.assertIsNotNone(recording_game.read_record(self.record))

    def test_which_executable_is_started(self):
        game_record = self.record + "-game"
        tallgrove_record = self.record + "-tallgrove"
        game_exe = recording_game.script(game_record, self.hold)
        tallgrove_exe = recording_game.script(tallgrove_record, self.hold)
        cases = [
            ({"Game.exe": game_exe, "TallGrove.exe": tallgrove_exe}, game_record, None),
            ({"TallGrove.exe": tallgrove_exe}, tallgrove_record, None),
            ({}, None, "No executable found in " + self.install_path + "\\Client"),
            ({"Game.exe/readme": "a folder of that name", "TallGrove.exe": tallgrove_exe}, None,
             "Permission denied (os error 13)"),
        ]
        self.publish(with_game=False)
        for present, started, error in cases:
            with self.subTest(present=sorted(present)):
                shutil.rmtree(self.install_path, True)
                install(self.folder(), dict(self.files, **present))
                result = self.launch()
                if error:
                    self.assertEqual(result.err, PREFIX + error)
                    self.assertNotIn("launched", result.statuses())
                else:
                    self.assertEqual(result.ok, LAUNCHED, result.err)
                    self.assertEqual(recording_game.read_record(started)["args"], ["--token", TOKEN])
                for record in (game_record, tallgrove_record):
                    if record != started:
                        self.assertFalse(os.path.exists(record))
                    elif os.path.exists(record):
                        os.remove(record)

    def test_a_game_that_fails_still_answers_success(self):
        self.publish(exit_code=3)
        self.assertEqual(self.launch().ok, LAUNCHED)

    def test_cancel_during_the_repair_starts_no_game(self):
        self.publish()
        self.server.add_fault("/files/client/objects/", prefix=True, rate=20000)
        session = cli.Session(api_base=self.server.api_base)
        self.addCleanup(session.close)
        launch = session.send("launch_game", {"token": TOKEN, "installPath": self.install_path})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "downloading")
        session.send("cancel_download")
        self.assertEqual(session.answer(launch, timeout=30)["err"],
                         PREFIX + "Repair download cancelled")
        statuses = [e["status"] for e in session.events()]
        self.assertNotIn("complete", statuses)
        self.assertNotIn("launched", statuses)
        self.assertFalse(os.path.exists(self.record))

    def test_other_commands_are_answered_while_the_game_runs(self):
        self.publish()
        open(self.hold, "w").close()
        self.addCleanup(lambda: os.path.exists(self.hold) and os.remove(self.hold))
        # A single worker: had the wait held it, nothing else could be answered.
        session = cli.Session(api_base=self.server.api_base, workers=1)
        self.addCleanup(session.close)
        launch = session.send("launch_game", {"token": TOKEN, "installPath": self.install_path})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "launched")
        other = session.send("check_version", {})
        self.assertEqual(session.answer(other, timeout=10)["ok"]["version"], "1.0.0")
        self.assertFalse(any(l.get("id") == launch for l in session.seen))
        os.remove(self.hold)
        self.assertEqual(session.answer(launch)["ok"], LAUNCHED)
        self.assertTrue(recording_game.wait_for(self.record + ".ended"))

    def test_the_game_outlives_the_launcher_and_its_session(self):
        self.publish()
        open(self.hold, "w").close()
        self.addCleanup(lambda: os.path.exists(self.hold) and os.remove(self.hold))
        session = cli.Session(api_base=self.server.api_base,
                              popen_options={"start_new_session": True})
        session.send("launch_game", {"token": TOKEN, "installPath": self.install_path})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "launched")
        game = recording_game.read_record(self.record)
        launcher_session = os.getsid(session.proc.pid)
        self.assertEqual(game["sid"], game["pid"])
        self.assertNotEqual(game["sid"], launcher_session)

        # What closing the launcher's terminal does to its session: hang-up, then the end.
        os.killpg(session.proc.pid, signal.SIGHUP)
        os.killpg(session.proc.pid, signal.SIGKILL)
        session.proc.wait(timeout=10)
        os.kill(game["pid"], 0)  # still there
        self.assertFalse(os.path.exists(self.record + ".ended"))
        os.remove(self.hold)
        self.assertTrue(recording_game.wait_for(self.record + ".ended"))


if __name__ == "__main__":
    unittest.main()
