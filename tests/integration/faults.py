"""What the fault suites share: a bad network and a misbehaving file store during an update,
through launcher-cli against the stand-in's fault switches. For every fault: the command's text;
no game file ever holds bytes that failed their digest (a watcher hashes the folder throughout);
partial files and cached manifests as a failed, or completed, run leaves them; and the next
install, with the fault gone, ends with every file correct."""

import json
import os
import shutil
import unittest

import cli
import reliability as r
from standin import fixture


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


class FaultFixture(unittest.TestCase):
    """A store with both builds, a verified copy of the old one, and the procedure every fault
    goes through; the test files hold the faults."""

    @classmethod
    def setUpClass(cls):
        cls.store, cls.template = r.store_with_old_build_installed()
        cls.lines = []

    @classmethod
    def tearDownClass(cls):
        r.report("fault suite: %s, %d cases" % (cls.__name__, len(cls.lines)), cls.lines)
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

    # --- what the faults share ---

    def a_pak(self):
        return self.store.object_path(self.store.new["core"], "data/a.pak")

    def object_url(self, relative, package="core"):
        digest = r.entry(self.store.new[package], relative)["sha256"]
        return fixture.objects_base_url(self.server.origin, "client") + "/" + digest

    def mismatch(self, relative, content):
        want = r.entry(self.store.new["core"], relative)["sha256"]
        return (r.INSTALL_PREFIX + "SHA256 mismatch for %s: expected %s, got %s"
                % (relative, want, fixture.sha256_hex(content)))

    def raw_catalogue(self):
        with open(os.path.join(self.store.dir, "client", "catalogue.json"), encoding="utf-8") as f:
            return json.load(f)


def starts(prefix):
    return lambda text: text.startswith(prefix)

