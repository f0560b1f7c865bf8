"""The settings commands through launcher-cli, on real files in a throw-away data folder."""

import json
import os
import shutil
import tempfile
import unittest

import cli

API_BASE = "https://api.example.test:8443/api"
DEFAULTS = {"server_url": "https://api.example.test:8443", "install_path": "",
            "auto_update": True, "remember_me": False, "language": "en"}
LOAD_FAILED = "Failed to load settings, using defaults: "


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="settings-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.data = os.path.join(self.home, "data")
        self.folder = os.path.join(self.data, "TallGrove")
        self.file = os.path.join(self.folder, "launcher_settings.json")

    def run_cli(self, command, args=None, env=None, data_dir=True):
        result = cli.run(command, args, env=env, api_base=API_BASE,
                         data_dir=self.data if data_dir else None)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def get(self):
        result = self.run_cli("get_settings", {"ignored": True})
        self.assertIn("ok", result.answer)
        return result.ok, result.stderr

    def save(self, settings):
        return self.run_cli("save_settings", {"settings": settings}).answer

    def write_file(self, content):
        os.makedirs(self.folder, exist_ok=True)
        with open(self.file, "wb") as f:
            f.write(content)

    def file_bytes(self):
        with open(self.file, "rb") as f:
            return f.read()

    def test_first_run_answers_the_defaults_and_creates_nothing(self):
        self.assertEqual(self.get(), (DEFAULTS, ""))
        self.assertFalse(os.path.exists(self.data))

    def test_saved_settings_come_back_in_the_exact_file_form(self):
        settings = {"server_url": 'http://h/"q"\\', "install_path": "/games/Tall Grove\n\u00e9",
                    "auto_update": False, "remember_me": True, "language": "de"}
        self.assertEqual(self.save(settings), {"ok": None})
        self.assertEqual(self.file_bytes().decode(),
                         '{\n'
                         '  "server_url": "http://h/\\"q\\"\\\\",\n'
                         '  "install_path": "/games/Tall Grove\\n\u00e9",\n'
                         '  "auto_update": false,\n'
                         '  "remember_me": true,\n'
                         '  "language": "de"\n'
                         '}')
        self.assertEqual(os.listdir(self.folder), ["launcher_settings.json"])
        result = self.run_cli("get_settings")
        self.assertEqual(result.lines[-1], {"ok": settings})
        self.assertEqual(result.stderr, "")

    def test_a_bad_file_gives_the_defaults_with_one_line_and_stays(self):
        valid = json.dumps(dict(DEFAULTS, language="fr")).encode()
        cases = [
            (b'{"server_url":"a","install_path":"","auto_update":true,"remember_me":false}',
             "missing field `language` at line 1 column 75"),
            (b"\xef\xbb\xbf" + valid, "expected value at line 1 column 1"),
            # Positions name the end of the value at fault.
            (valid[:-1] + b',"language":"it"}',
             "duplicate field `language` at line 1 column %d" % (len(valid) + 15)),
            (valid.replace(b'"fr"', b"null"),
             "invalid type: null, expected a string at line 1 column %d" % (len(valid) - 1)),
            (valid + b"\n{}", "trailing characters at line 2 column 1"),
            (b'["a", "", true, false]',
             "invalid length 4, expected struct LauncherSettings with 5 elements at line 1 column 22"),
            (b"\xff", "stream did not contain valid UTF-8"),
            (b"", "EOF while parsing a value at line 1 column 0"),
        ]
        for content, named in cases:
            with self.subTest(content=content):
                self.write_file(content)
                answer, stderr = self.get()
                self.assertEqual(answer, DEFAULTS)
                self.assertTrue(stderr.startswith(LOAD_FAILED), stderr)
                self.assertEqual(stderr.count("\n"), 1, stderr)
                self.assertTrue(stderr.endswith("\n"), stderr)
                self.assertEqual(stderr, LOAD_FAILED + named + "\n")
                self.assertEqual(self.file_bytes(), content)

    def test_a_folder_at_the_file_is_named_by_the_file_system_error(self):
        os.makedirs(self.file)
        answer, stderr = self.get()
        self.assertEqual(answer, DEFAULTS)
        self.assertEqual(stderr, LOAD_FAILED + "Is a directory (os error 21)\n")

    def test_a_file_with_more_keys_or_white_space_is_read(self):
        settings = dict(DEFAULTS, install_path="/g")
        self.write_file(b" \t\r\n" + json.dumps(dict(settings, theme="dark")).encode() + b"\n")
        self.assertEqual(self.get(), (settings, ""))
        self.save(settings)
        self.assertNotIn(b"theme", self.file_bytes())

    def test_save_refuses_what_is_not_a_settings_record_and_keeps_the_file(self):
        self.save(DEFAULTS)
        before = self.file_bytes()
        camel = {"serverUrl": "https://x", "installPath": "", "autoUpdate": True,
                 "rememberMe": False, "language": "en"}
        refusal = "invalid args `settings` for command `save_settings`: "
        for settings, reason in [
            (camel, "missing field `server_url`"),
            (["a", "", True, False], "invalid length 4, expected struct LauncherSettings with 5 elements"),
            (["a", "", True, False, "en", "x"], "invalid length 6"),
            ("text", "expected struct LauncherSettings"),
            (dict(DEFAULTS, auto_update="yes"), "invalid type: string \"yes\""),
        ]:
            with self.subTest(settings=settings):
                answer = self.save(settings)
                self.assertTrue(answer.get("err", "").startswith(refusal), answer)
                self.assertIn(reason, answer["err"])
                self.assertEqual(self.file_bytes(), before)
        self.assertTrue(self.run_cli("save_settings", {}).err.startswith(
            "invalid args `settings` for command `save_settings`: "
            "command save_settings missing required key settings"))

    def test_an_array_of_five_values_is_saved_as_an_object(self):
        self.assertEqual(self.save(["s", "/i", False, True, "nl"]), {"ok": None})
        self.assertEqual(json.loads(self.file_bytes()),
                         {"server_url": "s", "install_path": "/i", "auto_update": False,
                          "remember_me": True, "language": "nl"})

    def test_failures_of_the_folder(self):
        # A data folder that is a file: the settings folder cannot be made in it.
        with open(self.data, "w") as f:
            f.write("x")
        self.assertEqual(self.save(DEFAULTS),
                         {"err": "Failed to save settings: Not a directory (os error 20)"})
        self.assertEqual(self.get(), (DEFAULTS, ""))

        env = {k: v for k, v in os.environ.items() if k not in ("HOME", "XDG_DATA_HOME")}
        result = self.run_cli("get_settings", env=env, data_dir=False)
        self.assertEqual(result.ok, DEFAULTS)
        self.assertEqual(result.stderr, LOAD_FAILED + "Failed to get app data directory\n")
        self.assertEqual(self.run_cli("save_settings", {"settings": DEFAULTS}, env=env,
                                      data_dir=False).err,
                         "Failed to save settings: Failed to get app data directory")


if __name__ == "__main__":
    unittest.main()
