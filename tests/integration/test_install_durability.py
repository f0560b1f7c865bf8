"""A cached manifest vouches only for files that are on the disk in the folder at its path: a folder
moved away during a run fails the command, naming the folder, and the game files are flushed before
the cached manifest that lists them is written."""

import os
import re
import shutil
import subprocess
import unittest

import cli
from standin import fixture

INSTALL = "Install/update failed: "
VERIFY = "Verify failed: "
OBJECTS = "/files/client/objects/"
MOVED = "The folder %s was moved or replaced while the launcher was working in it"


def rnd(size, seed):
    return {"random": size, "seed": seed}


class DurabilityTest(cli.StandInTestCase):
    name = "durability"

    def setUp(self):
        super().setUp()
        self.root = self.scratch_folder("root")
        self.folder = os.path.join(self.root, "Client")
        self.manifests = fixture.make_fixture(self.store, {"client": {
            "version": "1.0.0", "packages": {"core": {"files": {
                "data/a.bin": rnd(200000, "a"), "b.bin": b"b"}}}}})["client"]
        entry = next(e for e in self.manifests["core"]["files"] if e["path"] == "data/a.bin")
        self.a_object = OBJECTS + entry["sha256"]

    def opts(self):
        return {"api_base": self.server.api_base}

    def run_command(self, command):
        return cli.run(command, {"installPath": self.root, "token": "t"}, **self.opts())

    def assert_sound(self):
        for entry in self.manifests["core"]["files"]:
            path = os.path.join(self.folder, entry["path"])
            self.assertEqual(fixture.sha256_file(path), entry["sha256"], entry["path"])
        self.assertEqual(self.run_command("check_for_updates").ok["update_type"], "up_to_date")

    def test_a_folder_moved_during_a_run_fails_naming_it(self):
        cases = [  # command, folder moved (relative to Client), cancel after the move
            ("install_or_update", "", False),
            ("install_or_update", "data", False),
            ("install_or_update", "", True),
            ("verify_files", "", False),
        ]
        for command, moved, cancel in cases:
            with self.subTest(command=command, moved=moved or "Client", cancel=cancel):
                self.setUp()
                if command == "verify_files":
                    self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                    os.remove(os.path.join(self.folder, "data", "a.bin"))
                fault = self.server.add_fault(self.a_object, stall_after=1000, resume=True)
                session = cli.Session(**self.opts())
                self.addCleanup(session.close)
                call = session.send(command, {"installPath": self.root})
                session.wait_for(lambda l: l.get("payload", {}).get("current_file") ==
                                 "data/a.bin" and l["payload"]["status"] == "downloading")
                path = os.path.join(self.folder, moved) if moved else self.folder
                os.rename(path, path + ".moved")
                os.mkdir(path)
                if cancel:
                    session.send("cancel_download")
                else:
                    self.server.clear_faults(fault)
                shown = self.root + "\\Client" + ("\\" + moved if moved else "")
                prefix = VERIFY if command == "verify_files" else INSTALL
                self.assertEqual(session.answer(call).get("err"), prefix + MOVED % shown)
                self.server.clear_faults()
                # Nothing vouches for the files left in the moved folder: an install brings them.
                self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                self.assert_sound()

    def test_the_game_files_reach_the_disk_before_the_cached_manifest(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        if subprocess.run(["strace", "-qq", "-o", os.devnull, "true"]).returncode != 0:
            self.skipTest("strace cannot trace here")
        for command in ("install_or_update", "verify_files"):
            with self.subTest(command=command):
                self.setUp()
                if command == "verify_files":
                    self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                    for name in ("data/a.bin", "b.bin"):
                        os.remove(os.path.join(self.folder, name))
                log = os.path.join(self.root, "strace.log")
                argv = ["strace", "-f", "-qq", "-y", "-o", log, "-e",
                        "trace=rename,renameat,renameat2,syncfs,fsync,fdatasync", cli.CLI,
                        "--api-base", self.server.api_base, command,
                        '{"installPath": "%s"}' % self.root]
                proc = subprocess.run(argv, capture_output=True, text=True, timeout=120)
                self.assertIn('{"ok":null}', proc.stdout.splitlines(), proc.stderr)
                with open(log) as f:
                    calls = f.readlines()  # in the order the calls began
                self.assertFlushedBeforeTheManifest(calls)
                self.assert_sound()

    def assertFlushedBeforeTheManifest(self, calls):
        def where(pattern):
            return [i for i, line in enumerate(calls) if re.search(pattern, line)]

        folder = re.escape(self.folder)
        # The rename that puts a file in place names it as its target.
        published = {name: where(r'rename\w*\(.*, "%s"(\)|,| <)' % re.escape(name))
                     for name in ("a.bin", "b.bin")}
        cached = where(r'rename.*manifest-core\.json"')
        self.assertTrue(cached and all(published.values()), calls)
        # One flush of the folder's file system after the last publish, or each file's own
        # before its publish.
        last = max(found[0] for found in published.values())
        whole = [i for i in where(r"syncfs\(\d+<%s[/>]" % folder) if last < i < cached[0]]
        each = all(any(i < published[name][0] for i in where(
            r"f(data)?sync\(\d+<%s/(.*/)?%s\.part>" % (folder, re.escape(name))))
            for name in published)
        self.assertTrue(whole or (each and last < cached[0]), calls)


if __name__ == "__main__":
    unittest.main()
