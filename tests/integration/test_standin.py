"""Checks of the stand-in server that the launcher's tests rely on."""

import hashlib
import http.client
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from standin import fixture  # noqa: E402
from standin.server import StandIn  # noqa: E402

SERVER_PY = os.path.join(os.path.dirname(HERE), "standin", "server.py")


def get(url, context=None, data=None, headers=None, timeout=10):
    req = urllib.request.Request(url, data=data, headers=headers or {})
    try:
        with urllib.request.urlopen(req, context=context, timeout=timeout) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


GAME = {
    "client": {"version": "1.0.0", "packages": {
        "core": {"files": {"Game.exe": b"#!/bin/sh\n", "data/a.bin": {"random": 70000, "seed": 3}}},
        "maps": {"files": {"maps/m.map": "map"}},
    }},
    "server": {"version": "2.0.0", "packages": {"server": {"files": {"srv.bin": b"srv"}}}},
}


class StandInTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="standin-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        fixture.make_fixture(self.dir, GAME)
        self.s = StandIn(self.dir).start()
        self.addCleanup(self.s.stop)

    def fetch_all(self, target):
        """Walks catalogue -> manifests -> files the way the launcher does."""
        status, body = get(self.s.api_base + "/game/version?target=" + target)
        self.assertEqual(status, 200)
        cat = json.loads(body)
        files = {}
        for pkg in cat["packages"]:
            _, mbody = get(pkg["manifestUrl"])
            manifest = json.loads(mbody)
            for entry in manifest["files"]:
                fstatus, data = get(cat["objectsBaseUrl"] + "/" + entry["sha256"])
                self.assertEqual(fstatus, 200, entry["path"])
                self.assertEqual(hashlib.sha256(data).hexdigest(), entry["sha256"])
                self.assertEqual(len(data), entry["size"])
                files[entry["path"]] = data
        return cat, files

    def test_catalogue_manifests_and_files_per_target(self):
        cat, files = self.fetch_all("client")
        self.assertEqual(list(cat), ["version", "available", "objectsBaseUrl", "packages"])
        self.assertEqual([p["build_type"] for p in cat["packages"]], ["core", "maps"])
        self.assertEqual(cat["packages"][0]["size"], 10 + 70000)
        self.assertTrue(cat["objectsBaseUrl"].startswith(self.s.origin + "/"))
        self.assertEqual(files["maps/m.map"], b"map")
        cat, files = self.fetch_all("server")
        self.assertEqual((cat["version"], list(files)), ("2.0.0", ["srv.bin"]))
        # Only exactly known targets have a catalogue; digests match without regard to case.
        self.assertEqual(get(self.s.api_base + "/game/version?target=Server")[0], 404)
        digest = hashlib.sha256(b"srv").hexdigest().upper()
        self.assertEqual(get(self.s.origin + "/files/server/objects/" + digest), (200, b"srv"))

    def test_publish_and_raw_bodies(self):
        self.s.publish({"client": {"version": "1.1.0", "packages": {
            "core": {"files": {"Game.exe": b"#!/bin/sh\nexit 0\n"}}}}})
        cat, files = self.fetch_all("client")
        self.assertEqual((cat["version"], list(files)), ("1.1.0", ["Game.exe"]))
        self.s.set_raw("client", None, '{"version":"x","packages":[],"base":"@ORIGIN@"}')
        self.assertEqual(json.loads(get(self.s.api_base + "/game/version?target=client")[1]),
                         {"version": "x", "packages": [], "base": self.s.origin})

    def test_answer_faults(self):
        url = self.s.origin + "/files/client/objects/" + hashlib.sha256(b"map").hexdigest()
        cases = [
            ({"status": 500, "body": {"detail": "x"}}, (500, b'{"detail":"x"}')),
            ({"status": 204}, (204, b"")),
            ({"corrupt": True}, (200, bytes(b ^ 0xFF for b in b"map"))),
            ({"extra_bytes": 4}, (200, None)),
        ]
        for rule, want in cases:
            with self.subTest(rule=rule):
                fid = self.s.add_fault(url[len(self.s.origin):], **rule)
                status, body = get(url)
                if want[1] is None:
                    self.assertEqual((status, body[:3], len(body)), (200, b"map", 7))
                else:
                    self.assertEqual((status, body), want)
                self.s.clear_faults(fid)
        # times/skip: a manifest that changes after its first request.
        mpath = "/files/client/manifests/maps.json"
        self.s.add_fault(mpath, skip=1, times=1, body={"changed": True})
        bodies = [json.loads(get(self.s.origin + mpath)[1]) for _ in range(3)]
        self.assertEqual([b.get("changed") for b in bodies], [None, True, None])
        self.assertEqual(self.s.count(mpath), 3)

    def test_connection_faults(self):
        path = "/files/client/objects/" + fixture.sha256_hex(fixture.seeded_bytes(70000, 3))
        conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=10)
        self.s.add_fault(path, drop_after=1000, times=1)
        conn.request("GET", path)
        resp = conn.getresponse()
        self.assertEqual(resp.getheader("Content-Length"), "70000")
        with self.assertRaises(http.client.IncompleteRead) as ctx:
            resp.read()
        self.assertEqual(len(ctx.exception.partial), 1000)
        conn.close()

        self.s.add_fault(path, reset=True, times=1)
        conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=10)
        with self.assertRaises((ConnectionError, http.client.RemoteDisconnected)):
            conn.request("GET", path)
            conn.getresponse()
        conn.close()

        # A stalled body holds until the rule is cleared, then the connection ends short.
        fid = self.s.add_fault(path, stall_after=10)
        conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=10)
        conn.request("GET", path)
        resp = conn.getresponse()
        self.assertEqual(resp.read(10), fixture.seeded_bytes(70000, 3)[:10])
        threading.Timer(0.5, self.s.clear_faults, [fid]).start()
        t0 = time.monotonic()
        with self.assertRaises(http.client.IncompleteRead):
            resp.read()
        self.assertGreater(time.monotonic() - t0, 0.3)
        conn.close()
        # Once cleared, the file comes whole again.
        self.assertEqual(len(get(self.s.origin + path)[1]), 70000)

        # A redirect loop points at itself every time; a delay holds the head back.
        self.s.add_fault(path, redirect_loop=True, delay=0.3, times=1)
        conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=10)
        t0 = time.monotonic()
        conn.request("GET", path)
        resp = conn.getresponse()
        resp.read()
        self.assertGreater(time.monotonic() - t0, 0.25)
        self.assertEqual((resp.status, resp.getheader("Location")), (302, self.s.origin + path))
        conn.close()

        # A slow body takes about size/rate.
        self.s.add_fault(path, rate=200000)
        t0 = time.monotonic()
        self.assertEqual(len(get(self.s.origin + path)[1]), 70000)
        self.assertGreater(time.monotonic() - t0, 0.25)

    def test_stop_ends_stalled_answers(self):
        self.s.add_fault("/files/", prefix=True, stall_after=0)
        conn = http.client.HTTPConnection("127.0.0.1", self.s.port, timeout=10)
        conn.request("GET", "/files/client/manifests/core.json")
        resp = conn.getresponse()
        t0 = time.monotonic()
        self.s.stop()
        self.assertLess(time.monotonic() - t0, 3)
        with self.assertRaises((http.client.IncompleteRead, ConnectionError)):
            resp.read()
        conn.close()

    def test_accounts_settings_and_request_log(self):
        api = self.s.api_base
        hdr = {"Content-Type": "application/json"}
        status, body = get(api + "/registerUser", headers=hdr,
                           data=b'{"email":"a@b","password":"pw","username":"ann"}')
        self.assertEqual(status, 200)
        reg = json.loads(body)
        self.assertEqual(list(reg), ["message", "playerId", "username", "token",
                                     "selectedSkinName", "role"])
        cases = [
            ("/loginUser", b'{"password":"pw","username":"ann"}', None, 200),
            ("/loginUser", b'{"password":"no","username":"ann"}', None, 401),
            ("/registerUser", b'{"email":"a@b","password":"pw","username":"ann"}', None, 400),
            ("/loginUser", b'{"username":"ann"}', None, 422),
            ("/refreshUser", b"", "Bearer " + reg["token"], 200),
            ("/refreshUser", b"", "Bearer nope", 401),
        ]
        for path, data, auth, want in cases:
            with self.subTest(path=path, data=data, auth=auth):
                h = dict(hdr, **({"Authorization": auth} if auth else {}))
                status, body = get(api + path, data=data, headers=h)
                self.assertEqual(status, want)
                answer = json.loads(body)
                if want == 200:
                    self.assertEqual(answer["username"], "ann")
                elif want in (400, 401):
                    self.assertIsInstance(answer["detail"], str)
        self.assertEqual(json.loads(get(api + "/loginUser", data=b'{"password":"no","username":"ann"}')[1]),
                         {"detail": "Invalid credentials"})

        auth = {"Authorization": "Bearer null", "Content-Type": "application/json"}
        self.assertEqual(json.loads(get(self.s.origin + "/settings", headers=auth)[1])["serverUrl"],
                         self.s.origin)
        posted = b'{"serverUrl":"s","installPath":"/tmp/x","autoUpdate":false,"rememberMe":true,"language":"de"}'
        self.assertEqual(get(self.s.origin + "/settings", data=posted, headers=auth)[0], 200)
        self.assertEqual(get(self.s.origin + "/settings", headers=auth)[1], posted)

        last = self.s.requests("/settings")[-1]
        self.assertEqual(dict(last["headers"])["Authorization"], "Bearer null")
        logged = self.s.requests("/api/registerUser")[0]
        self.assertEqual(logged["body"], '{"email":"a@b","password":"pw","username":"ann"}')


class ProgramAndTlsTest(unittest.TestCase):
    def test_sample_over_tls_with_control_endpoint(self):
        tmp = tempfile.mkdtemp(prefix="standin-prog-")
        self.addCleanup(shutil.rmtree, tmp, True)
        port_file = os.path.join(tmp, "port")
        proc = subprocess.Popen(
            [sys.executable, SERVER_PY, "--sample", "--tls", "--port", "0",
             "--port-file", port_file, "--ca-file", os.path.join(tmp, "ca.pem")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(proc.wait, 10)
        self.addCleanup(proc.terminate)
        self.addCleanup(proc.stdout.close)
        origin = proc.stdout.readline().strip()
        ca_file = proc.stdout.readline().strip()
        with open(port_file) as f:
            self.assertEqual(origin, "https://127.0.0.1:%d" % int(f.read()))
        self.assertEqual(ca_file, os.path.join(tmp, "ca.pem"))

        ctx = ssl.create_default_context(cafile=ca_file)
        status, body = get(origin + "/api/game/version?target=client", context=ctx)
        self.assertEqual(status, 200)
        cat = json.loads(body)
        total = 0
        for pkg in cat["packages"]:
            manifest = json.loads(get(pkg["manifestUrl"], context=ctx)[1])
            total += manifest["total_size"]
            if pkg["build_type"] == "core":
                exe = next(f for f in manifest["files"] if f["path"] == "Game.exe")
                script = get(cat["objectsBaseUrl"] + "/" + exe["sha256"], context=ctx)[1]
                self.assertTrue(script.startswith(b"#!/bin/sh\n"))
        self.assertGreater(total, 2 * 1024 * 1024)

        # The certificate is checked: without it the handshake fails.
        with self.assertRaises(urllib.error.URLError):
            get(origin + "/settings", context=ssl.create_default_context())

        # Faults from another process go through the control endpoint.
        rule = json.dumps({"path": "/api/game/version", "status": 503}).encode()
        self.assertEqual(get(origin + "/__control/fault", data=rule, context=ctx)[0], 200)
        self.assertEqual(get(origin + "/api/game/version?target=client", context=ctx)[0], 503)
        counts = json.loads(get(origin + "/__control/counts", context=ctx)[1])["counts"]
        self.assertEqual(counts["/api/game/version?target=client"], 2)
        self.assertEqual(get(origin + "/__control/clear", data=b"{}", context=ctx)[0], 200)
        self.assertEqual(get(origin + "/api/game/version?target=client", context=ctx)[0], 200)


if __name__ == "__main__":
    unittest.main()
