"""Refused connections, failing or malformed manifests, and a manifest that changes between two
requests, during an update (see faults.py for what is checked)."""

import copy
import unittest

import reliability as r
from faults import Case, FaultFixture, starts
from standin import fixture


class ManifestFaultTest(FaultFixture):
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


if __name__ == "__main__":
    unittest.main()
