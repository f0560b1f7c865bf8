"""What a command takes from the manifests that a catalogue names, through launcher-cli: one budget
for all of them, however many packages name them, and no plain http manifest behind a catalogue
that came over https (a plain http file store stays allowed: its files are checked against digests
that came over https)."""

import json
import os
import shutil
import tempfile
import unittest

import cli
from standin import fixture

MANIFEST_BUDGET = 384 << 20
GAME = {"client": {"version": "1.0.0", "packages": {"core": {"files": {
    "Game.exe": "#!/bin/sh\n", "data/a.bin": {"random": 3000, "seed": 1}}}}}}
COMMANDS = [("check_for_updates", "Failed to check for updates: "),
            ("install_or_update", "Install/update failed: "),
            ("verify_files", "Verify failed: ")]


def catalogue(objects_base, manifest_urls):
    return json.dumps({
        "version": "1.0.0", "available": True, "objectsBaseUrl": objects_base,
        "packages": [{"build_type": "p%d" % i, "version": "1.0.0", "size": 0, "manifestUrl": url}
                     for i, url in enumerate(manifest_urls)]})


class ManifestBudgetTest(cli.StandInTestCase):
    name = "manifest-budget"

    def test_the_manifests_of_one_command_share_one_cap(self):
        if cli.sanitized_build():
            self.skipTest("384 MiB of manifests take minutes a command under a sanitizer")
        # A manifest of 48 MB that reads quickly: what it costs to hold is beside the point here,
        # only that a catalogue naming it again and again gets no more than one cap of them.
        manifests = self.server.publish(GAME)
        body = dict(manifests["client"]["core"], padding="x" * (48 << 20))
        self.server.set_raw("client", "core", json.dumps(body))
        size = len(json.dumps(body))
        url = fixture.manifest_url(fixture.ORIGIN_TOKEN, "client", "core")
        self.server.set_raw("client", None, catalogue(
            fixture.objects_base_url(fixture.ORIGIN_TOKEN, "client"), [url] * 12))
        path = "/files/client/manifests/core.json"
        served = fixture.manifest_url(self.server.origin, "client", "core")
        root = self.scratch_folder("root")
        for command, prefix in COMMANDS:
            with self.subTest(command=command):
                self.server.reset_log()
                result = cli.run(command, {"installPath": os.path.join(root, "games")},
                                 api_base=self.server.api_base,
                                 data_dir=os.path.join(root, "data"))
                self.assertEqual(result.err, prefix + "the manifests of this target are larger "
                                 "than %d bytes together: the limit is passed at %s"
                                 % (MANIFEST_BUDGET, served))
                self.assertEqual(self.server.count(path), MANIFEST_BUDGET // size + 1)
                self.assertEqual(self.server.count("/files/client/objects/", prefix=True), 0)
                self.assertFalse(os.path.exists(os.path.join(root, "games", "Client", "Game.exe")))


class PlainManifestTest(cli.HttpsAndPlainCase):
    game = GAME

    def setUp(self):
        super().setUp()
        root = tempfile.mkdtemp(prefix="plain-manifest-")
        self.addCleanup(shutil.rmtree, root, True)
        self.install = {"installPath": os.path.join(root, "games")}
        self.data_dir = os.path.join(root, "data")

    def run_cli(self, command):
        return cli.run(command, self.install, api_base=self.server.api_base,
                       ca_file=self.server.ca_file, data_dir=self.data_dir)

    def test_an_https_catalogue_names_no_plain_http_manifest(self):
        plain_manifest = fixture.manifest_url(self.plain.origin, "client", "core")
        self.server.set_raw("client", None, catalogue(
            fixture.objects_base_url(self.server.origin, "client"), [plain_manifest]))
        for command, prefix in COMMANDS:
            with self.subTest(command=command):
                self.assertEqual(self.run_cli(command).err, prefix + "Failed to fetch manifest "
                                 "from %s: the catalogue came over https and names it over plain "
                                 "http" % plain_manifest)
        self.assertEqual(self.plain.count("/files/", prefix=True), 0)

    def test_a_plain_http_file_store_still_serves_an_https_catalogue(self):
        self.server.set_raw("client", None, catalogue(
            fixture.objects_base_url(self.plain.origin, "client"),
            [fixture.manifest_url(self.server.origin, "client", "core")]))
        self.assertEqual(self.run_cli("install_or_update").answer, {"ok": None})
        self.assertGreater(self.plain.count("/files/client/objects/", prefix=True), 0)
        with open(os.path.join(self.install["installPath"], "Client", "Game.exe")) as f:
            self.assertEqual(f.read(), "#!/bin/sh\n")


if __name__ == "__main__":
    unittest.main()
