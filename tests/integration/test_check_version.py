"""The catalogue commands through launcher-cli against the stand-in API server."""

import json
import unittest

import cli
from standin import fixture

GAME = {
    "client": {"version": "1.2.0", "packages": {"core": {"files": {"a.bin": b"abc"}}}},
    "server": {"version": "7.0.0", "packages": {"srv": {"files": {"s.bin": b"s"}}}},
}
PREFIX = "Failed to check version: "


class CheckVersionTest(cli.StandInTestCase):
    name = "check-version"
    tls = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        fixture.make_fixture(cls.store, GAME)

    def check(self, args):
        return cli.run("check_version", args, api_base=self.server.api_base,
                       ca_file=self.server.ca_file)

    def test_only_exactly_server_selects_the_server(self):
        for args, version in [({}, "1.2.0"), ({"target": None}, "1.2.0"),
                              ({"target": "Server"}, "1.2.0"), ({"target": " server"}, "1.2.0"),
                              ({"target": "client"}, "1.2.0"), ({"target": "server"}, "7.0.0")]:
            with self.subTest(args=args):
                result = self.check(args)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.ok["version"], version)

    def test_reply_is_compact_and_in_declaration_order(self):
        catalogue = {"packages": [{"manifestUrl": "https://x/m.json", "size": 9, "version": "2",
                                   "build_type": "core", "extra": [1]}],
                     "available": True, "version": "3", "release": {"notes": "n"}}
        fixture.set_raw_catalogue(self.store, "client", catalogue)
        try:
            result = cli.run("check_version", {}, api_base=self.server.api_base,
                             ca_file=self.server.ca_file)
            lines = [l for l in result.lines if "ok" in l]
            self.assertEqual(json.dumps(lines[0], separators=(",", ":")),
                             '{"ok":{"version":"3","available":true,"objectsBaseUrl":"",'
                             '"packages":[{"build_type":"core","version":"2","size":9,'
                             '"manifestUrl":"https://x/m.json"}]}}')
        finally:
            fixture.make_fixture(self.store, GAME)

    def test_failure_texts(self):
        path = "/api/game/version"
        package = {"build_type": "c", "version": "1", "manifestUrl": "u"}
        cases = [
            ({"status": 404, "body": {"version": "1"}}, "Failed to fetch game version"),
            ({"status": 500}, "Failed to fetch game version"),
            ({"status": 204}, "error decoding response body"),
            ({"body": '{"version":"1","available":true,"packages":[]} x'},
             "error decoding response body"),
            ({"body": {"version": "1", "available": "true", "packages": []}},
             "error decoding response body"),
            ({"body": {"version": "1", "available": True}}, "error decoding response body"),
            ({"body": {"version": "1", "available": True, "packages": [dict(package, size=-1)]}},
             "error decoding response body"),
            ({"body": {"version": "1", "available": True, "packages": [dict(package, size=1.5)]}},
             "error decoding response body"),
        ]
        for rule, text in cases:
            with self.subTest(rule=rule):
                fault = self.server.add_fault(path, **rule)
                try:
                    self.assertEqual(self.check({}).err, PREFIX + text)
                finally:
                    self.server.clear_faults(fault)

    def test_extra_key_and_absent_base_url_are_read(self):
        body = {"version": "1", "available": False, "packages": [], "objects": 1}
        fault = self.server.add_fault("/api/game/version", body=body)
        try:
            self.assertEqual(self.check({}).ok,
                             {"version": "1", "available": False, "objectsBaseUrl": "",
                              "packages": []})
        finally:
            self.server.clear_faults(fault)

    def test_unreachable_server(self):
        result = cli.run("check_version", {"target": "server"}, api_base="http://127.0.0.1:9/api")
        self.assertEqual(result.err, PREFIX + "error sending request for url "
                         "(http://127.0.0.1:9/api/game/version?target=server)")

    def test_untrusted_certificate_is_refused(self):
        result = cli.run("check_version", {}, api_base=self.server.api_base)
        self.assertTrue(result.err.startswith(PREFIX + "error sending request for url ("))

    def test_install_path_is_the_default_for_both_targets(self):
        for args in [{}, {"target": "server"}]:
            self.assertEqual(cli.run("get_install_path", args).ok, "~/Games/TallGrove")


if __name__ == "__main__":
    unittest.main()
