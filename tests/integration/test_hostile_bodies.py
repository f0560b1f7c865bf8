"""Catalogue and manifest bodies of wrong types, with huge numbers, deep nesting, stray bytes,
and very large manifests: refused with the decoding error, or, where valid, installed, and
nothing is written outside the installation folder (see hostile.py)."""

import json
import os
import unittest

import reliability as r
from hostile import DECODE_ERROR, HostileFixture, HOSTILE
from standin import fixture


class HostileBodyTest(HostileFixture):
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
        # 100,000 entries whose last one climbs out: read whole, refused whole.
        files = [{"path": "data/%06d.bin" % i, "sha256": self.hostile_digest, "size": len(HOSTILE)}
                 for i in range(100000)]
        files.append(self.hostile_entry("../escape.bin"))
        fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
        size = os.path.getsize(os.path.join(self.store.dir, "client", "manifests", "core.json"))
        self.server.reset_log()
        self.run_all("100,000 entries, the last one escaping", self.refused)
        self.assertEqual(self.server.count(r.OBJECTS, prefix=True), 0)

        # 600 entries that are all valid: installed completely.
        files = [{"path": "many/%04d.bin" % i, "sha256": self.hostile_digest, "size": len(HOSTILE)}
                 for i in range(600)]
        fixture.set_raw_manifest(self.store.dir, "client", "core", self.core_manifest(files))
        root = self.fresh_root("many")
        result = self.store.run("install_or_update", {"installPath": root}, timeout=300)
        self.assertEqual(result.answer, {"ok": None})
        self.assertEqual(len(os.listdir(os.path.join(root, "Client", "many"))), 600)
        self.assertEqual(self.outside(), [])
        self.lines.append("manifest of 100,001 entries (%.1f MB), last escaping: refused, nothing "
                          "fetched; manifest of 600 files: installed" % (size / 1e6))


if __name__ == "__main__":
    unittest.main()
