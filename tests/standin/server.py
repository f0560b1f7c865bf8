#!/usr/bin/env python3
"""Stand-in for the game's API server and file store, for tests only.

Module use (with tests/ on sys.path):

    from standin.server import StandIn
    with StandIn(fixture_dir, tls=True) as s:
        s.origin, s.api_base, s.ca_file
        s.add_fault("/files/client/objects/", prefix=True, drop_after=100)
        s.count("/api/game/version")

Program use:

    python3 tests/standin/server.py --port 0 --fixture DIR [--tls] [--port-file F]
    python3 tests/standin/server.py --sample

See tests/standin/README.md for the URL layout, the fault rules and the
control endpoint.
"""

import argparse
import base64
import http.server
import json
import os
import secrets
import select
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

try:
    from . import fixture as _fixture
except ImportError:  # run as a program: this folder is sys.path[0]
    import fixture as _fixture

CONTROL_PREFIX = "/__control"

# Keys a fault rule may carry; anything else is refused so a typo in a test
# does not silently turn into a rule that never fires.
FAULT_KEYS = {
    "path", "prefix", "method", "skip", "times",
    "status", "body", "body_b64", "bodies", "headers", "reason",
    "delay", "reset", "drop_after", "rst", "stall_after", "rate",
    "corrupt", "extra_bytes", "redirect", "redirect_loop", "resume",
    "endless", "repeat", "burst", "head_line", "head_lines", "segment",
}


class _Abort(Exception):
    """The answer ended on purpose (reset, drop, stall released)."""


def make_certificate(folder):
    """Self-signed certificate for 127.0.0.1 and localhost; returns (cert, key)."""
    cert = os.path.join(folder, "standin-cert.pem")
    key = os.path.join(folder, "standin-key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
         "-days", "2", "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return cert, key


class FaultRule:
    def __init__(self, rule_id, opts):
        unknown = set(opts) - FAULT_KEYS
        if unknown:
            raise ValueError("unknown fault keys: %s" % ", ".join(sorted(unknown)))
        if "path" not in opts:
            raise ValueError("a fault needs a path")
        self.id = rule_id
        self.opts = dict(opts)
        self.path = opts["path"]
        self.prefix = bool(opts.get("prefix", False))
        self.method = opts.get("method")
        self.skip = int(opts.get("skip", 0))
        self.times = opts.get("times")
        self.seen = 0     # matching requests so far
        self.applied = 0  # of which the rule acted on
        self.released = threading.Event()

    def matches(self, method, path, target):
        if self.method and self.method.upper() != method:
            return False
        subject = target if "?" in self.path else path
        if self.prefix:
            return subject.startswith(self.path)
        return subject == self.path

    def active(self):
        if self.seen < self.skip:
            return False
        return self.times is None or self.applied < int(self.times)

    def describe(self):
        d = dict(self.opts)
        d.update(id=self.id, seen=self.seen, applied=self.applied)
        return d


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    request_queue_size = 128
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        if self.standin.verbose:
            super().handle_error(request, client_address)


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "StandIn/1.0"

    # --- connection plumbing -------------------------------------------

    def setup(self):
        self.standin = self.server.standin
        if isinstance(self.request, ssl.SSLSocket):
            # Handshake here, in the connection's own thread, so one slow
            # client cannot hold up the accept loop.
            self.request.settimeout(15)
            try:
                self.request.do_handshake()
            except (OSError, ssl.SSLError):
                self.standin._forget(self.request)
                raise
            self.request.settimeout(None)
        self.standin._track(self.request)
        super().setup()

    def finish(self):
        try:
            super().finish()
        except OSError:
            pass
        self.standin._forget(self.request)

    def handle(self):
        try:
            super().handle()
        except (_Abort, OSError, ssl.SSLError):
            self.close_connection = True

    def log_message(self, fmt, *args):
        if self.standin.verbose:
            sys.stderr.write("standin: %s\n" % (fmt % args))

    # --- request entry points ------------------------------------------

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_PUT(self):
        self._dispatch()

    def do_DELETE(self):
        self._dispatch()

    def do_OPTIONS(self):
        # The page's settings requests carry Authorization and a JSON content
        # type, so the web view sends a preflight first.
        parsed = urllib.parse.urlsplit(self.path)
        rec = self.standin._record("OPTIONS", parsed.path, parsed.query,
                                   self.path, self.headers.items(), self._read_body())
        rec["status"] = 204
        self._send(204, b"", {"Access-Control-Max-Age": "600"})

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _dispatch(self):
        s = self.standin
        parsed = urllib.parse.urlsplit(self.path)
        path = parsed.path
        target = path + ("?" + parsed.query if parsed.query else "")
        body = self._read_body()
        if path == CONTROL_PREFIX or path.startswith(CONTROL_PREFIX + "/"):
            return self._control(path[len(CONTROL_PREFIX):], body)
        record = s._record(self.command, path, parsed.query, target,
                           self.headers.items(), body)
        rule = s._match_fault(self.command, path, target)
        if rule is not None:
            return self._fault(rule, record, path, parsed.query, body)
        status, payload, headers = self._route(path, parsed.query, body)
        record["status"] = status
        self._send(status, payload, headers)

    # --- answers ----------------------------------------------------------

    def _head(self, status, length, headers=None, reason=None):
        # length None: no Content-Length; the body ends when the connection closes.
        self.send_response(status, reason)
        cors_origin = self.headers.get("Origin")
        self.send_header("Access-Control-Allow-Origin", cors_origin or "*")
        self.send_header("Access-Control-Allow-Headers", "Authorization, Content-Type")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        if cors_origin:
            self.send_header("Vary", "Origin")
        headers = dict(headers or {})
        headers.setdefault("Content-Type", "application/json")
        for k, v in headers.items():
            self.send_header(k, v)
        # 1xx, 204 and 304 carry no body and must not announce one.
        if length is None:
            self.close_connection = True
        elif not (100 <= status < 200 or status in (204, 304)):
            self.send_header("Content-Length", str(length))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()

    def _send(self, status, payload, headers=None, reason=None):
        if status in (204, 304) or 100 <= status < 200:
            payload = b""
        self._head(status, len(payload), headers, reason)
        if payload and self.command != "HEAD":
            self.wfile.write(payload)

    def _json(self, status, value):
        return status, json.dumps(value, separators=(",", ":")).encode("utf-8"), None

    # --- routes -------------------------------------------------------------

    def _route(self, path, query, body):
        s = self.standin
        method = self.command
        if path == "/api/game/version" and method == "GET":
            target = urllib.parse.parse_qs(query).get("target", [""])[0]
            data = s._read_fixture(target, "catalogue.json")
            if data is None:
                return self._json(404, {"detail": "Not Found"})
            return 200, s._substitute(data), None
        if path.startswith("/api/") and method == "POST":
            name = path[len("/api/"):]
            if name in ("loginUser", "registerUser", "refreshUser"):
                return self._json(*s._account(name, body, self.headers.get("Authorization")))
        if path == "/settings":
            if method == "GET":
                with s._lock:
                    return self._json(200, s.settings)
            if method == "POST":
                try:
                    value = json.loads(body.decode("utf-8"))
                except (UnicodeDecodeError, ValueError):
                    return self._json(400, {"detail": "Body is not JSON"})
                with s._lock:
                    s.settings = value
                return self._json(200, value)
        if path.startswith("/files/") and method == "GET":
            parts = path.split("/")
            # /files/<target>/manifests/<name>.json or /files/<target>/objects/<sha>
            if len(parts) == 5 and parts[3] in ("manifests", "objects") and parts[4]:
                name = parts[4] if parts[3] == "manifests" else parts[4].lower()
                data = s._read_fixture(parts[2], parts[3], name)
                if data is not None:
                    ctype = "application/json" if parts[3] == "manifests" else "application/octet-stream"
                    return 200, data, {"Content-Type": ctype}
        return self._json(404, {"detail": "Not Found"})

    # --- faults -------------------------------------------------------------

    def _wait(self, seconds, rule):
        """Sleeps; a cleared rule ends the wait early, a stopping server ends the answer."""
        end = time.monotonic() + seconds
        while not rule.released.is_set():
            left = end - time.monotonic()
            if left <= 0:
                return
            if self.standin._stopping.wait(min(left, 0.05)):
                raise _Abort()

    def _client_gone(self):
        sock = self.connection
        try:
            readable, _, _ = select.select([sock], [], [], 0)
            if not readable:
                return False
            if isinstance(sock, ssl.SSLSocket):
                # No peeking through TLS; a stalled answer ignores whatever
                # the client might still send.
                sock.settimeout(0.05)
                try:
                    return sock.recv(1) == b""
                finally:
                    sock.settimeout(None)
            return sock.recv(1, socket.MSG_PEEK) == b""
        except (socket.timeout, ssl.SSLWantReadError):
            return False
        except (OSError, ValueError):
            return True

    def _kill(self, rst):
        self.close_connection = True
        sock = self.connection
        try:
            if rst:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            else:
                sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            sock.close()
        except OSError:
            pass
        raise _Abort()

    def _fault(self, rule, record, path, query, body):
        s = self.standin
        opts = rule.opts
        if opts.get("delay"):
            self._wait(float(opts["delay"]), rule)
        if opts.get("reset"):
            record["status"] = None
            self._kill(rst=True)

        headers = dict(opts.get("headers") or {})
        if opts.get("redirect_loop"):
            record["status"] = int(opts.get("status", 302))
            headers.setdefault("Location", s.origin + self.path)
            return self._send(record["status"], b"", headers)
        if opts.get("redirect"):
            record["status"] = int(opts.get("status", 302))
            headers.setdefault("Location", s._substitute(opts["redirect"].encode()).decode())
            return self._send(record["status"], b"", headers)

        if "bodies" in opts:
            bodies = opts["bodies"]
            payload = _fixture._body_bytes(bodies[min(rule.applied - 1, len(bodies) - 1)])
            status = int(opts.get("status", 200))
        elif "body" in opts or "body_b64" in opts:
            payload = (base64.b64decode(opts["body_b64"]) if "body_b64" in opts
                       else _fixture._body_bytes(opts["body"]))
            status = int(opts.get("status", 200))
        elif "status" in opts:
            status, payload = int(opts["status"]), b""
        else:
            status, payload, routed = self._route(path, query, body)
            headers = dict(routed or {}, **headers)
        payload = s._substitute(payload)

        if opts.get("corrupt") and payload:
            payload = bytes(b ^ 0xFF for b in payload)
        if opts.get("extra_bytes"):
            payload += _fixture.seeded_bytes(int(opts["extra_bytes"]), "extra")
        record["status"] = status
        if opts.get("head_line") or opts.get("head_lines"):
            return self._send_oversized_head(status, payload, opts)
        if opts.get("endless"):
            return self._send_endless(rule, record, status, payload, headers, opts)
        self._head(status, len(payload), headers, opts.get("reason"))
        if status in (204, 304):
            return

        limit = len(payload)
        for key in ("drop_after", "stall_after"):
            if opts.get(key) is not None:
                limit = min(limit, int(opts[key]))
        rate = opts.get("rate")
        segment = int(opts.get("segment") or 0)
        if segment:
            # Each send its own TCP segment: no coalescing of the small writes on the way out.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sent = 0
        while sent < limit:
            step = limit - sent
            if segment and not rule.released.is_set():
                step = min(step, segment)
            if rate and not rule.released.is_set():
                step = min(step, int(opts.get("burst") or max(1, int(float(rate) / 20))))
            self.wfile.write(payload[sent:sent + step])
            sent += step
            if rate and sent < limit:
                self._wait(step / float(rate), rule)
        if opts.get("drop_after") is not None and limit < len(payload):
            self._kill(rst=bool(opts.get("rst")))
        if opts.get("stall_after") is not None and limit < len(payload):
            # Hang with the connection open until the test lets go, the
            # client hangs up, or the server stops.
            while not self._client_gone():
                if s._stopping.wait(0.05):
                    self._kill(rst=False)
                if rule.released.is_set():
                    break
            else:
                self._kill(rst=False)
            if not opts.get("resume"):
                self._kill(rst=False)
        if sent < len(payload):
            self.wfile.write(payload[sent:])

    def _send_oversized_head(self, status, payload, opts):
        # One header line of "head_line" bytes, or "head_lines" small lines, then the answer.
        lines = [b"X-Padding: " + b"x" * int(opts.get("head_line") or 0)] if opts.get(
            "head_line") else [b"X-Padding-%d: x" % i for i in range(int(opts["head_lines"]))]
        self.close_connection = True
        self.wfile.write(b"HTTP/1.1 %d OK\r\n" % status + b"\r\n".join(lines) +
                         b"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(payload)
                         + payload)

    def _send_endless(self, rule, record, status, payload, headers, opts):
        # The body (or "[") and then the repeated text for ever, without a length, until the
        # client hangs up, the rule is cleared or the server stops; the log record's "sent"
        # counts what went out.
        self._head(status, None, headers, opts.get("reason"))
        repeat = _fixture._body_bytes(opts.get("repeat", "{},")) * 4096
        first = payload or b"["
        self.wfile.write(first)
        sent = len(first)
        while (not self._client_gone() and not rule.released.is_set()
               and not self.standin._stopping.is_set()):
            try:
                self.wfile.write(repeat)
            except OSError:
                break
            sent += len(repeat)
            with self.standin._lock:
                record["sent"] = sent
        self._kill(rst=False)

    # --- control endpoint ------------------------------------------------

    def _control(self, sub, body):
        op = sub.strip("/")
        try:
            data = json.loads(body.decode("utf-8")) if body.strip() else {}
            if self.command == "GET":
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                data.update({k: v[0] for k, v in query.items()})
            result = self.standin.control(op or "info", data)
        except LookupError as e:
            return self._send(*self._json(404, {"detail": str(e)})[:2])
        except (ValueError, TypeError) as e:
            return self._send(*self._json(400, {"detail": str(e)})[:2])
        self._send(*self._json(200, result)[:2])


class StandIn:
    """One stand-in server on a loopback port of its own."""

    def __init__(self, fixture_dir=None, tls=False, port=0, host="127.0.0.1",
                 ca_file=None, settings=None, verbose=False):
        # Without a folder the store starts empty in a temp folder of its own,
        # removed at stop; tests fill it with publish().
        self._own_fixture = fixture_dir is None
        if fixture_dir is None:
            fixture_dir = tempfile.mkdtemp(prefix="standin-fixture-")
        self.fixture_dir = os.path.abspath(fixture_dir)
        self.tls = tls
        self.host = host
        self.verbose = verbose
        self._requested_port = port
        self._ca_target = ca_file
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self._conns = set()
        self._faults = []
        self._next_fault = 1
        self._log = []
        self._users = {}
        self._tokens = {}
        self._initial_settings = settings
        self.settings = None
        self._server = None
        self._thread = None
        self._tmp = None
        self.port = None
        self.origin = None
        self.ca_file = None

    # --- life -----------------------------------------------------------------

    def start(self):
        self._stopping.clear()
        self._server = _Server((self.host, self._requested_port), _Handler)
        self._server.standin = self
        if self.tls:
            self._tmp = tempfile.mkdtemp(prefix="standin-tls-")
            cert, key = make_certificate(self._tmp)
            if self._ca_target:
                shutil.copyfile(cert, self._ca_target)
                cert_path = os.path.abspath(self._ca_target)
            else:
                cert_path = cert
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(cert, key)
            ctx.set_alpn_protocols(["http/1.1"])
            self._server.socket = ctx.wrap_socket(
                self._server.socket, server_side=True, do_handshake_on_connect=False)
            self.ca_file = cert_path
        self.port = self._server.server_address[1]
        scheme = "https" if self.tls else "http"
        self.origin = "%s://127.0.0.1:%d" % (scheme, self.port)
        self.api_base = self.origin + "/api"
        if self.settings is None:
            self.settings = self._initial_settings if self._initial_settings is not None else {
                "serverUrl": self.origin, "installPath": "", "autoUpdate": True,
                "rememberMe": False, "language": "en"}
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1},
                                        name="standin", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._server is None:
            return
        self._stopping.set()
        self._server.shutdown()
        with self._lock:
            conns = list(self._conns)
        for c in conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self._server.server_close()
        self._thread.join(5)
        self._server = None
        if self._tmp:
            shutil.rmtree(self._tmp, ignore_errors=True)
            self._tmp = None
        if self._own_fixture:
            shutil.rmtree(self.fixture_dir, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _track(self, sock):
        with self._lock:
            self._conns.add(sock)

    def _forget(self, sock):
        with self._lock:
            self._conns.discard(sock)

    def info(self):
        return {"origin": self.origin, "api_base": self.api_base, "port": self.port,
                "ca_file": self.ca_file, "fixture": self.fixture_dir}

    # --- control (shared by /__control/<op> and --stdin-control) -----------

    def control(self, op, data):
        """Runs one control operation; `data` is its JSON object of arguments."""
        if not isinstance(data, dict):
            raise TypeError("control arguments must be a JSON object")
        flag = lambda v: v in (True, 1, "1", "true")
        if op == "info":
            return self.info()
        if op == "fault":
            return {"id": self.add_fault(**data)}
        if op == "faults":
            return {"faults": self.faults()}
        if op == "clear":
            self.clear_faults(data.get("id"))
            return {}
        if op == "requests":
            return {"requests": self.requests(data.get("path"), flag(data.get("prefix")))}
        if op == "count":
            return {"count": self.count(data["path"], flag(data.get("prefix")))}
        if op == "counts":
            return {"counts": self.counts()}
        if op == "reset":
            self.reset_log()
            return {}
        if op == "user":
            self.add_user(**data)
            return {}
        if op == "publish":
            return {"manifests": self.publish(data)}
        if op == "raw":
            self.set_raw(data["target"], data.get("package"), data["body"])
            return {}
        if op == "settings":
            with self._lock:
                if "value" in data:
                    self.settings = data["value"]
                return {"value": self.settings}
        raise LookupError("unknown control operation " + repr(op))

    # --- fixture ----------------------------------------------------------------

    def _read_fixture(self, *parts):
        if any(p in ("", ".", "..") or "/" in p or "\\" in p for p in parts):
            return None
        try:
            with open(os.path.join(self.fixture_dir, *parts), "rb") as f:
                return f.read()
        except OSError:
            return None

    def _substitute(self, data):
        token = _fixture.ORIGIN_TOKEN.encode()
        return data.replace(token, self.origin.encode()) if token in data else data

    def publish(self, game):
        """Writes a new version of the fixture; the next requests see it."""
        return _fixture.make_fixture(self.fixture_dir, game)

    def set_raw(self, target, package, body):
        """Raw catalogue (package None) or manifest body for a target."""
        if package is None:
            _fixture.set_raw_catalogue(self.fixture_dir, target, body)
        else:
            _fixture.set_raw_manifest(self.fixture_dir, target, package, body)

    # --- faults -------------------------------------------------------------------

    def add_fault(self, path, **rule):
        """Adds a fault rule (see README); the newest matching rule wins."""
        rule["path"] = path
        with self._lock:
            r = FaultRule(self._next_fault, rule)
            self._next_fault += 1
            self._faults.append(r)
        return r.id

    def clear_faults(self, fault_id=None):
        """Removes one rule or all; stalled answers of removed rules end."""
        with self._lock:
            gone = [r for r in self._faults if fault_id is None or r.id == fault_id]
            self._faults = [r for r in self._faults if r not in gone]
        for r in gone:
            r.released.set()

    def faults(self):
        with self._lock:
            return [r.describe() for r in self._faults]

    def _match_fault(self, method, path, target):
        with self._lock:
            for r in reversed(self._faults):
                if r.matches(method, path, target):
                    r.seen += 1
                    if r.seen > r.skip and r.active():
                        r.applied += 1
                        return r
                    # a spent or skipping rule lets older rules and the
                    # normal route have the request
            return None

    # --- log ------------------------------------------------------------------------

    def _record(self, method, path, query, target, headers, body):
        rec = {"method": method, "path": path, "query": query, "target": target,
               "headers": [[k, v] for k, v in headers],
               "body": body.decode("utf-8", "replace"), "status": None,
               "time": time.time()}
        with self._lock:
            self._log.append(rec)
        return rec

    def _select(self, path, prefix):
        if path is None:
            return list(self._log)
        out = []
        for rec in self._log:
            subject = rec["target"] if "?" in path else rec["path"]
            if subject.startswith(path) if prefix else subject == path:
                out.append(rec)
        return out

    def requests(self, path=None, prefix=False):
        """Logged requests (oldest first), optionally only those of a path."""
        with self._lock:
            return [dict(r) for r in self._select(path, prefix)]

    def count(self, path, prefix=False):
        with self._lock:
            return len(self._select(path, prefix))

    def counts(self):
        """Requests per target (path with query)."""
        out = {}
        with self._lock:
            for rec in self._log:
                out[rec["target"]] = out.get(rec["target"], 0) + 1
        return out

    def reset_log(self):
        with self._lock:
            self._log = []

    # --- accounts ---------------------------------------------------------------------

    def add_user(self, username, password, email="", playerId=None,
                 selectedSkinName="default", role="player"):
        with self._lock:
            self._users[username] = {
                "username": username, "password": password, "email": email,
                "playerId": playerId or str(uuid.uuid4()),
                "selectedSkinName": selectedSkinName, "role": role}

    def _issue(self, user, message):
        token = secrets.token_hex(24)
        self._tokens[token] = user["username"]
        return 200, {"message": message, "playerId": user["playerId"],
                     "username": user["username"], "token": token,
                     "selectedSkinName": user["selectedSkinName"], "role": user["role"]}

    def _account(self, name, body, authorization):
        if name == "refreshUser":
            auth = authorization or ""
            if not auth.startswith("Bearer "):
                return 401, {"detail": "Not authenticated"}
            with self._lock:
                username = self._tokens.get(auth[len("Bearer "):])
                if username is None or username not in self._users:
                    return 401, {"detail": "Invalid token"}
                return self._issue(self._users[username], "Token refreshed successfully")
        needed = ("username", "email", "password") if name == "registerUser" else ("username", "password")
        try:
            data = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            data = None
        if not isinstance(data, dict):
            return 422, {"detail": [{"loc": ["body"], "msg": "Input should be a valid dictionary",
                                     "type": "dict_type"}]}
        missing = [k for k in needed if not isinstance(data.get(k), str)]
        if missing:
            return 422, {"detail": [{"loc": ["body", k], "msg": "Field required",
                                     "type": "missing"} for k in missing]}
        with self._lock:
            user = self._users.get(data["username"])
            if name == "registerUser":
                if user is not None:
                    return 400, {"detail": "Username already registered"}
                user = {"username": data["username"], "password": data["password"],
                        "email": data["email"], "playerId": str(uuid.uuid4()),
                        "selectedSkinName": "default", "role": "player"}
                self._users[user["username"]] = user
                return self._issue(user, "User registered successfully")
            if user is None or user["password"] != data["password"]:
                return 401, {"detail": "Invalid credentials"}
            return self._issue(user, "Login successful")


def _stdin_control(server, done):
    # One request line, one answer line: {"op": NAME, ...arguments} ->
    # {"ok": true, ...result} or {"ok": false, "error": TEXT}.
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            request = json.loads(line)
            op = request.pop("op")
            answer = dict(server.control(op, request), ok=True)
        except Exception as e:  # the answer line carries every failure
            answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer, separators=(",", ":")) + "\n")
        sys.stdout.flush()
    done.set()


def main(argv=None):
    p = argparse.ArgumentParser(description="Stand-in API server and file store for tests.")
    p.add_argument("--port", type=int, default=0, help="loopback port, 0 for any free one")
    p.add_argument("--fixture", help="fixture folder to serve (with --sample: where to build it)")
    p.add_argument("--sample", action="store_true",
                   help="build a small sample game for both targets and serve it")
    p.add_argument("--tls", action="store_true", help="serve HTTPS with a fresh self-signed certificate")
    p.add_argument("--ca-file", help="with --tls: where to write the certificate (default: a temp folder)")
    p.add_argument("--port-file", help="write the port number here once listening")
    p.add_argument("--info-file", help="write origin, port and CA file as JSON here once listening")
    p.add_argument("--settings", help="JSON text that GET /settings answers at first")
    p.add_argument("--stdin-control", action="store_true",
                   help="read control operations as JSON lines on standard input and answer each "
                        "with one JSON line on standard output; end of input stops the server")
    p.add_argument("--verbose", action="store_true", help="log every request to standard error")
    args = p.parse_args(argv)

    cleanup = None
    fixture_dir = args.fixture
    if args.sample:
        if not fixture_dir:
            fixture_dir = cleanup = tempfile.mkdtemp(prefix="standin-sample-")
        _fixture.make_fixture(fixture_dir, _fixture.sample_game())
    # Without a folder the store starts empty; tests fill it with "publish".

    settings = json.loads(args.settings) if args.settings else None
    server = StandIn(fixture_dir, tls=args.tls, port=args.port, ca_file=args.ca_file,
                     settings=settings, verbose=args.verbose)
    server.start()

    done = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *_: done.set())
    if args.info_file:
        _fixture._write_atomic(os.path.abspath(args.info_file),
                               json.dumps(server.info()) + "\n")
    if args.port_file:
        _fixture._write_atomic(os.path.abspath(args.port_file), "%d\n" % server.port)
    print(server.origin, flush=True)
    if server.ca_file:
        print(server.ca_file, flush=True)
    if args.sample:
        print("sample game in %s (API base %s)" % (fixture_dir, server.api_base),
              file=sys.stderr, flush=True)
    if args.stdin_control:
        threading.Thread(target=_stdin_control, args=(server, done), daemon=True).start()
    try:
        while not done.wait(0.5):
            pass
    finally:
        server.stop()
        if cleanup:
            shutil.rmtree(cleanup, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
