"""check_for_updates through launcher-cli against the stand-in server, with the installation's
files and cached manifests on disk."""

import json
import os
import struct
import unittest

import cli
from standin import fixture

PREFIX = "Failed to check for updates: "

CORE = {"Game.exe": b"#!/bin/sh\n", "data/a.bin": b"alpha" * 100,
        "data/maps/b.bin": b"bravo" * 30}
EXTRA = {"extra/x.pak": b"x" * 700, "extra/y.pak": b"y" * 11}
SERVER = {"srv.bin": b"server files"}


def game(version="2.0.0", core=None, extra=None, **client):
    client_target = {"version": version, "packages": {"core": {"files": core or CORE},
                                                      "extra": {"files": extra or EXTRA}}}
    client_target.update(client)
    return {"client": client_target, "server": {"version": "9.0.0", "packages": {
        "srv": {"files": SERVER}}}}


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def percent(done, total):
    return 0.0 if total == 0 else f32(f32(f32(done) / f32(total)) * 100)


def as_f32(events):
    """The events with their two numbers read back as the 32-bit values the launcher sent."""
    return [dict(e, progress_percent=f32(e["progress_percent"]), speed_mbps=f32(e["speed_mbps"]))
            for e in events]


def checking(path, done, total):
    return {"downloaded_bytes": done, "total_bytes": total, "progress_percent": percent(done, total),
            "speed_mbps": 0.0, "current_package": None, "current_file": path,
            "status": "checking"}


class CheckForUpdatesTest(cli.StandInTestCase):
    name = "check-updates"
    tls = True

    def setUp(self):
        super().setUp()
        self.manifests = fixture.make_fixture(self.store, game())
        self.install = self.scratch_folder("install")

    def check(self, args=None, **options):
        if args is None:
            args = {"installPath": self.install, "target": "client"}
        return cli.run("check_for_updates", args, api_base=self.server.api_base,
                       ca_file=self.server.ca_file, **options)

    def put_files(self, files, folder="Client"):
        for path, content in files.items():
            target = os.path.join(self.install, folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(content)

    def cache_manifest(self, build_type, manifest, folder="Client"):
        os.makedirs(os.path.join(self.install, folder), exist_ok=True)
        with open(os.path.join(self.install, folder, "manifest-%s.json" % build_type), "w") as f:
            json.dump(manifest, f, indent=2)

    def package(self, result, build_type):
        return next(p for p in result.ok["packages"] if p["build_type"] == build_type)

    def test_fresh_install_lists_every_file_and_reports_the_last_of_each_package(self):
        result = self.check()
        self.assertEqual(result.err, None)
        core_total = self.manifests["client"]["core"]["total_size"]
        extra_total = self.manifests["client"]["extra"]["total_size"]
        total = core_total + extra_total
        self.assertEqual(result.ok, {
            "version": "2.0.0", "current_version": None,
            "packages": [
                {"build_type": "core", "is_fresh_install": True, "new_files": list(CORE),
                 "changed_files": [], "deleted_files": [], "download_size": core_total,
                 "change_ratio": 1.0},
                {"build_type": "extra", "is_fresh_install": True, "new_files": list(EXTRA),
                 "changed_files": [], "deleted_files": [], "download_size": extra_total,
                 "change_ratio": 1.0}],
            "total_download_size": total, "update_type": "fresh"})
        # One progress sequence across both packages, against one total.
        self.assertEqual(as_f32(result.events), [checking("data/maps/b.bin", core_total, total),
                                                 checking("extra/y.pak", total, total)])
        # Each event is one compact line, its numbers in their shortest 32-bit form.
        line = json.dumps(result.lines[0], separators=(",", ":"))
        self.assertEqual(line, '{"event":"download-progress","payload":{"downloaded_bytes":%d,'
                         '"total_bytes":%d,"progress_percent":48.14004,"speed_mbps":0.0,'
                         '"current_package":null,"current_file":"data/maps/b.bin",'
                         '"status":"checking"}}' % (core_total, total))

    def test_partly_present_install_hashes_what_exists(self):
        self.put_files({"data/a.bin": CORE["data/a.bin"], "Game.exe": b"damaged"})
        self.put_files(EXTRA)
        result = self.check()
        core = self.package(result, "core")
        self.assertEqual(core["new_files"], ["Game.exe", "data/maps/b.bin"])
        self.assertFalse(core["is_fresh_install"])
        self.assertEqual(core["download_size"],
                         len(CORE["Game.exe"]) + len(CORE["data/maps/b.bin"]))
        self.assertEqual(f32(core["change_ratio"]), f32(f32(2) / f32(3)))
        extra = self.package(result, "extra")
        self.assertEqual((extra["new_files"], extra["is_fresh_install"], extra["download_size"],
                          extra["change_ratio"]), ([], False, 0, 0.0))
        self.assertEqual(result.ok["update_type"], "update")
        self.assertEqual(result.ok["total_download_size"], core["download_size"])
        sizes = [len(CORE[p]) for p in CORE] + [len(EXTRA[p]) for p in EXTRA]
        total = sum(sizes)
        done = [sum(sizes[:i + 1]) for i in range(len(sizes))]
        paths = list(CORE) + list(EXTRA)
        self.assertEqual(as_f32(result.events),
                         [checking(path, done[i], total) for i, path in enumerate(paths)])

    def test_every_file_present_without_cached_manifests_is_up_to_date(self):
        self.put_files(CORE)
        self.put_files(EXTRA)
        result = self.check()
        self.assertEqual(result.ok["update_type"], "up_to_date")
        self.assertEqual(result.ok["total_download_size"], 0)
        self.assertEqual(len(result.events), len(CORE) + len(EXTRA))

    def test_cached_manifests_equal_to_the_remote_ones_mean_no_hashing(self):
        for name, manifest in self.manifests["client"].items():
            self.cache_manifest(name, manifest)
        result = self.check()  # the files themselves are not even there
        self.assertEqual(result.ok["update_type"], "up_to_date")
        self.assertEqual(result.ok["current_version"], "2.0.0")
        self.assertEqual(result.ok["total_download_size"], 0)
        self.assertEqual(result.events, [])
        for package in result.ok["packages"]:
            self.assertEqual(package["change_ratio"], 0.0)

    def test_cached_manifests_in_another_form_are_read_and_compared(self):
        for name, manifest in self.manifests["client"].items():
            folder = os.path.join(self.install, "Client")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "manifest-%s.json" % name), "w") as f:
                json.dump(dict(reversed(list(manifest.items())), extra=[1]), f)
        result = self.check()
        self.assertEqual(result.ok["update_type"], "up_to_date")
        self.assertEqual(result.ok["current_version"], "2.0.0")
        self.assertEqual(result.events, [])

    def test_removed_files_only_make_an_update_of_nothing_to_download(self):
        old = fixture.make_fixture(self.store, game(version="1.0.0",
                                                    core=dict(CORE, **{"old/z.bin": b"z"})))
        self.cache_manifest("core", old["client"]["core"])
        self.cache_manifest("extra", old["client"]["extra"])
        fixture.make_fixture(self.store, game())
        result = self.check()
        self.assertEqual(result.ok["update_type"], "update")
        self.assertEqual(result.ok["total_download_size"], 0)
        self.assertEqual(result.ok["current_version"], "1.0.0")
        self.assertEqual(self.package(result, "core")["deleted_files"], ["old/z.bin"])
        self.assertEqual(result.events, [])

    def test_changed_digest_is_checked_on_disk(self):
        old = fixture.make_fixture(self.store, game(version="1.0.0",
                                                    core=dict(CORE, Game=b"-")))
        self.manifests = fixture.make_fixture(
            self.store, game(core=dict(CORE, **{"data/a.bin": b"new alpha"})))
        self.cache_manifest("core", old["client"]["core"])
        self.cache_manifest("extra", self.manifests["client"]["extra"])
        self.put_files({"data/a.bin": CORE["data/a.bin"]})  # the old content
        result = self.check()
        core = self.package(result, "core")
        self.assertEqual((core["new_files"], core["changed_files"], core["deleted_files"]),
                         ([], ["data/a.bin"], ["Game"]))
        self.assertEqual(core["download_size"], len(b"new alpha"))
        total = len(b"new alpha")
        self.assertEqual(as_f32(result.events), [checking("data/a.bin", total, total)])

    def test_current_version_is_that_of_the_first_cached_manifest_listed(self):
        core = self.manifests["client"]["core"]
        self.cache_manifest("core", dict(core, version="1.1"))
        self.cache_manifest("extra", dict(self.manifests["client"]["extra"], version="1.2"))
        self.cache_manifest("retired", dict(core, version="0.9"))  # no package of the catalogue
        versions = {"manifest-core.json": "1.1", "manifest-extra.json": "1.2",
                    "manifest-retired.json": "0.9"}
        first = next(n for n in os.listdir(os.path.join(self.install, "Client")) if n in versions)
        self.assertEqual(self.check().ok["current_version"], versions[first])
        # A first entry that is no manifest decides as well.
        os.remove(os.path.join(self.install, "Client", first))
        os.mkdir(os.path.join(self.install, "Client", first))
        listed = [n for n in os.listdir(os.path.join(self.install, "Client")) if n in versions]
        expected = None if listed[0] == first else versions[listed[0]]
        self.assertEqual(self.check().ok["current_version"], expected)

    def test_target_selects_the_folder_only_when_exactly_server(self):
        self.cache_manifest("srv", self.manifests["server"]["srv"], folder="Server")
        for args, version, current in [
                ({"installPath": self.install}, "2.0.0", None),
                ({"installPath": self.install, "target": None}, "2.0.0", None),
                ({"installPath": self.install, "target": "Server"}, "2.0.0", None),
                ({"installPath": self.install, "target": "server"}, "9.0.0", "9.0.0")]:
            with self.subTest(args=args):
                result = self.check(args)
                self.assertEqual(result.ok["version"], version)
                self.assertEqual(result.ok["current_version"], current)

    def test_install_path_in_the_home_folder(self):
        env = dict(os.environ, HOME=self.install)
        self.put_files(CORE, folder="Games/TallGrove/Client")
        result = self.check({"installPath": "~/Games/TallGrove", "target": "client"}, env=env)
        self.assertEqual(self.package(result, "core")["new_files"], [])

    def test_unavailable_target_and_target_without_packages(self):
        self.cache_manifest("core", dict(self.manifests["client"]["core"], version="0.5"))
        fixture.make_fixture(self.store, game(available=False))
        result = self.check()
        self.assertEqual(result.ok, {"version": "2.0.0", "current_version": "0.5", "packages": [],
                                     "total_download_size": 0, "update_type": "unavailable"})
        fixture.set_raw_catalogue(self.store, "client",
                                  {"version": "3", "available": True, "packages": []})
        result = self.check()
        self.assertEqual(result.ok, {"version": "3", "current_version": "0.5", "packages": [],
                                     "total_download_size": 0, "update_type": "fresh"})

    def test_failure_texts(self):
        extra_url = fixture.manifest_url(self.server.origin, "client", "extra")
        cases = [
            ("/api/game/version", {"status": 500}, PREFIX + "Failed to fetch game version"),
            ("/files/client/manifests/extra.json", {"status": 404},
             PREFIX + "Failed to fetch manifest from " + extra_url),
            ("/files/client/manifests/extra.json", {"body": '{"version":"1"}'},
             PREFIX + "error decoding response body"),
        ]
        for path, rule, text in cases:
            with self.subTest(path=path, rule=rule):
                self.server.clear_faults()
                self.server.add_fault(path, **rule)
                result = self.check()
                self.assertEqual(result.err, text)
                self.assertEqual(result.events, [])

    def test_a_cached_manifest_that_is_no_manifest_counts_as_fresh(self):
        os.makedirs(os.path.join(self.install, "Client"))
        with open(os.path.join(self.install, "Client", "manifest-core.json"), "wb") as f:
            f.write(b"\xef\xbb\xbf" + json.dumps(self.manifests["client"]["core"]).encode())
        result = self.check()
        self.assertTrue(self.package(result, "core")["is_fresh_install"])
        self.assertEqual(result.ok["current_version"], None)

    def test_arguments_are_refused_before_the_command_runs(self):
        result = self.check({"target": "client"})
        self.assertEqual(result.err, "invalid args `installPath` for command `check_for_updates`: "
                                     "command check_for_updates missing required key installPath")
        result = self.check({"installPath": 5})
        self.assertTrue(result.err.startswith("invalid args `installPath` for command "
                                              "`check_for_updates`: "), result.err)


if __name__ == "__main__":
    unittest.main()
