"""What the hostile-input suites share: a store whose catalogue and manifests a case replaces
with hostile bodies, and the check that nothing is written outside the installation folder. Each
install path lies in a sentinel folder that must hold nothing else afterwards, inside a scratch
folder that must hold nothing but the sentinel."""

import json
import os
import shutil
import tempfile
import unittest

import reliability as r
from standin import fixture

DECODE_ERROR = "error decoding response body"
COMMANDS = {"install_or_update": r.INSTALL_PREFIX,
            "check_for_updates": "Failed to check for updates: ",
            "verify_files": r.VERIFY_PREFIX}
HOSTILE = b"written by a hostile manifest\n"

class HostileFixture(unittest.TestCase):
    """The store, the sentinel folder and the checks; the test files hold the cases."""

    @classmethod
    def setUpClass(cls):
        if not r.command_built("install_or_update", {"installPath": "/nonexistent"}):
            raise unittest.SkipTest("install_or_update is not built yet")
        cls.store = r.Store()
        cls.built = [c for c in COMMANDS if r.command_built(c, {"installPath": "/nonexistent"})]
        cls.hostile_digest = fixture.put_object(cls.store.dir, "client", HOSTILE)
        cls.lines = ["commands that read the bodies: %s" % ", ".join(cls.built)]

    @classmethod
    def tearDownClass(cls):
        r.report("hostile-input suite: " + cls.__name__, cls.lines)
        cls.store.stop()

    def setUp(self):
        self.server = self.store.server
        self.server.clear_faults()
        self.store.publish_new()
        self.scratch = tempfile.mkdtemp(prefix="reliability-hostile-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.sentinel = os.path.join(self.scratch, "sentinel")
        os.mkdir(self.sentinel)
        self.roots = set()

    # --- helpers -----------------------------------------------------------------------------

    def fresh_root(self, name):
        self.roots.add(name)
        return os.path.join(self.sentinel, name)

    def outside(self):
        """What lies in the scratch folder besides the sentinel, the install paths in it, and
        their "Client" and "Server" folders."""
        found = [n for n in os.listdir(self.scratch) if n != "sentinel"]
        for name in os.listdir(self.sentinel):
            root = os.path.join(self.sentinel, name)
            if name not in self.roots or not os.path.isdir(root):
                found.append(os.path.join("sentinel", name))
                continue
            found += [os.path.join("sentinel", name, n) for n in os.listdir(root)
                      if n not in ("Client", "Server")]
        return found

    def run_all(self, name, expect):
        """Runs every built command on a fresh install path; checks the texts and that nothing
        is written outside. `expect(command, prefix, result)` checks one answer."""
        for command in self.built:
            root = self.fresh_root("%d-%s" % (len(self.roots), command))
            result = self.store.run(command, {"installPath": root}, timeout=120)
            with self.subTest(case=name, command=command):
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                expect(command, COMMANDS[command], result)
                self.assertEqual(self.outside(), [])

    def refused(self, command, prefix, result):
        self.assertEqual(result.err, prefix + DECODE_ERROR)

    def core_manifest(self, files):
        return {"version": "9.9.9", "build_type": "core", "file_count": len(files),
                "total_size": sum(f["size"] for f in files), "files": files}

    def hostile_entry(self, path):
        return {"path": path, "sha256": self.hostile_digest, "size": len(HOSTILE)}

    def raw_catalogue(self):
        with open(os.path.join(self.store.dir, "client", "catalogue.json"), encoding="utf-8") as f:
            return json.load(f)

