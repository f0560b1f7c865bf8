"""verify_files through launcher-cli against the stand-in store, on real installation folders."""

import json
import os
import unittest

import cli
from standin import fixture

PREFIX = "Verify failed: "
CORE = {"data/a.bin": {"random": 300000, "seed": 1}, "data/b.bin": {"random": 5000, "seed": 2},
        "readme.txt": "hello\n"}
MAPS = {"maps/m1.map": {"random": 70000, "seed": 3}, "maps/m2.map": "m2"}


def game(core=CORE, maps=MAPS, core_manifest=None, maps_manifest=None):
    return {"client": {"version": "1.0.0", "packages": {
        "core": {"files": core, "manifest": core_manifest},
        "maps": {"files": maps, "manifest": maps_manifest}}}}


def install(folder, files):
    for path, value in files.items():
        content = fixture.file_content(value)[0]
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        with open(os.path.join(folder, path), "wb") as f:
            f.write(content)


def content_of(folder, path):
    with open(os.path.join(folder, path), "rb") as f:
        return f.read()


class VerifyFilesTest(cli.StandInTestCase):
    name = "verify"

    def setUp(self):
        super().setUp()
        self.manifests = fixture.make_fixture(self.store, game())["client"]
        self.root = self.scratch_folder("install")
        self.install_path = os.path.join(self.root, "games")
        self.folder = os.path.join(self.install_path, "Client")

    def verify(self, **args):
        return cli.run("verify_files", dict({"installPath": self.install_path}, **args),
                       api_base=self.server.api_base)

    def downloads(self):
        return self.server.count("/files/client/objects/", prefix=True)

    def cached(self, build_type):
        path = os.path.join(self.folder, "manifest-%s.json" % build_type)
        if not os.path.exists(path):
            return None
        with open(path) as f:
            return json.load(f)

    def test_a_same_size_corruption_is_found_and_repaired(self):
        install(self.folder, dict(CORE, **MAPS))
        original = content_of(self.folder, "data/a.bin")
        with open(os.path.join(self.folder, "data/a.bin"), "r+b") as f:
            f.seek(1000)
            f.write(b"\0" * 16)

        result = self.verify()
        self.assertEqual(result.answer, {"ok": None}, result.stderr)
        self.assertEqual(result.plain, ["[integrity] 1 broken/missing files in core \u2014 repairing"])
        self.assertEqual(content_of(self.folder, "data/a.bin"), original)
        self.assertEqual(self.downloads(), 1)
        self.assertEqual(self.cached("core"), self.manifests["core"])
        self.assertIsNone(self.cached("maps"))
        self.assertIn("downloading", result.statuses())
        self.assertEqual(result.events[-1], {
            "downloaded_bytes": 0, "total_bytes": 0, "progress_percent": 100.0, "speed_mbps": 0.0,
            "current_package": None, "current_file": None, "status": "complete"})

    def test_missing_files_are_downloaded_package_by_package(self):
        result = self.verify()
        self.assertEqual(result.answer, {"ok": None}, result.stderr)
        self.assertEqual(result.plain, [
            "[integrity] 3 broken/missing files in core \u2014 repairing",
            "[integrity] 2 broken/missing files in maps \u2014 repairing"])
        for path, value in dict(CORE, **MAPS).items():
            self.assertEqual(content_of(self.folder, path), fixture.file_content(value)[0], path)
        self.assertEqual(self.cached("core"), self.manifests["core"])
        self.assertEqual(self.cached("maps"), self.manifests["maps"])
        self.assertEqual(result.statuses()[-1], "complete")

    def test_nothing_failed_means_no_line_no_download_no_manifest_and_still_complete(self):
        install(self.folder, dict(CORE, **MAPS))
        result = self.verify()
        self.assertEqual(result.answer, {"ok": None}, result.stderr)
        self.assertEqual(result.plain, [])
        self.assertEqual(self.downloads(), 0)
        self.assertEqual(sorted(os.listdir(self.folder)), ["data", "maps", "readme.txt"])
        self.assertEqual(result.statuses(), ["verifying"] * 4 + ["complete"])

    def test_a_pending_update_is_brought_in_and_removed_files_stay_on_disk(self):
        install(self.folder, dict(CORE, **MAPS))
        core = {"data/a.bin": {"random": 300000, "seed": 99}, "data/b.bin": CORE["data/b.bin"]}
        manifests = fixture.make_fixture(self.store, game(core=core))["client"]
        result = self.verify()
        self.assertEqual(result.answer, {"ok": None}, result.stderr)
        self.assertEqual(result.plain, ["[integrity] 1 broken/missing files in core \u2014 repairing"])
        self.assertEqual(content_of(self.folder, "data/a.bin"),
                         fixture.file_content(core["data/a.bin"])[0])
        self.assertEqual(content_of(self.folder, "readme.txt"), b"hello\n")
        self.assertEqual(self.cached("core"), manifests["core"])

    def test_progress_counts_the_declared_sizes_of_earlier_packages(self):
        fixture.make_fixture(self.store, game(core_manifest={"total_size": 1000},
                                              maps_manifest={"total_size": 500}))
        install(self.folder, dict(CORE, **MAPS))
        events = self.verify().events
        real_core = sum(len(fixture.file_content(v)[0]) for v in CORE.values())
        self.assertEqual([(e["current_file"], e["downloaded_bytes"], e["total_bytes"])
                          for e in events[:-1]],
                         [("data/a.bin", 0, 1500), (None, real_core, 1500),
                          ("maps/m1.map", 1000, 1500), (None, 1000 + 70002, 1500)])
        self.assertAlmostEqual(events[2]["progress_percent"], 1000 / 1500 * 100, places=4)

    def test_cancel_during_a_repair(self):
        self.server.add_fault("/files/client/objects/", prefix=True, rate=20000)
        session = cli.Session(api_base=self.server.api_base)
        self.addCleanup(session.close)
        verify = session.send("verify_files", {"installPath": self.install_path})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "downloading")
        cancel = session.send("cancel_download")
        self.assertEqual(session.answer(cancel), {"id": cancel, "ok": None})
        self.assertEqual(session.answer(verify, timeout=30)["err"],
                         PREFIX + "Repair download cancelled")
        self.assertNotIn("complete", [e["status"] for e in session.events()])
        self.assertIsNone(self.cached("core"))
        self.assertEqual(session.plain, ["[integrity] 3 broken/missing files in core \u2014 repairing"])

    def test_failures(self):
        maps_url = fixture.manifest_url(self.server.origin, "client", "maps")
        cases = [
            ("/files/client/manifests/maps.json", {"status": 404},
             "Failed to fetch manifest from " + maps_url),
            ("/api/game/version", {"body": {"version": "1", "available": False, "packages": []}},
             "No game packages available on server"),
            ("/api/game/version", {"body": {"version": "1", "available": True, "packages": []}},
             "No game packages available on server"),
            (fixture.object_path("client", self.manifests["core"]["files"][0]["sha256"]),
             {"status": 500}, "Download of data/a.bin failed: HTTP 500 Internal Server Error"),
        ]
        for path, rule, text in cases:
            with self.subTest(text=text):
                fault = self.server.add_fault(path, **rule)
                try:
                    result = self.verify()
                finally:
                    self.server.clear_faults(fault)
                self.assertEqual(result.err, PREFIX + text)
                self.assertNotIn("complete", result.statuses())
                self.assertIsNone(self.cached("core"))
        # A manifest that cannot be fetched stops everything before the first file is tested.
        fault = self.server.add_fault("/files/client/manifests/maps.json", status=404)
        self.assertEqual(self.verify().events, [])
        self.server.clear_faults(fault)


if __name__ == "__main__":
    unittest.main()
