"""A hostile or broken server through launcher-cli: bodies that cost memory beyond their size,
bodies without end, answers that trickle, redirects that downgrade or carry a body elsewhere, URLs
that are no http(s) address; and commands that keep being answered while another waits on such a
server. The limits that would take a minute are shortened through launcher-cli's environment."""

import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import cli
from standin import fixture
from standin.server import StandIn

MANIFEST = "/files/client/manifests/core.json"
LOGIN = "/api/loginUser"
CATALOGUE = "/api/game/version"
GAME = {"client": {"version": "1.0.0", "packages": {"core": {"files": {
    "Game.exe": "#!/bin/sh\n", "data/a.bin": {"random": 3000, "seed": 1}}}}}}
CHECK = "Failed to check for updates: "
INSTALL = "Install/update failed: "


def items_body(prefix, count, suffix):
    return (prefix + "{}," * (count - 1) + "{}" + suffix).encode()


MANIFEST_HEAD = '{"version":"1","build_type":"core","file_count":0,"total_size":0,"files":['
CATALOGUE_HEAD = '{"version":"1","available":true,"packages":['


def zeros_body(head, size):
    """A record whose list holds `0,0,...,0` to make the body about `size` bytes."""
    count = (size - len(head) - 2) // 2
    return (head + "0," * (count - 1) + "0]}").encode()


# Run by a fresh interpreter: starts the command, then prints the command's peak memory in KiB.
PEAK_OF_CHILD = """import os, resource, sys
os.waitpid(os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ), 0)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)
"""


class NetworkCase(cli.HttpsAndPlainCase):
    game = GAME

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server.add_user("ana", "hunter2")

    def setUp(self):
        super().setUp()
        self.root = tempfile.mkdtemp(prefix="hostile-network-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.catalogue_url = self.server.api_base + "/game/version?target=client"
        self.manifest_url = fixture.manifest_url(self.server.origin, "client", "core")

    def argv(self, command, args):
        return [cli.CLI] + cli.options(api_base=self.server.api_base, ca_file=self.server.ca_file,
                                       data_dir=os.path.join(self.root, "data")) + [
            command, json.dumps(args)]

    def run_cli(self, command, args=None, env=None):
        result = cli.run(command, args, env=dict(os.environ, **(env or {})), timeout=60,
                         api_base=self.server.api_base, ca_file=self.server.ca_file,
                         data_dir=os.path.join(self.root, "data"))
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result

    def install_args(self):
        return {"installPath": os.path.join(self.root, "games")}

    def session(self, **opts):
        session = cli.Session(api_base=self.server.api_base, ca_file=self.server.ca_file,
                              data_dir=os.path.join(self.root, "data"), **opts)
        self.addCleanup(session.close)
        return session

    def wait_for_request(self, path, server=None):
        deadline = time.monotonic() + 30
        while (server or self.server).count(path) == 0:
            self.assertLess(time.monotonic(), deadline, "no request to " + path)
            time.sleep(0.02)

    def publish_body(self, name, body):
        self.server.publish(GAME)
        if name == "manifest":
            fixture.set_raw_manifest(self.server.fixture_dir, "client", "core", body)
        else:
            fixture.set_raw_catalogue(self.server.fixture_dir, "client", body)

    def catalogue(self, **changes):
        with open(os.path.join(self.server.fixture_dir, "client", "catalogue.json")) as f:
            catalogue = json.load(f)
        catalogue.update(changes)
        return catalogue


class HostileBodiesTest(NetworkCase):
    def peak_kib(self, command, args):
        """launcher-cli's peak resident memory for one command, and its answer. A process's peak
        starts from that of whatever ran exec, so launcher-cli is started by a fresh interpreter,
        not by this one with its bodies and its server."""
        proc = subprocess.run([sys.executable, "-c", PEAK_OF_CHILD] + self.argv(command, args),
                              capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        lines, _ = cli.split_output(proc.stdout.decode().splitlines())
        return int(proc.stderr.decode().split()[-1]), lines[-1]

    def answer_under_address_limit(self, limit, command, args):
        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        proc = subprocess.run(self.argv(command, args), capture_output=True, timeout=120,
                              preexec_fn=limit_address_space)
        lines, _ = cli.split_output(proc.stdout.decode().splitlines())
        return proc.returncode, (lines[-1] if lines else {"stderr": proc.stderr.decode()[-2000:]})

    def test_reading_a_body_costs_a_small_multiple_of_its_size(self):
        baseline, answer = self.peak_kib("check_for_updates", self.install_args())
        self.assertIn("ok", answer)
        check = ("check_for_updates", self.install_args(), CHECK + "error decoding response body")
        version = ("check_version", {}, "Failed to check version: error decoding response body")
        # Every `{}` is three bytes of text, every `0,` two, the densest JSON: a first item that is
        # no record fails at once, and the reader may spend a few times the text on the rest.
        cases = [
            ("manifest", items_body(MANIFEST_HEAD, 1700000, "]}"), check, 12),
            ("catalogue", items_body(CATALOGUE_HEAD, 1300000, "]}"), version, 12),
            ("manifest", zeros_body(MANIFEST_HEAD, 16 << 20), check, 6),
            ("catalogue", zeros_body(CATALOGUE_HEAD, (4 << 20) - 4096), version, 6),
        ]
        for name, body, (command, args, error), ratio in cases:
            with self.subTest(body=name, size=len(body), ratio=ratio):
                self.publish_body(name, body)
                peak, answer = self.peak_kib(command, args)
                self.assertEqual(answer, {"err": error})
                if cli.sanitized_build():
                    continue
                self.assertLess((peak - baseline) * 1024, ratio * len(body),
                                "%d KiB over %d KiB for a %d-byte body"
                                % (peak - baseline, baseline, len(body)))

    def test_a_body_of_tiny_values_is_refused_within_an_address_space_limit(self):
        if cli.sanitized_build():
            self.skipTest("a sanitizer's shadow memory does not fit an address-space limit")
        args = self.install_args()
        # The smallest power of two that the command needs for a tiny body, threads included.
        limit = 64 << 20
        while self.answer_under_address_limit(limit, "check_for_updates", args)[1].get("ok") is None:
            limit *= 2
            self.assertLessEqual(limit, 8 << 30, "check_for_updates fails at every limit")
        # 32 MiB of `0,` once took 40 times its size before its first item was read.
        body = zeros_body(MANIFEST_HEAD, 32 << 20)
        self.publish_body("manifest", body)
        returncode, answer = self.answer_under_address_limit(limit + 8 * len(body),
                                                             "check_for_updates", args)
        self.assertEqual(returncode, 0, answer)
        self.assertEqual(answer, {"err": CHECK + "error decoding response body"})

    def test_a_body_past_its_cap_ends_the_request_at_once(self):
        cases = [
            ("an endless catalogue", CATALOGUE, {"endless": True}, "check_version", {},
             "Failed to check version: ", self.catalogue_url),
            ("an endless login answer", LOGIN, {"endless": True, "repeat": "x"}, "login",
             {"username": "ana", "password": "hunter2"}, "Login failed: ",
             self.server.api_base + "/loginUser"),
            ("a catalogue that announces 5 MB", CATALOGUE,
             {"body": {"version": "1", "pad": "x" * (5 << 20)}}, "check_version", {},
             "Failed to check version: ", self.catalogue_url),
        ]
        for name, path, rule, command, args, prefix, url in cases:
            with self.subTest(case=name):
                self.server.clear_faults()
                self.server.add_fault(path, **rule)
                result = self.run_cli(command, args)
                self.assertEqual(result.err, prefix + "response body for url (%s) is larger "
                                 "than %d bytes" % (url, 4 << 20))
        self.assertFalse(os.path.exists(os.path.join(self.root, "data", "TallGrove", ".token")))


class TrickleTest(NetworkCase):
    def test_an_answer_that_trickles_ends_with_an_error_naming_what_was_asked(self):
        stalled = "request for url (%s) stalled: fewer than 1024 bytes received in 1 second"
        objects = fixture.objects_base_url(self.server.origin, "client")
        cases = [
            ("catalogue", CATALOGUE, "check_version", {},
             "Failed to check version: " + stalled % self.catalogue_url),
            ("manifest", MANIFEST, "check_for_updates", self.install_args(),
             CHECK + stalled % self.manifest_url),
            ("account", LOGIN, "login", {"username": "ana", "password": "hunter2"},
             "Login failed: " + stalled % (self.server.api_base + "/loginUser")),
            ("file", "/files/client/objects/", "install_or_update", self.install_args(),
             INSTALL + "Download of [^ ]+ failed: " + stalled % (objects + "/[0-9a-f]{64}")),
        ]
        for name, path, command, args, error in cases:
            with self.subTest(answer=name):
                self.server.clear_faults()
                self.server.add_fault(path, prefix=path.endswith("/"), rate=2)
                result = self.run_cli(command, args, env={"LAUNCHER_HTTP_LOW_SPEED_SECONDS": "1"})
                if name == "file":
                    self.assertRegex(result.err, "^" + error.replace("(", r"\(").replace(")", r"\)")
                                     + "$")
                else:
                    self.assertEqual(result.err, error)

    def test_bursts_with_a_window_of_silence_between_them_end_the_transfer(self):
        # 4,000 bytes every 4 seconds: averaged over a few seconds that is more than 1,024 bytes in
        # 2 seconds, yet the 2 seconds after each burst bring none.
        stalled = "request for url (%s) stalled: fewer than 1024 bytes received in 2 seconds"
        self.server.publish({"client": {"version": "1.0.0", "packages": {"core": {"files": {
            "Game.exe": "#!/bin/sh\n", "data/big.bin": {"random": 40000, "seed": 2}}}}}})
        with open(os.path.join(self.server.fixture_dir, "client", "manifests", "core.json")) as f:
            padded_manifest = dict(json.load(f), pad="x" * 40000)
        objects = fixture.objects_base_url(self.server.origin, "client")
        cases = [
            ("manifest", MANIFEST, {"body": padded_manifest}, "check_for_updates",
             CHECK + stalled % self.manifest_url),
            ("file", "/files/client/objects/", {"prefix": True}, "install_or_update",
             INSTALL + "Download of data/big.bin failed: " + stalled % (objects + "/[0-9a-f]{64}")),
        ]
        for name, path, rule, command, error in cases:
            with self.subTest(answer=name):
                self.server.clear_faults()
                self.server.add_fault(path, rate=1000, burst=4000, **rule)
                result = self.run_cli(command, self.install_args(),
                                      env={"LAUNCHER_HTTP_LOW_SPEED_SECONDS": "2"})
                self.assertRegex(result.err or "no error", "^" + error.replace("(", r"\(").replace(")", r"\)")
                                 + "$")

    def test_a_small_request_has_a_bound_on_its_whole_time(self):
        # Fast enough for the low-speed limit, but far too long as a whole.
        self.server.add_fault(CATALOGUE, rate=20000,
                              body=self.catalogue(release={"notes": "x" * 200000}))
        result = self.run_cli("check_version", {}, env={"LAUNCHER_HTTP_SMALL_REQUEST_MS": "1500"})
        self.assertEqual(result.err, "Failed to check version: request for url (%s) took longer "
                         "than 1.5 seconds" % self.catalogue_url)

    def test_a_cancel_ends_a_command_that_waits_on_a_trickle(self):
        cancelled = "request for url (%s) was cancelled"
        stalled = "request for url (%s) stalled: fewer than 1024 bytes received in 2 seconds"
        cases = [
            ("install waiting for a manifest", MANIFEST, "install_or_update", {"ok": None}),
            ("install waiting for the catalogue", CATALOGUE, "install_or_update", {"ok": None}),
            ("verify waiting for a manifest", MANIFEST, "verify_files",
             {"err": "Verify failed: " + cancelled % self.manifest_url}),
            ("verify waiting for the catalogue", CATALOGUE, "verify_files",
             {"err": "Verify failed: " + cancelled % self.catalogue_url}),
            # A check downloads nothing: a cancel is not its, and the low-speed limit ends it.
            ("a check waiting for a manifest", MANIFEST, "check_for_updates",
             {"err": CHECK + stalled % self.manifest_url}),
        ]
        # The flag stays set after a cancel until a run clears it; a second cancel still counts.
        for (name, path, command, answer), earlier in [(c, e) for c in cases for e in (0, 1, 2)]:
            with self.subTest(case=name, earlier_cancels=earlier):
                self.server.clear_faults()
                self.server.reset_log()
                self.server.add_fault(path, rate=2)
                session = self.session(env=dict(os.environ, LAUNCHER_HTTP_LOW_SPEED_SECONDS="2"))
                for _ in range(earlier):
                    session.answer(session.send("cancel_download"))
                started = session.send(command, self.install_args())
                self.wait_for_request(path)
                session.send("cancel_download")
                got = session.answer(started, timeout=15)
                self.assertEqual({k: v for k, v in got.items() if k != "id"}, answer)
                if "ok" in answer:
                    self.assertEqual(session.events()[-1]["status"], "cancelled")
                self.assertEqual(self.server.count("/files/client/objects/", prefix=True), 0)

    def test_with_one_worker_no_command_waits_for_another(self):
        self.server.add_fault(MANIFEST, delay=30)
        session = self.session(workers=1)
        install = session.send("install_or_update", self.install_args())
        self.wait_for_request(MANIFEST)
        version = session.send("check_version", {})
        self.assertIn("ok", session.answer(version, timeout=15))
        cancel = session.send("cancel_download")
        self.assertEqual(session.answer(cancel, timeout=15), {"id": cancel, "ok": None})
        self.assertEqual(session.answer(install, timeout=15), {"id": install, "ok": None})
        answered = [line["id"] for line in session.seen if "id" in line]
        self.assertEqual(answered, [version, cancel, install])


class RedirectAndUrlTest(NetworkCase):
    def test_redirects_never_downgrade_nor_carry_a_body_to_another_origin(self):
        plain_login = self.plain.api_base + "/loginUser"
        login = {"username": "ana", "password": "hunter2"}
        for status in (307, 308):
            with self.subTest(status=status):
                self.server.clear_faults()
                self.server.add_fault(LOGIN, redirect=plain_login, status=status)
                result = self.run_cli("login", login)
                self.assertEqual(result.err, "Login failed: error following redirect for url "
                                 "(%s/loginUser): it leads from https to plain http"
                                 % self.server.api_base)
        self.server.clear_faults()
        self.server.add_fault(MANIFEST, redirect=fixture.manifest_url(self.plain.origin, "client",
                                                                       "core"))
        result = self.run_cli("install_or_update", self.install_args())
        self.assertEqual(result.err, INSTALL + "error following redirect for url (%s): it leads "
                         "from https to plain http" % self.manifest_url)
        self.assertEqual(self.plain.requests(), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "games", "Client", "Game.exe")))

        # Within one origin a login may move on, body and all.
        self.server.clear_faults()
        self.server.add_fault(LOGIN, times=1, redirect="@ORIGIN@/api/loginUser?again=1",
                              status=307)
        self.assertEqual(self.run_cli("login", login).ok["username"], "ana")
        self.assertIn("hunter2", self.server.requests(LOGIN)[-1]["body"])

    def test_a_body_never_follows_a_redirect_to_another_origin(self):
        other = StandIn().start()
        self.addCleanup(other.stop)
        self.plain.add_fault(LOGIN, redirect=other.api_base + "/loginUser", status=307)
        result = cli.run("login", {"username": "ana", "password": "hunter2"},
                         api_base=self.plain.api_base, data_dir=os.path.join(self.root, "data"))
        self.assertEqual(result.err, "Login failed: error following redirect for url "
                         "(%s/loginUser): it would send the request body to another origin"
                         % self.plain.api_base)
        self.assertEqual(other.requests(), [])

    def test_urls_are_parsed_before_anything_is_sent(self):
        host = "127.0.0.1:%d" % self.server.port
        no_scheme = "error building request for url (%s): the URL has no scheme http or https"
        cases = [
            ("manifest without a scheme", {"manifestUrl": host + MANIFEST}, CHECK + no_scheme
             % (host + MANIFEST)),
            ("manifest over ftp", {"manifestUrl": "ftp://" + host + MANIFEST}, CHECK + no_scheme
             % ("ftp://" + host + MANIFEST)),
        ]
        for name, package_change, error in cases:
            with self.subTest(case=name):
                self.server.reset_log()
                catalogue = self.catalogue()
                catalogue["packages"][0].update(package_change)
                fixture.set_raw_catalogue(self.server.fixture_dir, "client", catalogue)
                self.assertEqual(self.run_cli("check_for_updates", self.install_args()).err, error)
                self.assertEqual(self.server.requests(MANIFEST), [])

        # A blank is sent encoded, and the answer is judged as usual.
        blank = self.server.origin + "/files/client/manifests/co re.json"
        catalogue = self.catalogue()
        catalogue["packages"][0]["manifestUrl"] = blank
        fixture.set_raw_catalogue(self.server.fixture_dir, "client", catalogue)
        self.server.reset_log()
        self.assertEqual(self.run_cli("check_for_updates", self.install_args()).err,
                         CHECK + "Failed to fetch manifest from " + blank)
        self.assertEqual([r["path"] for r in self.server.requests()],
                         ["/api/game/version", "/files/client/manifests/co%20re.json"])

        # Files below a base URL without a scheme are never asked for.
        self.server.publish(GAME)
        fixture.set_raw_catalogue(self.server.fixture_dir, "client",
                                  self.catalogue(objectsBaseUrl=host + "/files/client/objects"))
        self.server.reset_log()
        result = self.run_cli("install_or_update", self.install_args())
        self.assertTrue(result.err.startswith(INSTALL + "Download of "), result.err)
        self.assertIn("error building request for url (%s/files/client/objects/" % host,
                      result.err)
        self.assertEqual(self.server.count("/files/client/objects/", prefix=True), 0)


class RefusedHeadAndRedirectTest(NetworkCase):
    """Whatever asks, a response head past its limit and a redirect that may not be followed end
    the command with a text that says so."""

    HEAD = "response head for url (%s) is larger than 102400 bytes"

    def game_exe(self):
        """The one file the cases break, and its address in the file store."""
        digest = fixture.sha256_hex(b"#!/bin/sh\n")
        url = fixture.objects_base_url(self.server.origin, "client") + "/" + digest
        return fixture.object_path("client", digest), url

    def test_a_response_head_past_its_limit_ends_what_asked_for_it(self):
        file_path, file_url = self.game_exe()
        asks = [
            ("catalogue", CATALOGUE, "check_version", {},
             "Failed to check version: " + self.HEAD % self.catalogue_url),
            ("manifest", MANIFEST, "check_for_updates", self.install_args(),
             CHECK + self.HEAD % self.manifest_url),
            ("file", file_path, "install_or_update", self.install_args(),
             INSTALL + "Download of Game.exe failed: " + self.HEAD % file_url),
        ]
        shapes = [("one line of 2 MiB", {"head_line": 2 << 20}),
                  ("a million lines", {"head_lines": 1000000})]
        for shape, rule in shapes:
            for name, path, command, args, error in asks:
                with self.subTest(head=shape, answer=name):
                    self.server.clear_faults()
                    self.server.add_fault(path, **rule)
                    self.assertEqual(self.run_cli(command, args).err, error)
        self.assertFalse(os.path.exists(os.path.join(self.root, "games", "Client", "Game.exe")))

    def test_a_file_redirected_where_it_may_not_go_is_refused(self):
        file_path, file_url = self.game_exe()
        refused = INSTALL + "Download of Game.exe failed: error following redirect for url (%s): "
        cases = [
            ("to file://", "file:///etc/passwd",
             refused % file_url + "it leads to an address that is not http or https"),
            ("from https to http", self.plain.origin + file_path,
             refused % file_url + "it leads from https to plain http"),
        ]
        for name, location, error in cases:
            with self.subTest(redirect=name):
                self.server.clear_faults()
                self.server.add_fault(file_path, redirect=location)
                self.assertEqual(self.run_cli("install_or_update", self.install_args()).err, error)
        self.assertEqual(self.plain.requests(), [])
        self.assertFalse(os.path.exists(os.path.join(self.root, "games", "Client", "Game.exe")))


if __name__ == "__main__":
    unittest.main()
