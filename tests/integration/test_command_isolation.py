"""No fault of one command ends the launcher or another command, through launcher-cli: local files
that claim terabytes, a system that refuses threads, two thousand commands waiting on a slow
server with a cancel among them, and a cancel that reaches only the flow it is meant for."""

import json
import os
import time
import unittest

import cli

GAME = {"client": {"version": "1.0.0", "packages": {"core": {"files": {
    "Game.exe": "#!/bin/sh\n", "data/a.bin": {"random": 3000, "seed": 1}}}}}}
CATALOGUE = "/api/game/version"
MANIFEST = "/files/client/manifests/core.json"
LAUNCHED = {"success": True, "message": "Game launched successfully"}
TERABYTES = 2 << 40
# Base threads of the sessions below, the most spare ones a busy pool adds (`kMostSpareThreads`),
# the instant lane's thread and the main thread.
WORKERS = 2
MOST_THREADS = WORKERS + 32 + 1 + 1


def answer_of(line):
    return {k: v for k, v in line.items() if k != "id"}


def sparse_file(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)


def thread_count(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    raise AssertionError("no thread count for %d" % pid)


class IsolationCase(cli.StandInTestCase):
    name = "isolation"

    def setUp(self):
        super().setUp()
        self.manifests = self.server.publish(GAME)
        self.root = self.scratch_folder("root")
        self.install = {"installPath": os.path.join(self.root, "games")}
        self.data_dir = os.path.join(self.root, "data")

    def run_cli(self, command, args=None):
        result = cli.run(command, args, api_base=self.server.api_base, data_dir=self.data_dir)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        return result

    def session(self, env=None, workers=WORKERS):
        session = cli.Session(env=env, api_base=self.server.api_base, data_dir=self.data_dir,
                              workers=workers)
        self.addCleanup(session.close)
        return session

    def wait_for_requests(self, path, count):
        deadline = time.monotonic() + 30
        while self.server.count(path) < count:
            self.assertLess(time.monotonic(), deadline, "fewer than %d requests to %s" % (count, path))
            time.sleep(0.02)


class LocalFileTest(IsolationCase):
    def test_a_local_file_that_claims_terabytes_is_read_as_its_network_form_would_be(self):
        cached = os.path.join(self.install["installPath"], "Client", "manifest-core.json")
        sparse_file(cached, TERABYTES)
        # Over the manifest cap: no usable cache, so the installation counts as fresh.
        check = self.run_cli("check_for_updates", self.install)
        self.assertEqual((check.ok or {}).get("update_type"), "fresh", check.err)
        self.assertIsNone(check.ok["current_version"])
        install = self.run_cli("install_or_update", self.install)
        self.assertEqual(install.answer, {"ok": None})
        with open(cached) as f:
            self.assertEqual(json.load(f), self.manifests["client"]["core"])

        # Over the small-body cap: unreadable, so the defaults stand in.
        settings = os.path.join(self.data_dir, "TallGrove", "launcher_settings.json")
        sparse_file(settings, TERABYTES)
        got = self.run_cli("get_settings")
        self.assertEqual(got.ok, {"server_url": self.server.origin, "install_path": "",
                                  "auto_update": True, "remember_me": False, "language": "en"})
        self.assertEqual(got.stderr, "Failed to load settings, using defaults: %s is larger than "
                         "%d bytes\n" % (settings, 4 << 20))


class ThreadTest(IsolationCase):
    def test_a_thread_the_system_refuses_ends_nothing(self):
        shim = os.path.join(cli.BUILD_DIR, "librefuse_threads.so")
        asan = os.environ.get("ASAN_OPTIONS")
        # The pool's base and its instant lane start; every later thread is refused.
        env = dict(os.environ, LD_PRELOAD=shim, REFUSE_THREADS_AFTER=str(WORKERS + 1),
                   ASAN_OPTIONS=(asan + ":" if asan else "") + "verify_asan_link_order=0")
        self.server.add_fault(CATALOGUE, delay=60)
        session = self.session(env=env)
        checks = [session.send("check_version") for _ in range(2 * WORKERS)]
        self.wait_for_requests(CATALOGUE, WORKERS)
        cancel = session.send("cancel_download")
        self.assertEqual(answer_of(session.answer(cancel, timeout=10)), {"ok": None})
        self.server.clear_faults()
        for check in checks:
            self.assertEqual(session.answer(check)["ok"]["version"], "1.0.0")
        # The integrity check's threads and the game's watch are refused too: their work is done
        # on the command's own thread.
        verify = session.send("verify_files", self.install)
        self.assertEqual(answer_of(session.answer(verify)), {"ok": None})
        launch = session.send("launch_game", dict(self.install, token="t"))
        self.assertEqual(answer_of(session.answer(launch)), {"ok": LAUNCHED})
        self.assertEqual(session.close(), 0)

    def test_two_thousand_slow_commands_take_a_bounded_pool_and_a_cancel_is_answered_at_once(self):
        self.server.add_fault(CATALOGUE, delay=120)
        session = self.session()
        checks = [session.send("check_version") for _ in range(1000)]
        cancel = session.send("cancel_download")
        checks += [session.send("check_version") for _ in range(1000)]
        self.assertEqual(answer_of(session.answer(cancel, timeout=10)), {"ok": None})
        self.assertEqual([l for l in session.seen if "ok" in l or "err" in l],
                         [{"id": cancel, "ok": None}], "a check was answered before the cancel")
        self.wait_for_requests(CATALOGUE, MOST_THREADS - 2)
        time.sleep(0.5)
        self.assertLessEqual(thread_count(session.proc.pid), MOST_THREADS)
        self.assertEqual(self.server.count(CATALOGUE), MOST_THREADS - 2)
        self.server.clear_faults()
        for check in checks:
            self.assertIn("ok", session.answer(check, timeout=120))
        self.assertEqual(session.close(), 0)


class CancelTest(IsolationCase):
    def test_a_launch_waiting_for_its_manifests_goes_on_after_a_cancel(self):
        # The cancel flag is a launch's only while it repairs: this cancel is some other flow's.
        self.server.add_fault(MANIFEST, delay=60)
        session = self.session()
        launch = session.send("launch_game", dict(self.install, token="t"))
        self.wait_for_requests(MANIFEST, 1)
        cancel = session.send("cancel_download")
        self.assertEqual(answer_of(session.answer(cancel, timeout=10)), {"ok": None})
        self.server.clear_faults()
        self.assertEqual(answer_of(session.answer(launch, timeout=30)), {"ok": LAUNCHED})
        self.assertEqual([e["status"] for e in session.events()][-2:], ["complete", "launched"])


if __name__ == "__main__":
    unittest.main()
