"""Network faults while an update downloads its files: resets, bodies that break off, stall,
crawl, carry wrong or extra bytes, errors and a redirect loop (see faults.py for what is checked)."""

import os
import random
import unittest

import reliability as r
from faults import Case, FaultFixture, starts
from standin import fixture

READ_TIMEOUT_ENV = dict(os.environ, LAUNCHER_DOWNLOAD_READ_TIMEOUT_MS="1500")
SEEDS = random.Random(11)


class DownloadFaultTest(FaultFixture):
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
            Case("1000 bytes more than the size", r.INSTALL_PREFIX + "Download of data/a.pak "
                 "failed: the file store sent more than the listed 300000 bytes",
                 broken="data/a.pak", partial=False, fault=(a_pak, {"extra_bytes": 1000})),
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


if __name__ == "__main__":
    unittest.main()
