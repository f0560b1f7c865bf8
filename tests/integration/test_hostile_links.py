"""Symbolic links, named pipes and other files that are not regular files inside the installation
folder: nothing is written or deleted through a link, nothing outside the folder changes, no
command waits on a pipe, and a command that answers success leaves every listed file a regular
file with its listed digest."""

import os
import stat
import unittest

import cli
from standin import fixture

INSTALL = "Install/update failed: "
VERIFY = "Verify failed: "
OUTSIDE = b"a file of the player's, outside the installation folder\n"
FILES = {"x.bin": {"random": 40000, "seed": "x"}, "data/y.bin": {"random": 30000, "seed": "y"}}



class HostileLinkTest(cli.StandInTestCase):
    name = "links"

    def setUp(self):
        super().setUp()
        self.manifests = fixture.make_fixture(self.store, {"client": {
            "version": "1.0.0", "packages": {"core": {"files": FILES}}}})["client"]
        scratch = self.scratch_folder("scratch")
        self.root = os.path.join(scratch, "games")
        self.folder = os.path.join(self.root, "Client")
        os.makedirs(self.folder)
        self.outside = os.path.join(scratch, "outside")
        os.makedirs(self.outside)
        self.victim = os.path.join(self.outside, "victim.bin")
        with open(self.victim, "wb") as f:
            f.write(OUTSIDE)

    def run_command(self, command, **args):
        return cli.run(command, dict({"installPath": self.root, "token": "t"}, **args),
                       api_base=self.server.api_base, timeout=60)

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def assert_outside_untouched(self):
        self.assertEqual(os.listdir(self.outside), ["victim.bin"])
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), OUTSIDE)

    def assert_installed(self):
        for entry in self.manifests["core"]["files"]:
            target = self.path(entry["path"])
            self.assertTrue(stat.S_ISREG(os.lstat(target).st_mode), entry["path"])
            self.assertEqual(fixture.sha256_file(target), entry["sha256"], entry["path"])
        self.assertEqual(self.run_command("check_for_updates").ok["update_type"], "up_to_date")

    def test_links_at_a_partial_name_and_at_a_listed_file_are_replaced(self):
        for command in ("install_or_update", "verify_files"):
            for name in ("x.bin.part", "x.bin"):
                with self.subTest(command=command, link=name):
                    self.setUp()
                    os.symlink(self.victim, self.path(name))
                    result = self.run_command(command)
                    self.assertEqual(result.answer, {"ok": None})
                    self.assert_outside_untouched()
                    self.assert_installed()

    def test_a_link_to_a_file_of_the_listed_size_fails_the_quick_check(self):
        with open(self.victim, "wb") as f:
            f.write(b"v" * 40000)
        os.symlink(self.victim, self.path("x.bin"))
        result = self.run_command("launch_game")
        self.assertIn("[integrity] 2 broken/missing files in core \u2014 repairing", result.plain)
        self.assertFalse(os.path.islink(self.path("x.bin")))
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), b"v" * 40000)

    def test_a_linked_folder_on_a_listed_path_is_neither_written_nor_deleted_through(self):
        os.symlink(self.outside, self.path("data"))
        for command, prefix in (("install_or_update", INSTALL), ("verify_files", VERIFY)):
            with self.subTest(command=command):
                result = self.run_command(command)
                self.assertEqual(result.err, prefix + "Download of data/y.bin failed: data is a "
                                 "symbolic link, which is never followed inside the installation "
                                 "folder")
                self.assert_outside_untouched()

        # An update that removes a file below the linked folder deletes nothing through it.
        os.remove(self.path("data"))
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        os.rename(self.path("data/y.bin"), os.path.join(self.outside, "y.bin"))
        os.rmdir(self.path("data"))
        os.symlink(self.outside, self.path("data"))
        self.manifests = fixture.make_fixture(self.store, {"client": {
            "version": "2.0.0", "packages": {"core": {"files": {"x.bin": FILES["x.bin"]}}}}})["client"]
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.assertTrue(os.path.exists(os.path.join(self.outside, "y.bin")))
        self.assertTrue(os.path.islink(self.path("data")))
        self.assert_installed()

    def test_pipes_never_hold_up_a_command(self):
        # At a listed path: the check counts it as wrong content, the install replaces it.
        os.mkfifo(self.path("x.bin"))
        check = self.run_command("check_for_updates")
        self.assertEqual(check.ok["packages"][0]["new_files"], ["x.bin", "data/y.bin"])
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.assert_installed()
        # At the cached manifest: read as no cached manifest at all.
        os.remove(self.path("manifest-core.json"))
        os.mkfifo(self.path("manifest-core.json"))
        check = self.run_command("check_for_updates")
        self.assertEqual((check.ok["update_type"], check.ok["current_version"]),
                         ("up_to_date", None))
        # At the settings file: the defaults are used.
        data_dir = os.path.join(os.path.dirname(self.root), "data")
        os.makedirs(os.path.join(data_dir, "TallGrove"))
        os.mkfifo(os.path.join(data_dir, "TallGrove", "launcher_settings.json"))
        settings = cli.run("get_settings", {}, data_dir=data_dir, timeout=20)
        self.assertIn("install_path", settings.ok)
        self.assertIn("Failed to load settings, using defaults: ", settings.stderr)


if __name__ == "__main__":
    unittest.main()
