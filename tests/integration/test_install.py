"""install_or_update and cancel_download through launcher-cli against the stand-in file store."""

import hashlib
import json
import os
import time
import unittest

import cli
from standin import fixture

PREFIX = "Install/update failed: "
OBJECTS = "/files/client/objects/"


def rnd(size, seed):
    return {"random": size, "seed": seed}


def game(packages, version="1.0.0", **target):
    return {"client": dict({"version": version, "packages": packages}, **target)}


TWO_PACKAGES = {
    "core": {"files": {"Game.exe": b"#!/bin/sh\n", "data/core.pak": rnd(300000, "core"),
                       "readme.txt": "v1\n"}},
    "maps": {"files": {"maps/harbor.map": rnd(200000, "harbor"), "maps/ridge.map": b"ridge"}},
}



class InstallTest(cli.StandInTestCase):
    name = "install"
    tls = True

    def setUp(self):
        super().setUp()
        self.root = self.scratch_folder("root")
        self.folder = os.path.join(self.root, "Client")

    # --- helpers ---------------------------------------------------------------------------

    def publish(self, description):
        return fixture.make_fixture(self.store, description)["client"]

    def opts(self):
        return {"api_base": self.server.api_base, "ca_file": self.server.ca_file}

    def install(self, args=None, env=None):
        return cli.run("install_or_update", args or {"installPath": self.root}, env=env,
                       **self.opts())

    def session(self, env=None):
        session = cli.Session(env=env, **self.opts())
        self.addCleanup(session.close)
        return session

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def cached(self, build_type):
        with open(self.path("manifest-%s.json" % build_type)) as f:
            return json.load(f)

    def requested(self):
        return [r["path"][len(OBJECTS):] for r in self.server.requests(OBJECTS, prefix=True)]

    def object_path(self, manifest, relative):
        entry = next(e for e in manifest["files"] if e["path"] == relative)
        return OBJECTS + entry["sha256"]

    def assert_installed(self, manifests):
        for build_type, manifest in manifests.items():
            self.assertEqual(self.cached(build_type), manifest)
            for entry in manifest["files"]:
                self.assertEqual(fixture.sha256_file(self.path(entry["path"])), entry["sha256"].lower())

    def wait_for_request(self, path, timeout=10):
        deadline = time.monotonic() + timeout
        while self.server.count(path) == 0:
            self.assertLess(time.monotonic(), deadline, "no request for " + path)
            time.sleep(0.02)

    def leftover_parts(self):
        return sorted(os.path.relpath(os.path.join(d, n), self.folder)
                      for d, _, names in os.walk(self.folder) for n in names
                      if n.endswith(".part"))

    # --- complete runs -----------------------------------------------------------------

    def test_fresh_install_of_two_packages(self):
        manifests = self.publish(game(TWO_PACKAGES))
        result = self.install()
        self.assertEqual((result.returncode, result.answer), (0, {"ok": None}))
        self.assert_installed(manifests)
        self.assertEqual(self.leftover_parts(), [])

        statuses = result.statuses()
        self.assertEqual(statuses[-1], "complete")
        self.assertEqual(set(statuses[:-1]), {"checking", "downloading"})
        downloading = [e for e in result.events if e["status"] == "downloading"]
        total = sum(m["total_size"] for m in manifests.values())
        self.assertTrue(all(e["total_bytes"] == total for e in downloading))
        # The byte count runs on across both packages against the one total.
        counts = [e["downloaded_bytes"] for e in downloading]
        self.assertEqual(counts, sorted(counts))
        self.assertEqual(counts[-1], total)
        self.assertEqual([e["current_package"] for e in downloading][-1], "maps")
        self.assertEqual(result.events[-1], {
            "downloaded_bytes": 0, "total_bytes": 0, "progress_percent": 100.0, "speed_mbps": 0.0,
            "current_package": None, "current_file": None, "status": "complete"})

    def test_only_exactly_server_installs_the_server(self):
        fixture.make_fixture(self.store, {"server": {"version": "2.0.0", "packages": {
            "server": {"files": {"srv.bin": b"srv"}}}}})
        self.publish(game({"core": {"files": {"a.bin": b"a"}}}))
        self.assertIsNone(self.install({"installPath": self.root, "target": "server"}).ok)
        self.assertIsNone(self.install({"installPath": self.root, "target": "Server"}).ok)
        self.assertEqual(sorted(os.listdir(os.path.join(self.root, "Server"))),
                         ["manifest-server.json", "srv.bin"])
        self.assertEqual(sorted(os.listdir(self.folder)), ["a.bin", "manifest-core.json"])

    def test_update_downloads_new_and_changed_files_and_deletes_removed_ones(self):
        self.publish(game(TWO_PACKAGES))
        self.assertIsNone(self.install().ok)
        v2 = {"core": {"files": {"Game.exe": b"#!/bin/sh\n", "data/core.pak": rnd(300000, "core"),
                                 "readme.txt": "v2\n", "data/new.pak": rnd(5000, "new")}},
              "maps": {"files": {"maps/harbor.map": rnd(200000, "harbor")}}}
        manifests = self.publish(game(v2, version="2.0.0"))
        self.server.reset_log()

        result = self.install()
        self.assertIsNone(result.ok)
        self.assert_installed(manifests)
        self.assertFalse(os.path.exists(self.path("maps/ridge.map")))
        expected = {self.object_path(manifests["core"], p)[len(OBJECTS):]
                    for p in ("readme.txt", "data/new.pak")}
        self.assertEqual(set(self.requested()), expected)
        self.assertEqual(result.statuses()[-1], "complete")

    def test_up_to_date_installation_rewrites_the_manifests_and_only_completes(self):
        manifests = self.publish(game(TWO_PACKAGES))
        self.assertIsNone(self.install().ok)
        for build_type in manifests:
            os.utime(self.path("manifest-%s.json" % build_type), ns=(0, 0))
        self.server.reset_log()

        result = self.install()
        self.assertIsNone(result.ok)
        self.assertEqual(result.statuses(), ["complete"])
        self.assertEqual(self.requested(), [])
        for build_type in manifests:
            self.assertNotEqual(os.stat(self.path("manifest-%s.json" % build_type)).st_mtime_ns, 0)
        self.assert_installed(manifests)

    def test_correct_files_already_on_disk_are_not_requested(self):
        manifests = self.publish(game(TWO_PACKAGES))
        os.makedirs(self.path("data"))
        with open(self.path("data/core.pak"), "wb") as f:
            f.write(fixture.seeded_bytes(300000, "core"))
        with open(self.path("readme.txt"), "w") as f:
            f.write("stale\n")
        result = self.install()
        self.assertIsNone(result.ok)
        self.assert_installed(manifests)
        self.assertNotIn(self.object_path(manifests["core"], "data/core.pak")[len(OBJECTS):],
                         self.requested())
        self.assertEqual(len(self.requested()), 4)

    def test_stale_partial_file_is_rewritten_from_its_first_byte(self):
        manifests = self.publish(game({"core": {"files": {"maps/a.pk3": b"fresh content"}}}))
        os.makedirs(self.path("maps"))
        with open(self.path("maps/a.pk3.part"), "wb") as f:
            f.write(b"x" * 100000)
        self.assertIsNone(self.install().ok)
        self.assert_installed(manifests)
        self.assertEqual(self.leftover_parts(), [])

    def test_zero_length_file_is_created_without_a_report(self):
        manifests = self.publish(game({"core": {"files": {"empty.cfg": b"", "b.bin": b"b"}}}))
        result = self.install()
        self.assertIsNone(result.ok)
        self.assert_installed(manifests)
        self.assertEqual(os.path.getsize(self.path("empty.cfg")), 0)
        files = [e["current_file"] for e in result.events if e["status"] == "downloading"]
        self.assertEqual(files, ["b.bin"])

    def test_capital_letter_digests_are_requested_as_written_and_accepted(self):
        content = b"capital letters"
        upper = hashlib.sha256(content).hexdigest().upper()
        manifests = self.publish(game({"core": {"files": {"c.bin": {"content": content,
                                                                    "sha256": upper}}}}))
        self.assertIsNone(self.install().ok)
        self.assertEqual(self.requested(), [upper])
        self.assert_installed(manifests)
        self.server.reset_log()
        self.assertEqual(self.install().statuses(), ["complete"])
        self.assertEqual(self.requested(), [])

    def test_objects_base_url_loses_every_trailing_slash(self):
        base = fixture.objects_base_url(fixture.ORIGIN_TOKEN, "client") + "//"
        manifests = self.publish(game({"core": {"files": {"a.bin": b"a"}}}, objectsBaseUrl=base))
        self.assertIsNone(self.install().ok)
        self.assertEqual(self.server.requests(OBJECTS, prefix=True)[0]["path"],
                         self.object_path(manifests["core"], "a.bin"))

    def test_a_path_listed_twice_is_written_by_one_transfer(self):
        content = b"first" * 1000
        manifest = self.publish(game({"core": {"files": {"a.bin": content}}}))["core"]
        manifest["files"].append(dict(manifest["files"][0]))
        fixture.set_raw_manifest(self.store, "client", "core", manifest)
        self.server.add_fault(OBJECTS, prefix=True, rate=20000)
        result = self.install()
        self.assertEqual(result.answer, {"ok": None})
        with open(self.path("a.bin"), "rb") as f:
            self.assertEqual(f.read(), content)
        # The second entry waits for the first one's transfer and then finds the file in place.
        self.assertEqual(self.server.count(OBJECTS, prefix=True), 1)

    def test_no_packages_fails_before_anything_is_created(self):
        for target in ({"available": False}, {}):
            with self.subTest(target=target):
                self.publish(game({} if not target else {"core": {"files": {"a": b"a"}}},
                                  **target))
                result = self.install()
                self.assertEqual(result.err, PREFIX + "No game packages available on server")
                self.assertFalse(os.path.exists(self.folder))

    # --- failures ----------------------------------------------------------------------

    def test_a_404_among_many_ends_the_run_and_later_files_are_never_tried(self):
        files = {"a/missing.bin": {"content": b"gone", "store": False}}
        files.update({"b/%02d.bin" % i: rnd(2000, i) for i in range(40)})
        manifests = self.publish(game({"core": {"files": files}}))
        # The others hang after their head, so nothing but the 404 can end a transfer.
        self.server.add_fault(OBJECTS, prefix=True, stall_after=0)
        self.server.add_fault(self.object_path(manifests["core"], "a/missing.bin"), status=404)
        result = self.install()
        self.assertEqual(result.err, PREFIX + "Download of a/missing.bin failed: HTTP 404 Not Found")
        self.assertNotIn("complete", result.statuses())
        self.assertFalse(os.path.exists(self.path("manifest-core.json")))
        # The first 16 started; the 24 after them were never requested.
        self.assertLessEqual(len(self.requested()), 16)

    def test_digest_mismatch_removes_the_partial_file_and_keeps_the_old_target(self):
        self.publish(game({"core": {"files": {"data/x.pak": b"old content"}}}))
        self.assertIsNone(self.install().ok)
        old_manifest = self.cached("core")
        manifests = self.publish(game({"core": {"files": {"data/x.pak": rnd(50000, "x")}}},
                                      version="2.0.0"))
        expected = manifests["core"]["files"][0]["sha256"]
        self.server.add_fault(OBJECTS + expected, corrupt=True)
        result = self.install()
        got = hashlib.sha256(bytes(b ^ 0xFF for b in fixture.seeded_bytes(50000, "x"))).hexdigest()
        self.assertEqual(result.err, PREFIX + "SHA256 mismatch for data/x.pak: expected %s, got %s"
                         % (expected, got))
        with open(self.path("data/x.pak"), "rb") as f:
            self.assertEqual(f.read(), b"old content")
        self.assertEqual(self.leftover_parts(), [])
        self.assertEqual(self.cached("core"), old_manifest)

    def test_body_dropped_half_way_fails_and_leaves_the_partial_file(self):
        manifests = self.publish(game({"core": {"files": {"big.bin": rnd(100000, "big")}}}))
        self.server.add_fault(self.object_path(manifests["core"], "big.bin"), drop_after=30000)
        result = self.install()
        self.assertEqual(result.err,
                         PREFIX + "Download of big.bin failed: error decoding response body")
        self.assertEqual(os.path.getsize(self.path("big.bin.part")), 30000)
        self.assertFalse(os.path.exists(self.path("big.bin")))
        self.assertFalse(os.path.exists(self.path("manifest-core.json")))

    def test_a_stalled_transfer_fails_after_the_read_time_out(self):
        manifests = self.publish(game({"core": {"files": {"maps/s.map": rnd(60000, "s")}}}))
        self.server.add_fault(self.object_path(manifests["core"], "maps/s.map"), stall_after=1000)
        env = dict(os.environ, LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS="1500")
        result = self.install(env=env)
        self.assertEqual(result.err, PREFIX + "Download of maps/s.map failed: "
                         "no data received for 1.5 seconds")
        self.assertEqual(os.path.getsize(self.path("maps/s.map.part")), 1000)

    # --- cancels -----------------------------------------------------------------------

    def test_cancel_before_the_call_is_forgotten(self):
        manifests = self.publish(game(TWO_PACKAGES))
        session = self.session()
        self.assertEqual(session.answer(session.send("cancel_download", {"any": 1})), {"id": 1, "ok": None})
        answer = session.answer(session.send("install_or_update", {"installPath": self.root}))
        self.assertEqual(answer, {"id": 2, "ok": None})
        self.assertEqual(session.events()[-1]["status"], "complete")
        self.assert_installed(manifests)

    def test_cancel_while_a_manifest_is_on_its_way_ends_the_install_before_any_transfer(self):
        self.publish(game(TWO_PACKAGES))
        self.assertIsNone(self.install().ok)
        manifests = self.publish(game(dict(TWO_PACKAGES, core={"files": dict(
            TWO_PACKAGES["core"]["files"], **{"readme.txt": "v2\n"})}), version="2.0.0"))
        self.server.add_fault("/files/client/manifests/core.json", delay=30)
        self.server.reset_log()
        session = self.session()
        install = session.send("install_or_update", {"installPath": self.root})
        self.wait_for_request("/files/client/manifests/core.json")
        session.send("cancel_download")
        self.assertEqual(session.answer(install, timeout=10)["ok"], None)
        self.assertEqual(self.requested(), [])
        events = session.events()
        self.assertEqual(events[-1]["status"], "cancelled")
        self.assertEqual((events[-1]["downloaded_bytes"], events[-1]["total_bytes"]), (0, 0))
        # Nothing was planned, so the cached manifests stay those of the installed build.
        self.assertEqual(self.cached("core")["version"], "1.0.0")
        self.assertEqual(self.cached("maps")["version"], "1.0.0")
        self.server.clear_faults()
        self.assertIsNone(self.install().ok)
        self.assertEqual(self.requested(), [self.object_path(manifests["core"],
                                                             "readme.txt")[len(OBJECTS):]])
        self.assert_installed(manifests)

    def cancel_while_streaming(self, fault):
        """Installs two packages; `maps` streams under `fault` until the cancel."""
        manifests = self.publish(game(TWO_PACKAGES))
        slow = self.object_path(manifests["maps"], "maps/harbor.map")
        self.server.add_fault(slow, **fault)
        session = self.session()
        install = session.send("install_or_update", {"installPath": self.root})
        session.wait_for(lambda l: l.get("payload", {}).get("current_file") == "maps/harbor.map"
                         and l["payload"]["status"] == "downloading")
        session.send("cancel_download")
        answer = session.answer(install, timeout=10)
        self.assertEqual(answer["ok"], None)
        return manifests, session.events()

    def assert_maps_interrupted(self, manifests, events):
        core_total = manifests["core"]["total_size"]
        self.assertEqual(events[-1]["status"], "cancelled")
        # The count as it stood before the interrupted run: the first package's bytes.
        self.assertEqual(events[-1]["downloaded_bytes"], core_total)
        self.assertEqual(events[-1]["total_bytes"], core_total + manifests["maps"]["total_size"])
        self.assertNotIn("complete", [e["status"] for e in events])
        self.assertEqual(self.cached("core"), manifests["core"])
        self.assertFalse(os.path.exists(self.path("maps/harbor.map")))
        self.assertEqual(self.leftover_parts(), [])
        listed = [e["path"] for e in self.cached("maps")["files"]]
        self.assertNotIn("maps/harbor.map", listed)
        # The next run fetches what is missing and completes.
        self.server.clear_faults()
        self.assertIsNone(self.install().ok)
        self.assert_installed(manifests)

    def test_cancel_during_a_transfer(self):
        manifests, events = self.cancel_while_streaming({"rate": 20000})
        self.assert_maps_interrupted(manifests, events)

    def test_cancel_during_a_stall_takes_effect_without_another_chunk(self):
        manifests, events = self.cancel_while_streaming({"stall_after": 5000})
        self.assert_maps_interrupted(manifests, events)

    def test_interrupted_update_deletes_its_removed_files_on_the_next_complete_run(self):
        self.publish(game({"core": {"files": {"old.bin": b"old", "keep.bin": b"keep"}}}))
        self.assertIsNone(self.install().ok)
        manifests = self.publish(game({"core": {"files": {"keep.bin": b"keep",
                                                          "new.bin": rnd(100000, "n")}}},
                                      version="2.0.0"))
        self.server.add_fault(self.object_path(manifests["core"], "new.bin"), stall_after=100)
        session = self.session()
        install = session.send("install_or_update", {"installPath": self.root})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "downloading")
        session.send("cancel_download")
        self.assertIsNone(session.answer(install, timeout=10)["ok"])
        # Still on disk, so still named: a later complete run knows to delete it.
        self.assertTrue(os.path.exists(self.path("old.bin")))
        self.assertEqual([e["path"] for e in self.cached("core")["files"]],
                         ["keep.bin", "old.bin"])
        self.server.clear_faults()
        self.assertIsNone(self.install().ok)
        self.assertFalse(os.path.exists(self.path("old.bin")))
        self.assert_installed(manifests)


if __name__ == "__main__":
    unittest.main()
