"""The account commands through launcher-cli against an API server on loopback, with the token
protected by a real Secret Service (a private session bus and gnome-keyring started here), and by
the key file where no Secret Service answers.

Run under CTest, or alone: python3 tests/integration/test_account.py (LAUNCHER_BUILD_DIR names the
build folder, default build/ in the source tree). The script starts itself again inside its own
session bus.
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import cli
from standin.server import StandIn

UNPROTECT = os.path.join(cli.BUILD_DIR, "tests", "unprotect-token")
SCHEMA = ["xdg:schema", "com.tallgrove.launcher.TokenKey", "purpose", "token-protection"]
IN_SESSION = "ACCOUNT_TEST_IN_SESSION"
LOGIN = "/api/loginUser"


def auth_body(token, **extra):
    body = {"message": "Welcome back", "playerId": "p-17", "username": "ana", "token": token}
    body.update(extra)
    return json.dumps(body)


class AccountCase(unittest.TestCase):
    """The stand-in over TLS, with the user "ana"; a fresh data folder and configuration folder
    per test. The bus is the session's unless a class names another."""

    bus_address = None

    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.server.clear_faults()
        self.server.reset_log()
        self.server.add_user("ana", "pw", email="ana@example.com")
        self.home = tempfile.mkdtemp(prefix="account-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.data = os.path.join(self.home, "data")
        self.config = os.path.join(self.home, "config")
        self.token_file = os.path.join(self.data, "TallGrove", ".token")
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config)
        if self.bus_address is not None:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def answer(self, status, body, content_type="application/json", path=LOGIN):
        """The next request to `path` gets this answer instead of the stand-in's own."""
        self.server.add_fault(path, times=1, status=status, body=body,
                              headers={"Content-Type": content_type})

    def run_cli(self, command, args=None, api_base=None, data_dir=True):
        result = cli.run(command, args, env=self.env, api_base=api_base or self.server.api_base,
                         ca_file=self.server.ca_file, data_dir=self.data if data_dir else None)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIsNotNone(result.answer, result.stderr)
        return result.answer

    def ok(self, command, args=None):
        answer = self.run_cli(command, args)
        self.assertIn("ok", answer, answer)
        return answer["ok"]

    def err(self, command, args=None, **options):
        answer = self.run_cli(command, args, **options)
        self.assertIn("err", answer, answer)
        return answer["err"]

    def login(self):
        return self.ok("login", {"username": "ana", "password": "pw"})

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

    def headers(self, request):
        return {name.lower(): value for name, value in request["headers"]}


class KeyringTokenTest(AccountCase):
    """The token key lives in the session's Secret Service."""

    def stored_key(self):
        done = subprocess.run(["secret-tool", "lookup"] + SCHEMA, env=self.env,
                              capture_output=True, timeout=60)
        return done.stdout.decode()

    def test_login_keeps_the_key_in_the_keyring_and_never_beside_the_token(self):
        self.answer(200, auth_body("tok-one-\u00e9"))
        self.login()
        self.assert_token_file_holds("tok-one-\u00e9")
        self.assertEqual(self.token_bytes()[0], 1)
        key = self.stored_key()
        self.assertRegex(key, "^[0-9a-f]{64}$")
        self.assertFalse(os.path.exists(self.config))
        self.assertEqual(os.listdir(os.path.dirname(self.token_file)), [".token"])
        self.assertEqual(stat.S_IMODE(os.stat(self.token_file).st_mode), 0o600)

        # A later login reuses the key and replaces the whole file.
        token = self.login()["token"]
        self.assertEqual(self.stored_key(), key)
        self.assert_token_file_holds(token)


    def test_logins_at_the_same_time_leave_one_whole_token(self):
        # The key is made first: two launchers making it at one moment is a race nobody loses
        # anything by (nothing reads the token back), but a test would flake on it.
        self.login()
        session = cli.Session(env=self.env, api_base=self.server.api_base,
                              ca_file=self.server.ca_file, data_dir=self.data)
        ids = [session.send("login", {"username": "ana", "password": "pw"}) for _ in range(6)]
        tokens = [session.answer(i)["ok"]["token"] for i in ids]
        self.assertEqual(session.close(), 0)
        self.assertIn(self.unprotected_token(), tokens)
        self.assertEqual(os.listdir(os.path.dirname(self.token_file)), [".token"])


class LockedKeyringTokenTest(AccountCase):
    """A locked keyring counts as none: the key file serves, and nothing asks to unlock it."""

    def secret_service(self, method, *args):
        done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                               "--object-path", "/org/freedesktop/secrets", "--method",
                               "org.freedesktop.Secret.Service." + method] + list(args),
                              env=self.env, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.decode()

    def unlock(self):
        subprocess.run("echo -n throwaway | gnome-keyring-daemon --unlock --components=secrets",
                       shell=True, env=self.env, capture_output=True, timeout=60)

    def test_login_with_the_keyring_locked_raises_no_prompt_and_takes_the_key_file(self):
        default = self.secret_service("ReadAlias", "default").split("'")[1]
        for key_exists in (False, True):
            if key_exists:
                self.unlock()
                self.answer(200, auth_body("tok-unlocked"))
                self.login()  # the key is now kept in the keyring, which is locked again below
            self.secret_service("Lock", "['%s']" % default)
            self.addCleanup(self.unlock)
            monitor = subprocess.Popen(
                ["dbus-monitor", "--session", "interface='org.freedesktop.Secret.Prompt'",
                 "member='Unlock'", "member='CreateCollection'"],
                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.addCleanup(monitor.wait)
            self.addCleanup(monitor.kill)
            monitor.stdout.readline()  # it watches the bus from its first line on
            self.answer(200, auth_body("tok-locked"))
            self.login()
            monitor.kill()
            calls = monitor.communicate(timeout=60)[0].decode()
            for member in ("member=Prompt", "member=Unlock", "member=CreateCollection"):
                self.assertNotIn(member, calls, key_exists)
            self.assertEqual(self.token_bytes()[0], 2, key_exists)
            self.assert_token_file_holds("tok-locked")


class KeyFileTokenTest(AccountCase):
    """No Secret Service answers: the key goes to a private file in the configuration folder."""

    bus_address = "unix:path=/nonexistent/launcher-test-bus"

    def test_login_makes_a_private_key_file_away_from_the_token(self):
        token = self.login()["token"]
        self.assert_token_file_holds(token)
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
        self.assert_token_file_holds(self.login()["token"])
        with open(key_file, "rb") as f:
            self.assertEqual(f.read(), key)
        os.chmod(key_file, 0o644)
        before = self.token_bytes()
        self.assertIn("is not private to the user",
                      self.err("login", {"username": "ana", "password": "pw"}))
        self.assertEqual(self.token_bytes(), before)


class AccountCommandsTest(AccountCase):
    """Requests, answers and the token file; the key keeping is the session's Secret Service."""

    def test_register_login_and_refresh_against_the_server(self):
        registered = self.ok("register", {"password": " p w ", "username": "bo b",
                                          "email": "bob@example.com"})
        self.assertEqual(list(registered), ["message", "playerId", "username", "token",
                                            "selectedSkinName", "role"])
        self.assert_token_file_holds(registered["token"])
        logged_in = self.ok("login", {"password": " p w ", "username": "bo b"})
        self.assertEqual(logged_in["playerId"], registered["playerId"])
        self.assert_token_file_holds(logged_in["token"])
        refreshed = self.ok("refresh_token", {"token": logged_in["token"]})
        self.assertNotEqual(refreshed["token"], logged_in["token"])
        self.assert_token_file_holds(refreshed["token"])

        register, login, refresh = self.server.requests()
        self.assertEqual((register["path"], login["path"], refresh["path"]),
                         ("/api/registerUser", LOGIN, "/api/refreshUser"))
        self.assertEqual(register["body"],
                         '{"email":"bob@example.com","password":" p w ","username":"bo b"}')
        self.assertEqual(login["body"], '{"password":" p w ","username":"bo b"}')
        for request in (register, login):
            self.assertEqual(self.headers(request).get("content-type"), "application/json")
            self.assertNotIn("authorization", self.headers(request))
        self.assertEqual(self.headers(refresh)["authorization"], "Bearer " + logged_in["token"])
        self.assertNotIn("content-type", self.headers(refresh))
        self.assertEqual(refresh["body"], "")

    def test_answers_beyond_the_plain_object(self):
        def reply(token, skin, role):
            return {"message": "Welcome back", "playerId": "p-17", "username": "ana",
                    "token": token, "selectedSkinName": skin, "role": role}
        cases = [
            (auth_body("t1"), reply("t1", None, None)),
            (auth_body("t2", role=None, selectedSkinName="red", extra={"x": [1]}),
             reply("t2", "red", None)),
            ('["Welcome back", "p-17", "ana", "t3", "skin"]', reply("t3", "skin", None)),
            ('["Welcome back", "p-17", "ana", "t4", null, "admin"]', reply("t4", None, "admin")),
        ]
        for body, expected in cases:
            with self.subTest(body=body):
                self.answer(200, body, "text/plain")
                self.assertEqual(self.login(), expected)
                self.assertEqual(self.unprotected_token(), expected["token"])

    def test_refusals_give_the_detail_or_the_status(self):
        cases = [
            ("login", 401, '{"detail":"Invalid credentials"}', "application/json",
             "Login failed: Invalid credentials"),
            ("login", 400, '{"detail":""}', "application/json", "Login failed: "),
            ("login", 422, '{"detail":[{"loc":["body","username"],"msg":"Field required"}]}',
             "application/json", "Login failed: HTTP 422 Unprocessable Entity"),
            ("login", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html",
             "Login failed: HTTP 502 Bad Gateway"),
            ("login", 499, '{"error":{"detail":"nested"}}', "application/json",
             "Login failed: HTTP 499 <unknown status code>"),
            ("login", 403, '{"detail":"x"} trailing', "application/json",
             "Login failed: HTTP 403 Forbidden"),
            ("login", 500, '{"detail":404}', "application/json",
             "Login failed: HTTP 500 Internal Server Error"),
            ("register", 409, '{"detail":null,"detail":"Username already taken"}',
             "application/json", "Registration failed: Username already taken"),
        ]
        self.login()
        before = self.token_bytes()
        for command, status, body, content_type, expected in cases:
            with self.subTest(status=status, body=body):
                self.answer(status, body, content_type, path="/api/" + (
                    "loginUser" if command == "login" else "registerUser"))
                self.assertEqual(
                    self.err(command, {"username": "u", "email": "e", "password": "p"}), expected)
                self.assertEqual(self.token_bytes(), before)
        # A refusal whose body breaks off still tells its status.
        self.server.add_fault(LOGIN, times=1, status=503, body='{"detail":"Down for maintenance"}',
                              drop_after=5)
        self.assertEqual(self.err("login", {"username": "u", "password": "p"}),
                         "Login failed: HTTP 503 Service Unavailable")
        # The stand-in's own refusals take the same road.
        self.assertEqual(self.err("login", {"username": "ana", "password": "wrong"}),
                         "Login failed: Invalid credentials")
        self.assertEqual(self.err("register", {"username": "ana", "email": "e", "password": "p"}),
                         "Registration failed: Username already registered")
        self.assertEqual(self.token_bytes(), before)

    def test_unreadable_2xx_answers_leave_the_previous_token_file(self):
        first = self.login()["token"]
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
                self.answer(200, body)
                self.assertEqual(self.err("login", {"username": "ana", "password": "pw"}),
                                 "Login failed: error decoding response body")
                self.answer(200, body, path="/api/refreshUser")
                self.assertEqual(self.err("refresh_token", {"token": first}),
                                 "Token refresh failed: error decoding response body")
                self.assertEqual(self.token_bytes(), before)
        # An answer cut off in its body.
        self.server.add_fault(LOGIN, times=1, drop_after=10)
        self.assertEqual(self.err("login", {"username": "ana", "password": "pw"}),
                         "Login failed: error decoding response body")
        self.assertEqual(self.token_bytes(), before)
        self.assertEqual(self.unprotected_token(), first)

    def test_a_refused_refresh_reads_no_detail(self):
        for token in ["", "unknown", "with\ttab"]:
            with self.subTest(token=token):
                self.assertEqual(self.err("refresh_token", {"token": token}),
                                 "Token refresh failed: Token refresh failed")
        tokens = [self.headers(r)["authorization"] for r in self.server.requests()]
        self.assertEqual(tokens, ["Bearer ", "Bearer unknown", "Bearer with\ttab"])
        self.assertFalse(os.path.exists(self.data))

    def test_refresh_with_a_token_that_cannot_be_a_header_value_sends_nothing(self):
        for token in ["secret\nX-Injected: 1", "secret\r", "nul\u0000", "bell\u0007", "del\u007f"]:
            with self.subTest(token=token):
                error = self.err("refresh_token", {"token": token})
                self.assertTrue(error.startswith(
                    "Token refresh failed: error building request for url ("
                    + self.server.api_base + "/refreshUser)"), error)
                self.assertNotIn("secret", error)
        self.assertEqual(self.server.requests(), [])
        self.assertFalse(os.path.exists(self.data))

    def test_a_server_that_cannot_be_reached(self):
        closed = StandIn().start()
        closed.stop()
        self.assertEqual(self.err("login", {"username": "u", "password": "p"},
                                  api_base=closed.api_base),
                         "Login failed: error sending request for url (%s/loginUser)"
                         % closed.api_base)

    def test_logout_removes_the_token_file_and_sends_nothing(self):
        self.assertIsNone(self.ok("logout", {"anything": 1}))
        self.assertIsNone(self.ok("logout"))
        self.assertFalse(os.path.exists(self.data))
        self.login()
        self.assertIsNone(self.ok("logout"))
        self.assertFalse(os.path.exists(self.token_file))
        self.assertIsNone(self.ok("logout"))
        self.assertEqual(len(self.server.requests()), 1)

        # A folder in the token's place cannot be removed as a file and stays.
        os.mkdir(self.token_file)
        self.assertEqual(self.err("logout"), "Logout failed: Is a directory (os error 21)")
        self.assertTrue(os.path.isdir(self.token_file))

    def test_without_an_application_data_folder(self):
        self.env.pop("XDG_DATA_HOME", None)
        self.env.pop("HOME", None)
        self.assertEqual(self.err("logout", data_dir=False),
                         "Logout failed: Failed to get app data directory")
        self.assertEqual(self.err("login", {"username": "ana", "password": "pw"}, data_dir=False),
                         "Login failed: Failed to get app data directory")

    def test_a_bad_argument_sends_nothing(self):
        self.assertEqual(self.err("login", {"username": "u"}),
                         "invalid args `password` for command `login`: "
                         "command login missing required key password")
        self.assertTrue(self.err("refresh_token", {"token": 5}).startswith(
            "invalid args `token` for command `refresh_token`: invalid type: integer `5`"))
        self.assertEqual(self.server.requests(), [])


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
                   LAUNCHER_BUILD_DIR=cli.BUILD_DIR, **{IN_SESSION: "1"})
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
