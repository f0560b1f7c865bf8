"""A bad network and a misbehaving file store during an update, through launcher-cli against the
stand-in's fault switches. For every fault: the command's text; no game file ever holds bytes
that failed their digest (a watcher hashes the folder throughout); partial files and cached
manifests as a failed, or completed, run leaves them; and the next install, with the fault gone,
ends with every file correct."""

import copy
import json
import os
import random
import shutil
import tempfile
import unittest

import cli
import reliability as r
from standin import fixture

READ_TIMEOUT_ENV = dict(os.environ, LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS="1500")
SEEDS = random.Random(11)


class Case:
    """One fault and what must hold after it.

    `text`: the exact answer text, or a callable checking it. `failing`: the package whose run
    fails (None: nothing fails). `partial`: for the file that breaks, whether its partial file
    must be gone (False), must stay (True), or may be either (None)."""

    def __init__(self, name, text, failing="core", broken=None, partial=None, fault=None,
                 env=None, api_base=None, catalogue=None, downloads=True):
        self.name, self.text, self.failing, self.broken = name, text, failing, broken
        self.partial, self.fault, self.env = partial, fault, env
        self.api_base, self.catalogue, self.downloads = api_base, catalogue, downloads


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not r.command_built("install_or_update", {"installPath": "/nonexistent"}):
            raise unittest.SkipTest("install_or_update is not built yet")
        cls.store = r.Store()
        cls.template = tempfile.mkdtemp(prefix="reliability-template-")
        fixture.make_fixture(cls.store.dir, r.game(r.OLD, "1.0.0"))
        result = cls.store.run("install_or_update", {"installPath": cls.template})
        assert result.answer == {"ok": None}, result.answer
        cls.store.publish_new()
        cls.lines = []

    @classmethod
    def tearDownClass(cls):
        r.report("fault suite: %d cases" % len(cls.lines), cls.lines)
        cls.store.stop()
        shutil.rmtree(cls.template, True)

    def setUp(self):
        self.server = self.store.server
        self.server.clear_faults()
        self.server.reset_log()
        self.store.publish_new()

    # --- the one procedure every fault goes through -------------------------------------------

    def run_case(self, case):
        old, new = self.store.old, self.store.new
        installation = r.Installation(self.template)
        self.addCleanup(installation.remove)
        self.server.reset_log()
        if case.fault:
            path, rule = case.fault
            self.server.add_fault(path, **rule)
        if case.catalogue:
            fixture.set_raw_catalogue(self.store.dir, "client", case.catalogue)
        opts = self.store.opts()
        if case.api_base:
            opts["api_base"] = case.api_base

        with r.Watcher(installation, r.vouched_digests(old, new)) as watcher:
            result = cli.run("install_or_update", {"installPath": installation.root},
                             env=case.env, timeout=90, **opts)
        self.server.clear_faults()
        self.store.publish_new()

        with self.subTest(case.name, check="answer"):
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            if case.failing is None:
                self.assertEqual(result.answer, {"ok": None})
            elif callable(case.text):
                self.assertTrue(case.text(result.err or ""), result.answer)
            else:
                self.assertEqual(result.err, case.text)
        with self.subTest(case.name, check="no unverified bytes"):
            self.assertEqual(watcher.violations, [])
        with self.subTest(case.name, check="state left behind"):
            self.check_left_state(case, installation)
        if not case.downloads:
            self.assertEqual(self.server.count(r.OBJECTS, prefix=True), 0,
                             "files were fetched before every manifest was read")

        with self.subTest(case.name, check="next install"):
            again = self.store.run("install_or_update", {"installPath": installation.root})
            self.assertEqual(again.answer, {"ok": None})
            self.assert_installed(installation, new)
        self.lines.append("%-34s %-62.62s watcher %4d scans, 0 unverified; next install correct"
                          % (case.name, result.err or "null (completed)", watcher.scans))

    def check_left_state(self, case, installation):
        old, new = self.store.old, self.store.new
        packages = list(new)
        if case.failing is None:
            self.assert_installed(installation, new)
            return
        failed_at = packages.index(case.failing)
        for package in packages[:failed_at]:  # completed and saved in full
            self.assertEqual(installation.cached(package), new[package])
        for package in packages[failed_at:]:  # untouched, removed paths kept
            self.assertEqual(installation.cached(package), old[package])
        for e in old["maps"]["files"]:
            if e["path"] not in {f["path"] for f in new["maps"]["files"]}:
                self.assertTrue(os.path.exists(installation.path(e["path"])), e["path"])
        if case.broken:
            self.assertEqual(r.sha256_file(installation.path(case.broken)),
                             r.entry(old[case.failing], case.broken)["sha256"],
                             "the old copy of the broken file is kept")
            part = installation.path(case.broken) + ".part"
            if case.partial is not None:
                self.assertEqual(os.path.exists(part), case.partial, part)

    def assert_installed(self, installation, build):
        for package, manifest in build.items():
            self.assertEqual(installation.cached(package), manifest)
            for e in manifest["files"]:
                self.assertEqual(r.sha256_file(installation.path(e["path"])), e["sha256"], e["path"])
        self.assertEqual(installation.partial_files(), [])

    # --- the faults ---------------------------------------------------------------------------

    def a_pak(self):
        return self.store.object_path(self.store.new["core"], "data/a.pak")

    def object_url(self, relative, package="core"):
        digest = r.entry(self.store.new[package], relative)["sha256"]
        return fixture.objects_base_url(self.server.origin, "client") + "/" + digest

    def mismatch(self, relative, content):
        want = r.entry(self.store.new["core"], relative)["sha256"]
        return (r.INSTALL_PREFIX + "SHA256 mismatch for %s: expected %s, got %s"
                % (relative, want, fixture.sha256_hex(content)))

    def test_network_faults_during_the_download_pass(self):
        a_pak = self.a_pak()
        content = fixture.seeded_bytes(300000, "a2")
        drop_at, stall_at = SEEDS.randrange(1, 300000), SEEDS.randrange(1, 300000)
        cases = [
            Case("reset before the head", r.INSTALL_PREFIX + "error sending request for url (%s)"
                 % self.object_url("data/a.pak"), broken="data/a.pak", partial=False,
                 fault=(a_pak, {"reset": True})),
            Case("body dropped at byte %d" % drop_at, starts(r.INSTALL_PREFIX), broken="data/a.pak",
                 partial=True, fault=(a_pak, {"drop_after": drop_at})),
            Case("body reset at byte %d" % drop_at, starts(r.INSTALL_PREFIX), broken="data/a.pak",
                 partial=True, fault=(a_pak, {"drop_after": drop_at, "rst": True})),
            Case("body stalled at byte %d" % stall_at, starts(r.INSTALL_PREFIX),
                 broken="data/a.pak", fault=(a_pak, {"stall_after": stall_at}),
                 env=READ_TIMEOUT_ENV),
            Case("slow body (150 kB/s)", None, failing=None,
                 fault=(r.OBJECTS, {"prefix": True, "rate": 150000})),
            Case("wrong bytes of the right length", self.mismatch(
                "data/a.pak", bytes(b ^ 0xFF for b in content)), broken="data/a.pak",
                partial=False, fault=(a_pak, {"corrupt": True})),
            Case("1000 bytes more than the size", self.mismatch(
                "data/a.pak", content + fixture.seeded_bytes(1000, "extra")), broken="data/a.pak",
                partial=False, fault=(a_pak, {"extra_bytes": 1000})),
            Case("404", r.INSTALL_PREFIX + "Download of data/a.pak failed: HTTP 404 Not Found",
                 broken="data/a.pak", partial=False, fault=(a_pak, {"status": 404})),
            Case("500", r.INSTALL_PREFIX +
                 "Download of data/a.pak failed: HTTP 500 Internal Server Error",
                 broken="data/a.pak", partial=False, fault=(a_pak, {"status": 500})),
            Case("redirect loop", lambda t: t.startswith(r.INSTALL_PREFIX) and "redirect" in t,
                 broken="data/a.pak", partial=False, fault=(a_pak, {"redirect_loop": True})),
            Case("404 in the second package", r.INSTALL_PREFIX +
                 "Download of maps/m1.map failed: HTTP 404 Not Found", failing="maps",
                 broken="maps/m1.map", partial=False,
                 fault=(self.store.object_path(self.store.new["maps"], "maps/m1.map"),
                        {"status": 404})),
        ]
        for case in cases:
            self.run_case(case)

    def test_connection_refused(self):
        port = r.closed_port()
        catalogue = self.raw_catalogue()
        catalogue["objectsBaseUrl"] = "http://127.0.0.1:%d/files/client/objects" % port
        self.run_case(Case(
            "file store refuses connections",
            starts(r.INSTALL_PREFIX + "error sending request for url (http://127.0.0.1:%d/files/"
                   "client/objects/" % port), catalogue=catalogue))
        api = "http://127.0.0.1:%d/api" % r.closed_port()
        self.run_case(Case(
            "API server refuses connections",
            starts(r.INSTALL_PREFIX + "error sending request for url (%s/game/version" % api),
            api_base=api, downloads=False))

    def test_manifest_faults_fail_before_any_file_is_fetched(self):
        path = self.store.manifest_path("maps")
        url = fixture.manifest_url(self.server.origin, "client", "maps")
        cases = [
            Case("manifest 404", r.INSTALL_PREFIX + "Failed to fetch manifest from " + url,
                 fault=(path, {"status": 404}), downloads=False),
            Case("manifest 500", r.INSTALL_PREFIX + "Failed to fetch manifest from " + url,
                 fault=(path, {"status": 500}), downloads=False),
            Case("manifest of wrong bytes", r.INSTALL_PREFIX + "error decoding response body",
                 fault=(path, {"corrupt": True}), downloads=False),
            Case("manifest with trailing bytes", r.INSTALL_PREFIX + "error decoding response body",
                 fault=(path, {"extra_bytes": 3}), downloads=False),
            Case("manifest body dropped", starts(r.INSTALL_PREFIX),
                 fault=(path, {"drop_after": 40}), downloads=False),
            Case("manifest redirect loop", starts(r.INSTALL_PREFIX),
                 fault=(path, {"redirect_loop": True}), downloads=False),
        ]
        for case in cases:
            self.run_case(case)

    def test_manifest_that_changes_between_two_requests(self):
        # The store serves the new build to a first request and a newer one to every later
        # request; the install must install, and cache, what it fetched itself.
        newer_packages = copy.deepcopy(r.NEW)
        newer_packages["core"]["files"]["data/a.pak"] = r.rnd(300000, "a3")
        newer = fixture.make_fixture(self.store.dir, r.game(newer_packages, "3.0.0"))["client"]
        allowed = r.vouched_digests(self.store.old, self.store.new, newer)
        for first in ("install_or_update", "check_for_updates"):
            self.store.publish_new()
            self.server.clear_faults()
            installation = r.Installation(self.template)
            self.addCleanup(installation.remove)
            self.server.add_fault(self.store.manifest_path("core"),
                                  bodies=[self.store.new["core"], newer["core"]])
            if first == "install_or_update":  # a first install that fails on a file
                self.server.add_fault(self.a_pak(), status=404, times=1)
            earlier = self.store.run(first, {"installPath": installation.root})
            if "not built yet" in (earlier.err or ""):
                self.lines.append("%-34s %s is not built yet" % ("manifest changes, " + first, first))
                continue
            with r.Watcher(installation, allowed) as watcher:
                result = self.store.run("install_or_update", {"installPath": installation.root})
            with self.subTest(first=first):
                self.assertEqual(watcher.violations, [])
                self.assertEqual(result.answer, {"ok": None})
                self.assertEqual(installation.cached("core"), newer["core"])
                self.assertEqual(installation.cached("maps"), self.store.new["maps"])
                self.assertEqual(r.sha256_file(installation.path("data/a.pak")),
                                 r.entry(newer["core"], "data/a.pak")["sha256"])
                self.server.clear_faults()
                fixture.make_fixture(self.store.dir, r.game(newer_packages, "3.0.0"))
                again = self.store.run("install_or_update", {"installPath": installation.root})
                self.assertEqual(again.answer, {"ok": None})
                self.assertEqual(again.statuses(), ["complete"])
            self.lines.append("%-34s then install_or_update cached the manifest it fetched; "
                              "watcher %d scans, 0 unverified" % ("manifest changes, " + first,
                                                                  watcher.scans))

    def raw_catalogue(self):
        with open(os.path.join(self.store.dir, "client", "catalogue.json"), encoding="utf-8") as f:
            return json.load(f)


def starts(prefix):
    return lambda text: text.startswith(prefix)


if __name__ == "__main__":
    unittest.main()
