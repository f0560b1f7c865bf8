"""A hostile file store and API server: manifest paths that try to leave the installation folder,
build types with separators, bodies of the wrong types and with huge numbers, a very large
manifest. Every command that reads them answers with its text and never writes outside the
installation folder: the install path lies in a sentinel folder that must hold nothing else
afterwards, inside a scratch folder that must hold nothing but the sentinel."""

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

# Every form of a path that leaves, or may leave, the folder on Windows or POSIX. "{abs}" is an
# absolute path into the scratch folder.
ESCAPING_PATHS = [
    "../escape.bin", "..\\escape.bin", "data/../../escape.bin", "data\\..\\..\\escape.bin",
    "data/..\\..\\escape.bin", "data\\../../escape.bin", "./../escape.bin", "a/./../../escape.bin",
    "data/..", "data\\..", "..", "../", "{abs}", "/escape.bin", "\\escape.bin",
    "C:/escape.bin", "c:\\escape.bin", "C:escape.bin", "Z:", "\\\\server\\share\\escape.bin",
    "//server/share/escape.bin", "\\\\?\\C:\\escape.bin", "\\\\.\\C:\\escape.bin", "",
]
# Names that look alike but stay inside, and must be installed there.
INSIDE_PATHS = ["./data/dot.bin", "data//double.bin", ".../three.bin", "a..b/c..", ".. x/y.bin",
                "data/.hidden", "C/not-a-drive.bin", "1:/digit.bin"]


class HostileTest(unittest.TestCase):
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
        r.report("hostile-input suite", cls.lines)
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

    # --- cases --------------------------------------------------------------------------------

    def test_manifest_paths_that_leave_the_folder_fail_the_whole_manifest(self):
        for path in ESCAPING_PATHS:
            path = path.replace("{abs}", os.path.join(self.scratch, "abs-escape.bin"))
            # A valid entry first: nothing of a refused manifest may be fetched either.
            files = [{"path": "ok.bin", "sha256": self.hostile_digest, "size": len(HOSTILE)},
                     self.hostile_entry(path)]
            fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
            self.server.reset_log()
            self.run_all("path %r" % path, self.refused)
            self.assertEqual(self.server.count(r.OBJECTS, prefix=True), 0, path)
        self.lines.append("%d escaping manifest paths: every built command refused the manifest "
                          "(%s), nothing fetched, nothing outside" % (len(ESCAPING_PATHS),
                                                                       DECODE_ERROR))

    def test_names_that_only_look_like_escapes_stay_inside(self):
        files = [self.hostile_entry(p) for p in INSIDE_PATHS]
        fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
        root = self.fresh_root("inside")
        result = self.store.run("install_or_update", {"installPath": root})
        self.assertEqual(result.answer, {"ok": None})
        folder = os.path.realpath(os.path.join(root, "Client"))
        for path in INSIDE_PATHS:
            target = os.path.realpath(os.path.join(folder, path))
            self.assertTrue(target.startswith(folder + os.sep), path)
            self.assertEqual(r.sha256_file(target), self.hostile_digest, path)
        self.assertEqual(self.outside(), [])
        self.lines.append("%d look-alike paths (%s ...) installed inside the folder"
                          % (len(INSIDE_PATHS), ", ".join(INSIDE_PATHS[:3])))

    def test_build_types_with_separators_write_no_manifest_outside(self):
        build_types = ["../evil", "..\\evil", "a/b", "a\\b", "/evil", "../../../abs-evil"]
        for build_type in build_types:
            self.store.publish_new()
            catalogue = self.raw_catalogue()
            catalogue["packages"][0]["build_type"] = build_type
            fixture.set_raw_catalogue(self.store.dir, "client", catalogue)

            def expect(command, prefix, result):
                if command == "check_for_updates":  # reads only: nothing to refuse
                    return
                self.assertIsNotNone(result.err)
                self.assertTrue(result.err.startswith(prefix), result.err)

            self.run_all("build type %r" % build_type, expect)
            for directory, _, files in os.walk(self.scratch):
                for name in files:
                    self.assertFalse("evil" in name, os.path.join(directory, name))
        self.lines.append("%d build types with separators: refused when a manifest is to be "
                          "saved, no manifest file written anywhere" % len(build_types))

    def test_bodies_of_wrong_types_and_huge_numbers_are_refused(self):
        good = self.store.new["core"]
        entry = dict(good["files"][0])
        manifests = {
            "version is a number": dict(good, version=1),
            "files is an object": dict(good, files={}),
            "files is null": dict(good, files=None),
            "size is a string": dict(good, files=[dict(entry, size="5")]),
            "size is negative": dict(good, files=[dict(entry, size=-1)]),
            "size has a fraction": dict(good, files=[dict(entry, size=1.0)]),
            "size has an exponent": dict(good, files=[dict(entry, size=1e3)]),
            "size is 2^64": "__RAW__" + json.dumps(dict(good, files=[dict(entry, size=1)])).replace(
                '"size": 1', '"size": 18446744073709551616'),
            "total_size is 1e400": "__RAW__" + json.dumps(dict(good, total_size=7)).replace(
                '"total_size": 7', '"total_size": 1e400'),
            "path is null": dict(good, files=[dict(entry, path=None)]),
            "sha256 is a list": dict(good, files=[dict(entry, sha256=[entry["sha256"]])]),
            "entry is a string": dict(good, files=["Game.exe"]),
            "a key twice": "__RAW__" + json.dumps(good)[:-1] + ', "version": "x"}',
            "a million brackets": "__RAW__" + json.dumps(good)[:-1] + ', "x": ' + "[" * 1000000
            + "]" * 1000000 + "}",
            "NUL after the manifest": "__RAW__" + json.dumps(good) + "\u0000junk",
            "byte-order mark after a blank": "__RAW__ \ufeff" + json.dumps(good),
            "not JSON": "__RAW__<html>",
            "empty": "__RAW__",
        }
        for name, body in manifests.items():
            raw = body[len("__RAW__"):].encode() if isinstance(body, str) else body
            fixture.set_raw_manifest(self.store.dir, "client", "core", raw)
            self.run_all("manifest " + name, self.refused)
        self.store.publish_new()

        catalogues = {
            "version is a number": {"version": 2},
            "available is a string": {"available": "yes"},
            "packages is an object": {"packages": {}},
            "package size is 2^64": "size",
            "package is a number": {"packages": [7]},
            "a million brackets": "deep",
        }
        for name, change in catalogues.items():
            self.store.publish_new()
            catalogue = self.raw_catalogue()
            if change == "size":
                body = json.dumps(catalogue).replace('"size": %d' % catalogue["packages"][0]["size"],
                                                     '"size": 18446744073709551616')
            elif change == "deep":
                body = json.dumps(catalogue)[:-1] + ', "x": ' + "[" * 1000000 + "]" * 1000000 + "}"
            else:
                body = json.dumps(dict(catalogue, **change))
            fixture.set_raw_catalogue(self.store.dir, "client", body.encode())

            def expect(command, prefix, result):
                self.assertTrue((result.err or "").startswith(prefix), result.err)
                self.assertTrue(result.err.endswith(DECODE_ERROR), result.err)

            self.run_all("catalogue " + name, expect)
        self.lines.append("%d manifest bodies and %d catalogue bodies of wrong types, huge numbers, "
                          "deep nesting, NUL, byte-order mark: all refused with '%s', no crash"
                          % (len(manifests), len(catalogues), DECODE_ERROR))

    def test_huge_sizes_that_fit_do_not_break_the_totals(self):
        # Sizes of 2^64-1 are valid numbers: the sums of a plan and of the progress overflow an
        # unsigned 64-bit counter. The run must still end well, with valid JSON events.
        files = [dict(self.hostile_entry("big%d.bin" % i), size=2 ** 64 - 1) for i in range(3)]
        manifest = self.core_manifest(files)
        manifest["total_size"] = 2 ** 64 - 1
        fixture.set_raw_manifest(self.store.dir, "client", "core", manifest)
        root = self.fresh_root("huge-sizes")
        result = self.store.run("install_or_update", {"installPath": root})
        self.assertEqual(result.answer, {"ok": None})
        for e in files:
            self.assertEqual(r.sha256_file(os.path.join(root, "Client", e["path"])),
                             self.hostile_digest)
        for event in result.events:
            self.assertTrue(0 <= event["progress_percent"] < float("inf"), event)
        self.assertEqual(self.outside(), [])
        self.lines.append("sizes of 2^64-1: install completed, %d events with finite percentages"
                          % len(result.events))

    def test_very_large_manifests(self):
        # 200,000 entries whose last one climbs out: read whole, refused whole.
        files = [{"path": "data/%06d.bin" % i, "sha256": self.hostile_digest, "size": len(HOSTILE)}
                 for i in range(200000)]
        files.append(self.hostile_entry("../escape.bin"))
        fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
        size = os.path.getsize(os.path.join(self.store.dir, "client", "manifests", "core.json"))
        self.server.reset_log()
        self.run_all("200,000 entries, the last one escaping", self.refused)
        self.assertEqual(self.server.count(r.OBJECTS, prefix=True), 0)

        # 1,500 entries that are all valid: installed completely.
        files = [{"path": "many/%04d.bin" % i, "sha256": self.hostile_digest, "size": len(HOSTILE)}
                 for i in range(1500)]
        fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
        root = self.fresh_root("many")
        result = self.store.run("install_or_update", {"installPath": root}, timeout=300)
        self.assertEqual(result.answer, {"ok": None})
        self.assertEqual(len(os.listdir(os.path.join(root, "Client", "many"))), 1500)
        self.assertEqual(self.outside(), [])
        self.lines.append("manifest of 200,001 entries (%.1f MB), last escaping: refused, nothing "
                          "fetched; manifest of 1,500 files: installed" % (size / 1e6))

    def raw_catalogue(self):
        with open(os.path.join(self.store.dir, "client", "catalogue.json"), encoding="utf-8") as f:
            return json.load(f)


if __name__ == "__main__":
    unittest.main()
