"""Manifest paths and build types that try to leave the installation folder: refused, and
nothing is written outside it (see hostile.py for the sentinel folders)."""

import os
import unittest

import reliability as r
from hostile import DECODE_ERROR, HostileFixture, HOSTILE
from standin import fixture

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


class HostilePathTest(HostileFixture):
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


if __name__ == "__main__":
    unittest.main()
