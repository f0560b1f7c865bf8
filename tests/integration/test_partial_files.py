"""Partial files are the launcher's own: a hard link or another program's file at a partial name is
never written through or published, a partial file that another process holds is waited for only
while it grows, a transfer refused before its first byte leaves nothing it made, and on a file
system that ignores letter case an update that respells a path keeps the file."""

import fcntl
import os
import shutil
import subprocess
import threading
import time
import unittest

import cli
import reliability
from standin import fixture

INSTALL = "Install/update failed: "
VERIFY = "Verify failed: "
OBJECTS = "/files/client/objects/"
PREFIXES = {"install_or_update": INSTALL, "verify_files": VERIFY}
SHORT_TIMEOUT = dict(os.environ, LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS="1500")
OUTSIDE = b"a file of the player's, outside the installation folder\n"
STRANGER = b"bytes that no manifest vouches for\n"


def rnd(size, seed):
    return {"random": size, "seed": seed}


FILES = {"x.bin": rnd(40000, "x"), "data/y.bin": rnd(30000, "y")}


class InstallationCase(cli.StandInTestCase):
    """Commands on one installation folder; the helpers that look at it."""

    def publish(self, files, version="1.0.0", **catalogue):
        return fixture.make_fixture(self.store, {"client": dict(
            {"version": version, "packages": {"core": {"files": files}}}, **catalogue)})["client"]

    def run_command(self, command, env=None, root=None):
        return cli.run(command, {"installPath": root or self.root}, env=env, timeout=90,
                       api_base=self.server.api_base)

    def session(self, env=None):
        session = cli.Session(api_base=self.server.api_base, env=env)
        self.addCleanup(session.close)
        return session

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def object_path(self, relative):
        entry = next(e for e in self.manifests["core"]["files"] if e["path"] == relative)
        return OBJECTS + entry["sha256"]

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def assert_in_place(self, *relatives):
        for entry in self.manifests["core"]["files"]:
            if not relatives or entry["path"] in relatives:
                self.assertEqual(fixture.sha256_file(self.path(entry["path"])), entry["sha256"],
                                 entry["path"])

    def leftovers(self, root=None):
        root = root or self.root
        return sorted(os.path.relpath(os.path.join(d, n), root)
                      for d, dirs, names in os.walk(root) for n in dirs + names)

    def wait_for_file(self, session, relative):
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "downloading" and
                         l["payload"]["current_file"] == relative)


class PartialFileTest(InstallationCase):
    name = "partials"

    def setUp(self):
        super().setUp()
        self.scratch = self.scratch_folder("scratch")
        self.root = os.path.join(self.scratch, "games")
        self.folder = os.path.join(self.root, "Client")
        os.makedirs(self.folder)
        self.manifests = self.publish(FILES)

    # --- what stands at a partial name ----------------------------------------------------------

    def test_a_hard_link_at_a_partial_name_is_never_written_through(self):
        victim = os.path.join(self.scratch, "victim.bin")
        for command in PREFIXES:
            with self.subTest(command=command):
                with open(victim, "wb") as f:
                    f.write(OUTSIDE)
                os.link(victim, self.path("x.bin.part"))
                self.assertEqual(self.run_command(command).answer, {"ok": None})
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), OUTSIDE)
                self.assertEqual(os.stat(victim).st_nlink, 1)
                self.assert_in_place()
                self.assertEqual(os.stat(self.path("x.bin")).st_nlink, 1)
                os.remove(self.path("x.bin"))

    def test_a_file_put_at_the_partial_name_before_its_publish_is_not_published(self):
        def another_program():
            other = self.path("other")
            with open(other, "wb") as f:
                f.write(STRANGER)
            os.rename(other, self.path("x.bin.part"))

        def a_second_command():
            # A newer build lists the partial name as a game file of its own, and a second
            # install puts it in place.
            self.publish({"x.bin.part": STRANGER}, version="2.0.0")
            self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})

        for who, command in ((another_program, "verify_files"),
                             (a_second_command, "install_or_update")):
            with self.subTest(who=who.__name__, command=command):
                self.setUp()
                fault = self.server.add_fault(self.object_path("x.bin"), stall_after=1000,
                                              resume=True)
                session = self.session()
                first = session.send(command, {"installPath": self.root})
                self.wait_for_file(session, "x.bin")
                who()
                self.server.clear_faults(fault)
                self.assertEqual(session.answer(first)["err"], PREFIXES[command] +
                                 "Download of x.bin failed: the partial file x.bin.part was "
                                 "replaced by another file")
                self.assertFalse(os.path.exists(self.path("x.bin")))
                self.assertEqual(self.read("x.bin.part"), STRANGER)

    # --- a partial file that another process holds ------------------------------------------

    def hold_partial_file(self, relative, grow_for=0.0):
        """Locks the partial file as another launcher would; with `grow_for`, writes to it for
        that long, then lets it go."""
        holder = os.open(self.path(relative), os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(holder, fcntl.LOCK_EX)
        os.write(holder, b"held")
        if not grow_for:
            self.addCleanup(os.close, holder)
            return None

        def grow():
            ends = time.monotonic() + grow_for
            while time.monotonic() < ends:
                time.sleep(0.4)
                os.write(holder, b"+")
            os.close(holder)

        thread = threading.Thread(target=grow)
        thread.start()
        return thread

    def test_a_partial_file_that_stops_growing_in_another_process_ends_the_wait(self):
        for command in PREFIXES:
            with self.subTest(command=command):
                self.setUp()
                self.hold_partial_file("x.bin.part")
                began = time.monotonic()
                result = self.run_command(command, env=SHORT_TIMEOUT)
                self.assertEqual(result.err, PREFIXES[command] +
                                 "Download of x.bin failed: another download of this file stopped "
                                 "making progress: its partial file did not grow for 1.5 seconds")
                self.assertLess(time.monotonic() - began, 30)
                # The later file did not wait for the held one, which stays as it was.
                self.assert_in_place("data/y.bin")
                self.assertEqual(self.read("x.bin.part"), b"held")

    def test_a_partial_file_that_grows_in_another_process_is_waited_for(self):
        grower = self.hold_partial_file("x.bin.part", grow_for=3.0)
        result = self.run_command("install_or_update", env=SHORT_TIMEOUT)
        grower.join()
        self.assertEqual(result.answer, {"ok": None})
        self.assert_in_place()

    def test_a_cancel_ends_the_wait_as_a_cancel(self):
        # A second spelling of the held file waits behind it, not in front of the later file.
        self.manifests = self.publish({"x.bin": FILES["x.bin"], "./x.bin": FILES["x.bin"],
                                       "data/y.bin": FILES["data/y.bin"]})
        self.hold_partial_file("x.bin.part")
        session = self.session()
        install = session.send("install_or_update", {"installPath": self.root})
        self.wait_for_file(session, "data/y.bin")
        session.send("cancel_download")
        self.assertEqual(session.answer(install)["ok"], None)
        self.assertEqual(session.events()[-1]["status"], "cancelled")
        self.assert_in_place("data/y.bin")
        self.assertEqual(self.read("x.bin.part"), b"held")

    # --- transfers that end before their first byte -------------------------------------------

    def test_a_transfer_refused_before_its_first_byte_leaves_nothing_it_made(self):
        deep = {"d/e/x.bin": rnd(20000, "deep")}
        unbuildable = "ftp://127.0.0.1/objects"
        cases = [
            ("404 head", deep, {}, {"status": 404}, "Download of d/e/x.bin failed: HTTP 404 Not "
             "Found"),
            ("refused connection", deep, {"objectsBaseUrl": "http://127.0.0.1:%d/objects" %
                                          reliability.closed_port()}, None, None),
            ("unbuildable URL", deep, {"objectsBaseUrl": unbuildable}, None,
             "Download of d/e/x.bin failed: error building request for url (%s/%s): the URL has "
             "no scheme http or https" % (unbuildable, fixture.sha256_hex(
                 fixture.seeded_bytes(20000, "deep")))),
            ("another file fails first", dict(deep, **{"a.bin": b"a"}), {}, None,
             "Download of a.bin failed: HTTP 404 Not Found"),
        ]
        for name, files, catalogue, rule, text in cases:
            for command in PREFIXES:
                with self.subTest(name, command=command):
                    self.setUp()
                    shutil.rmtree(self.root)
                    self.manifests = self.publish(files, **catalogue)
                    if rule:
                        self.server.add_fault(self.object_path("d/e/x.bin"), **rule)
                    if "a.bin" in files:
                        self.server.add_fault(self.object_path("d/e/x.bin"), delay=5)
                        self.server.add_fault(self.object_path("a.bin"), status=404)
                    result = self.run_command(command)
                    self.assertTrue(result.err.startswith(PREFIXES[command]), result.answer)
                    if text:
                        self.assertEqual(result.err, PREFIXES[command] + text)
                    # The install makes the target's folder before anything else; the transfer
                    # made the rest, and the rest goes.
                    expected = ["Client"] if command == "install_or_update" else []
                    self.assertEqual(self.leftovers(), expected)


class CaseFoldingTest(InstallationCase):
    """An installation on a FAT file system (through FUSE, which gives each spelling of a name an
    inode number of its own)."""

    name = "casefold"

    def setUp(self):
        super().setUp()
        missing = [tool for tool in ("mkfs.vfat", "fusefat", "fusermount") if not shutil.which(tool)]
        if missing or not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skipTest("no FAT file system can be mounted here (missing: %s)" %
                          (", ".join(missing) or "/dev/fuse"))
        scratch = self.scratch_folder("fat")
        image = os.path.join(scratch, "fat.img")
        self.root = os.path.join(scratch, "mnt")
        os.mkdir(self.root)
        with open(image, "wb") as f:
            f.truncate(32 * 1024 * 1024)
        made = subprocess.run(["mkfs.vfat", image], capture_output=True, text=True)
        mounted = made.returncode == 0 and subprocess.run(
            ["fusefat", "-o", "rw+", image, self.root], capture_output=True).returncode == 0
        if not mounted or not os.path.ismount(self.root):
            self.skipTest("the FAT image could not be mounted: %s" % made.stderr.strip())
        self.addCleanup(subprocess.run, ["fusermount", "-u", self.root], capture_output=True)
        self.folder = os.path.join(self.root, "Client")

    def test_an_update_that_respells_a_path_in_letter_case_keeps_the_file(self):
        content = fixture.seeded_bytes(3000, "respelled")
        self.manifests = self.publish({"Data/X.bin": content, "a.bin": b"a"})
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.manifests = self.publish({"data/x.bin": content, "a.bin": b"a"}, version="2.0.0")
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.assert_in_place()
        self.assertEqual(self.run_command("check_for_updates").ok["update_type"], "up_to_date")


if __name__ == "__main__":
    unittest.main()
