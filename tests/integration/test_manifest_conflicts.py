"""Manifests that no installation can satisfy are refused before anything is written or vouched
for: two entries for one file with two digests (in any spelling, in one package or two), or a game
file under the name of a cached manifest. Every command that acts on the remote manifests fails
with its prefix and a text naming the file; entries that agree install as before."""

import os
import unittest

import cli
from standin import fixture

PREFIXES = {
    "install_or_update": "Install/update failed: ",
    "verify_files": "Verify failed: ",
    "launch_game": "Failed to launch game: ",
    "check_for_updates": "Failed to check for updates: ",
}
GAME_EXE = b"#!/bin/sh\nexit 0\n"


def other(path, content):
    """A second entry for `path`, kept apart from the first in the fixture's description."""
    return {"content": content, "path": path}


class ManifestConflictTest(cli.StandInTestCase):
    name = "conflicts"

    def setUp(self):
        super().setUp()
        self.root = self.scratch_folder("root")
        self.folder = os.path.join(self.root, "Client")

    def publish(self, packages):
        return fixture.make_fixture(self.store, {"client": {"version": "1.0.0",
                                                            "packages": packages}})["client"]

    def run_command(self, command):
        return cli.run(command, {"installPath": self.root, "token": "t"},
                       api_base=self.server.api_base)

    def on_disk(self):
        return sorted(os.path.relpath(os.path.join(d, n), self.folder)
                      for d, _, names in os.walk(self.folder) for n in names)

    def test_two_digests_for_one_file_fail_every_command_and_write_nothing(self):
        layouts = [
            ("x twice", {"core": {"files": {"x": b"alpha", "x~2": other("x", b"bravo")}}},
             "x is listed with two digests"),
            ("x and ./x", {"core": {"files": {"x": b"alpha", "./x": b"bravo"}}},
             "x is listed with two digests (also as ./x)"),
            ("d/x and d\\x", {"core": {"files": {"d/x": b"alpha", "d\\x": b"bravo"}}},
             "d/x is listed with two digests (also as d\\x)"),
            ("two packages", {"core": {"files": {"x": b"alpha"}}, "maps": {"files": {"x": b"bravo"}}},
             "x is listed with two digests"),
        ]
        for layout, packages, text in layouts:
            packages["core"]["files"]["Game.exe"] = GAME_EXE
            for command, prefix in PREFIXES.items():
                with self.subTest(layout, command=command):
                    self.setUp()
                    self.publish(packages)
                    result = self.run_command(command)
                    self.assertEqual(result.err, prefix + text, result.answer)
                    self.assertEqual(self.on_disk(), [])
                    self.assertNotIn("[integrity]", "".join(result.plain))
                    self.assertEqual(self.server.count("/files/client/objects/", prefix=True), 0)

    def test_entries_that_agree_install_verify_and_launch_as_before(self):
        layouts = [
            ("x twice", {"core": {"files": {"x": b"alpha", "x~2": other("x", b"alpha")}}}),
            ("x and ./x", {"core": {"files": {"x": b"alpha", "./x": b"alpha"}}}),
            ("d/x and d\\x", {"core": {"files": {"d/x": b"alpha", "d\\x": b"alpha"}}}),
            ("two packages", {"core": {"files": {"x": b"alpha"}}, "maps": {"files": {"x": b"alpha"}}}),
        ]
        for layout, packages in layouts:
            with self.subTest(layout):
                self.setUp()
                packages["core"]["files"]["Game.exe"] = GAME_EXE
                self.publish(packages)
                self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                self.assertEqual(self.run_command("check_for_updates").ok["update_type"],
                                 "up_to_date")
                self.assertEqual(self.run_command("verify_files").answer, {"ok": None})
                launched = self.run_command("launch_game")
                self.assertTrue(launched.ok and launched.ok["success"], launched.answer)
                self.assertNotIn("[integrity]", "".join(launched.plain))
                listed = "d/x" if layout.startswith("d/") else "x"
                with open(os.path.join(self.folder, listed), "rb") as f:
                    self.assertEqual(f.read(), b"alpha")

    def test_a_game_file_at_a_cached_manifests_name_is_never_overwritten(self):
        cases = [
            ("own build type", {"core": {"files": {"manifest-core.json": b"game data",
                                                   "a.bin": b"a"}}}, "core"),
            ("a sibling package's", {"core": {"files": {"manifest-extra.json": b"game data",
                                                        "a.bin": b"a"}},
                                     "extra": {"files": {"e.bin": b"e"}}}, "extra"),
        ]
        for case, packages, owner in cases:
            name = "manifest-%s.json" % owner
            text = ("%s is listed as a game file but is the name of the launcher's cached "
                    "manifest of package %s" % (name, owner))
            for command, prefix in PREFIXES.items():
                with self.subTest(case, command=command):
                    self.setUp()
                    self.publish(packages)
                    # The game file is in place; a.bin is missing, so a repair would run.
                    os.makedirs(self.folder)
                    with open(os.path.join(self.folder, name), "wb") as f:
                        f.write(b"game data")
                    result = self.run_command(command)
                    self.assertEqual(result.err, prefix + text, result.answer)
                    with open(os.path.join(self.folder, name), "rb") as f:
                        self.assertEqual(f.read(), b"game data")
                    self.assertEqual(self.on_disk(), [name])


if __name__ == "__main__":
    unittest.main()
