"""The account commands through launcher-cli against an API server on loopback, with the token
protected by a real Secret Service (a private session bus and gnome-keyring started here), and by
the key file where no Secret Service answers.

Run under CTest, or alone: python3 tests/integration/test_account.py (LAUNCHER_BUILD_DIR names the
build folder, default ./build). The script starts itself again inside its own session bus.
"""

import http.server
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

BUILD = os.path.abspath(os.environ.get("LAUNCHER_BUILD_DIR", "build"))
CLI = os.path.join(BUILD, "launcher-cli")
UNPROTECT = os.path.join(BUILD, "tests", "unprotect-token")
SCHEMA = ["xdg:schema", "com.tallgrove.launcher.TokenKey", "purpose", "token-protection"]
IN_SESSION = "ACCOUNT_TEST_IN_SESSION"


def auth_body(token, **extra):
    body = {"message": "Welcome back", "playerId": "p-17", "username": "ana", "token": token}
    body.update(extra)
    return json.dumps(body)


class ScriptedApi:
    """Answers every POST with the next scripted (status, body, content type), by default a valid
    AuthResponse, and logs the path, headers and raw body of what arrived."""

    def __init__(self):
        self.replies = []
        self.requests = []
        api = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                api.requests.append((self.path, self.headers, self.rfile.read(length)))
                status, body, content_type = (api.replies.pop(0) if api.replies
                                              else (200, auth_body("tok-default"), "application/json"))
                data = body.encode()
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d/api" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reply(self, status, body, content_type="application/json"):
        self.replies.append((status, body, content_type))

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class AccountCase(unittest.TestCase):
    """A fresh data folder and configuration folder per test; the bus is the session's."""

    bus_address = None  # None: the session bus that this script runs in

    def setUp(self):
        self.api = ScriptedApi()
        self.addCleanup(self.api.close)
        self.home = tempfile.mkdtemp(prefix="account-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.data = os.path.join(self.home, "data")
        self.config = os.path.join(self.home, "config")
        self.token_file = os.path.join(self.data, "TallGrove", ".token")
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config)
        if self.bus_address is not None:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def run_cli(self, command, args=None, api_base=None, data_dir=True):
        argv = [CLI, "--api-base", api_base or self.api.base]
        if data_dir:
            argv += ["--data-dir", self.data]
        argv += [command, json.dumps(args or {})]
        done = subprocess.run(argv, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout.decode().splitlines()[-1])

    def ok(self, command, args=None):
        answer = self.run_cli(command, args)
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def err(self, command, args=None, **options):
        answer = self.run_cli(command, args, **options)
        self.assertIn("err", answer, answer)
        return answer["err"]

    def token_bytes(self):
        with open(self.token_file, "rb") as f:
            return f.read()

    def unprotected_token(self):
        done = subprocess.run([UNPROTECT, self.token_file], env=self.env, capture_output=True,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def assert_token_file_holds(self, token):
        data = self.token_bytes()
        self.assertNotIn(token.encode(), data)
        self.assertEqual(len(data), 1 + 12 + len(token.encode()) + 16)
        self.assertEqual(self.unprotected_token(), token)


class KeyringTokenTest(AccountCase):
    """The token key lives in the session's Secret Service."""

    def stored_key(self):
        done = subprocess.run(["secret-tool", "lookup"] + SCHEMA, env=self.env,
                              capture_output=True, timeout=60)
        return done.stdout.decode()

    def test_login_keeps_the_key_in_the_keyring_and_never_beside_the_token(self):
        self.api.reply(200, auth_body("tok-one-\u00e9"))
        self.ok("login", {"username": "ana", "password": "pw"})
        self.assert_token_file_holds("tok-one-\u00e9")
        self.assertEqual(self.token_bytes()[0], 1)
        key = self.stored_key()
        self.assertRegex(key, "^[0-9a-f]{64}$")
        self.assertFalse(os.path.exists(self.config))
        self.assertEqual(os.listdir(os.path.dirname(self.token_file)), [".token"])
        self.assertEqual(stat.S_IMODE(os.stat(self.token_file).st_mode), 0o600)

        # A later login reuses the key and replaces the whole file.
        self.api.reply(200, auth_body("t2"))
        self.ok("login", {"username": "ana", "password": "pw"})
        self.assertEqual(self.stored_key(), key)
        self.assert_token_file_holds("t2")


class KeyFileTokenTest(AccountCase):
    """No Secret Service answers: the key goes to a private file in the configuration folder."""

    bus_address = "unix:path=/nonexistent/launcher-test-bus"

    def test_login_makes_a_private_key_file_away_from_the_token(self):
        self.ok("login", {"username": "ana", "password": "pw"})
        self.assert_token_file_holds("tok-default")
        self.assertEqual(self.token_bytes()[0], 2)
        folder = os.path.join(self.config, "TallGrove")
        key_file = os.path.join(folder, "token.key")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(key_file).st_mode), 0o600)
        self.assertEqual(os.path.getsize(key_file), 32)
        self.assertEqual(os.listdir(folder), ["token.key"])
        self.assertEqual(os.listdir(os.path.dirname(self.token_file)), [".token"])

        # The same key serves the next login; a key file others can read is refused.
        with open(key_file, "rb") as f:
            key = f.read()
        self.ok("login", {"username": "ana", "password": "pw"})
        with open(key_file, "rb") as f:
            self.assertEqual(f.read(), key)
        os.chmod(key_file, 0o644)
        before = self.token_bytes()
        self.assertIn("is not private to the user", self.err("login", {"username": "a", "password": "p"}))
        self.assertEqual(self.token_bytes(), before)


class AccountCommandsTest(AccountCase):
    """Requests, answers and the token file; the key keeping is the session's Secret Service."""

    def test_bodies_hold_the_arguments_unchanged_in_ascending_key_order(self):
        reply = self.ok("login", {"password": " p w ", "username": "ana "})
        self.ok("register", {"password": "", "username": "ana", "email": "a@b.example"})
        (login_path, login_headers, login_body), (register_path, _, register_body) = self.api.requests
        self.assertEqual(login_path, "/api/loginUser")
        self.assertEqual(login_body, b'{"password":" p w ","username":"ana "}')
        self.assertEqual(login_headers["Content-Type"], "application/json")
        self.assertIsNone(login_headers["Authorization"])
        self.assertEqual(register_path, "/api/registerUser")
        self.assertEqual(register_body, b'{"email":"a@b.example","password":"","username":"ana"}')
        self.assertEqual(list(reply), ["message", "playerId", "username", "token",
                                       "selectedSkinName", "role"])
        self.assertIsNone(reply["selectedSkinName"])
        self.assertIsNone(reply["role"])

    def test_answers_beside_the_plain_object(self):
        cases = [
            (auth_body("t1", selectedSkinName="red", role="admin", extra={"x": 1}),
             {"message": "Welcome back", "playerId": "p-17", "username": "ana", "token": "t1",
              "selectedSkinName": "red", "role": "admin"}),
            ('["m", "p", "u", "t2", "skin"]',
             {"message": "m", "playerId": "p", "username": "u", "token": "t2",
              "selectedSkinName": "skin", "role": None}),
            (auth_body("t3", role=None),
             {"message": "Welcome back", "playerId": "p-17", "username": "ana", "token": "t3",
              "selectedSkinName": None, "role": None}),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.api.reply(200, body, "text/plain")
                reply = self.ok("login", {"username": "u", "password": "p"})
                self.assertEqual(reply, expected)
                self.assertEqual(self.unprotected_token(), reply["token"])

    def test_refusals_give_the_detail_or_the_status(self):
        cases = [
            ("login", 401, '{"detail":"Invalid username or password"}', "application/json",
             "Login failed: Invalid username or password"),
            ("login", 400, '{"detail":""}', "application/json", "Login failed: "),
            ("login", 422, '{"detail":[{"loc":["body","username"],"msg":"field required"}]}',
             "application/json", "Login failed: HTTP 422 Unprocessable Entity"),
            ("login", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html",
             "Login failed: HTTP 502 Bad Gateway"),
            ("login", 499, '{"error":{"detail":"nested"}}', "application/json",
             "Login failed: HTTP 499 <unknown status code>"),
            ("login", 403, '{"detail":"x"} trailing', "application/json",
             "Login failed: HTTP 403 Forbidden"),
            ("register", 409, '{"detail":null,"detail":"Username already taken"}',
             "application/json", "Registration failed: Username already taken"),
        ]
        self.ok("login", {"username": "u", "password": "p"})
        before = self.token_bytes()
        for command, status, body, content_type, expected in cases:
            with self.subTest(status=status, body=body):
                self.api.reply(status, body, content_type)
                self.assertEqual(self.err(command, {"username": "u", "email": "e", "password": "p"}),
                                 expected)
                self.assertEqual(self.token_bytes(), before)

    def test_unreadable_2xx_answers_leave_the_previous_token_file(self):
        self.api.reply(200, auth_body("first"))
        self.ok("login", {"username": "u", "password": "p"})
        before = self.token_bytes()
        bodies = [
            '{"message":"m","playerId":"p","username":"u"}',
            auth_body("t")[:-1] + ',"token":"again"}',
            '{"message":"m","playerId":17,"username":"u","token":"t"}',
            auth_body("t") + " x",
            '["m","p","u","t"]',
            '["m","p","u","t","s","r","extra"]',
            '"just text"',
            "",
        ]
        for body in bodies:
            with self.subTest(body=body):
                self.api.reply(200, body)
                self.assertEqual(self.err("login", {"username": "u", "password": "p"}),
                                 "Login failed: error decoding response body")
                self.api.reply(200, body)
                self.assertEqual(self.err("refresh_token", {"token": "first"}),
                                 "Token refresh failed: error decoding response body")
                self.assertEqual(self.token_bytes(), before)
        self.assertEqual(self.unprotected_token(), "first")

    def test_refresh_sends_only_the_bearer_header(self):
        self.api.reply(200, auth_body("renewed"))
        self.assertEqual(self.ok("refresh_token", {"token": "old\ttoken"})["token"], "renewed")
        self.assertEqual(self.unprotected_token(), "renewed")
        self.ok("refresh_token", {"token": ""})
        self.api.reply(401, '{"detail":"Token expired"}')
        self.assertEqual(self.err("refresh_token", {"token": "old"}),
                         "Token refresh failed: Token refresh failed")
        (path, headers, body), (_, empty_headers, _), _ = self.api.requests
        self.assertEqual(path, "/api/refreshUser")
        self.assertEqual(headers["Authorization"], "Bearer old\ttoken")
        self.assertEqual(body, b"")
        self.assertIsNone(headers["Content-Type"])
        self.assertEqual(empty_headers.get_all("Authorization"), ["Bearer "])

    def test_refresh_with_a_token_that_cannot_be_a_header_value_sends_nothing(self):
        for token in ["secret\nX-Injected: 1", "secret\r", "nul\u0000", "bell\u0007", "del\u007f"]:
            with self.subTest(token=token):
                error = self.err("refresh_token", {"token": token})
                self.assertTrue(error.startswith("Token refresh failed: error building request for url ("
                                                 + self.api.base + "/refreshUser)"), error)
                self.assertNotIn("secret", error)
        self.assertEqual(self.api.requests, [])
        self.assertFalse(os.path.exists(self.data))

    def test_a_server_that_cannot_be_reached(self):
        closed = ScriptedApi()
        closed.close()
        self.assertEqual(self.err("login", {"username": "u", "password": "p"}, api_base=closed.base),
                         "Login failed: error sending request for url (%s/loginUser)" % closed.base)

    def test_logout_removes_the_token_file_and_sends_nothing(self):
        self.assertIsNone(self.ok("logout", {"anything": 1}))
        self.assertIsNone(self.ok("logout"))
        self.assertFalse(os.path.exists(self.data))
        self.ok("login", {"username": "u", "password": "p"})
        self.assertIsNone(self.ok("logout"))
        self.assertFalse(os.path.exists(self.token_file))
        self.assertEqual(len(self.api.requests), 1)

        # A folder in the token's place cannot be removed as a file and stays.
        os.mkdir(self.token_file)
        self.assertEqual(self.err("logout"), "Logout failed: Is a directory (os error 21)")
        self.assertTrue(os.path.isdir(self.token_file))

    def test_without_an_application_data_folder(self):
        self.env.pop("XDG_DATA_HOME", None)
        self.env.pop("HOME", None)
        self.assertEqual(self.err("logout", data_dir=False),
                         "Logout failed: Failed to get app data directory")
        self.assertEqual(self.err("login", {"username": "u", "password": "p"}, data_dir=False),
                         "Login failed: Failed to get app data directory")

    def test_a_bad_argument_sends_nothing(self):
        self.assertEqual(self.err("login", {"username": "u"}),
                         "invalid args `password` for command `login`: "
                         "command login missing required key password")
        self.assertTrue(self.err("refresh_token", {"token": 5}).startswith(
            "invalid args `token` for command `refresh_token`: invalid type: integer `5`"))
        self.assertEqual(self.api.requests, [])


def run_inside_own_session():
    """Starts a private session bus with an unlocked gnome-keyring and runs the tests in it, with
    every folder the keyring or the launcher might touch in a throw-away home."""
    for tool in ("dbus-run-session", "gnome-keyring-daemon", "secret-tool"):
        if shutil.which(tool) is None:
            sys.exit("test_account needs %s (Debian packages dbus, gnome-keyring, libsecret-tools)" % tool)
    home = tempfile.mkdtemp(prefix="account-session-")
    try:
        runtime = os.path.join(home, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "share"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_RUNTIME_DIR=runtime,
                   LAUNCHER_BUILD_DIR=BUILD, **{IN_SESSION: "1"})
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("DISPLAY", None)
        script = ("echo -n throwaway | gnome-keyring-daemon --unlock --components=secrets"
                  " >/dev/null && exec \"$0\" \"$@\"")
        done = subprocess.run(["dbus-run-session", "--", "sh", "-c", script, sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:],
                              env=env, stderr=subprocess.PIPE, timeout=600)
        # The bus daemon's own notices are noise; the test runner's report is what matters.
        for line in done.stderr.decode(errors="replace").splitlines():
            if not line.startswith("dbus-daemon["):
                print(line, file=sys.stderr)
        return done.returncode
    finally:
        shutil.rmtree(home, True)


if __name__ == "__main__":
    if os.environ.get(IN_SESSION) != "1":
        sys.exit(run_inside_own_session())
    unittest.main()
