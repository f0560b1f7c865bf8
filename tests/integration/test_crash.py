"""launcher-cli killed (SIGKILL) at random moments of an update and of a repair, twenty times each
with fixed seeds. Throughout, a watcher proves that every game file holds either what it held
before the command or content some manifest vouches for: no file is ever replaced by unverified
bytes. After each kill a fresh "install_or_update" must end with every file matching its
manifest."""

import json
import random
import shutil
import signal
import subprocess
import time
import unittest

import cli
import reliability as r

KILLS = 20
# Transfers slowed down so that kills land inside them as well as between the phases.
RATE = 300000


class CrashTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.store, cls.template = r.store_with_old_build_installed()
        cls.lines = []

    @classmethod
    def tearDownClass(cls):
        r.report("crash suite: %d kills" % len(cls.lines), cls.lines)
        cls.store.stop()
        shutil.rmtree(cls.template, True)

    def setUp(self):
        self.store.server.clear_faults()
        self.store.publish_new()

    def start(self, command, installation):
        argv = [cli.CLI] + cli.options(**self.store.opts()) + [
            command, json.dumps({"installPath": installation.root})]
        return subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

    def calibrate(self, command, prepare):
        """Duration and output lines of one run that is left alone."""
        installation = r.Installation(self.template)
        self.addCleanup(installation.remove)
        prepare(installation)
        self.store.server.add_fault(r.OBJECTS, prefix=True, rate=RATE)
        began = time.monotonic()
        proc = self.start(command, installation)
        out, _ = proc.communicate(timeout=120)
        self.store.server.clear_faults()
        # JSON lines only: a repair also prints its plain "[integrity] ..." line.
        lines = [json.loads(l) for l in out.splitlines() if l.startswith("{")]
        self.assertEqual(lines[-1], {"ok": None}, "%s does not complete unharmed" % command)
        return time.monotonic() - began, len(lines)

    def kill_at_random_moments(self, command, prepare):
        duration, line_count = self.calibrate(command, prepare)
        allowed = r.vouched_digests(self.store.old, self.store.new)
        for seed in range(1, KILLS + 1):
            rng = random.Random("%s-%d" % (command, seed))
            installation = r.Installation(self.template)
            self.addCleanup(installation.remove)
            prepare(installation)
            before = installation.game_files()
            self.store.server.add_fault(r.OBJECTS, prefix=True, rate=RATE)
            by_time = rng.random() < 0.5
            moment = rng.uniform(0, duration) if by_time else rng.randint(1, line_count)

            with r.Watcher(installation, allowed, before) as watcher:
                proc = self.start(command, installation)
                seen = self.wait_for_moment(proc, by_time, moment)
                ended_first = proc.poll() is not None
                proc.send_signal(signal.SIGKILL)
                proc.wait(30)
                proc.stdout.close()
            self.store.server.clear_faults()
            partials = len(installation.partial_files())
            current = installation.game_files()
            pending = sum(1 for m in self.store.new.values() for e in m["files"]
                          if current.get(e["path"]) != e["sha256"])

            with self.subTest(command=command, seed=seed):
                self.assertEqual(watcher.violations, [])
                again = self.store.run("install_or_update", {"installPath": installation.root})
                self.assertEqual(again.answer, {"ok": None})
                self.assert_installed(installation)
            moment_text = "%.2f s" % moment if by_time else "output line %d" % moment
            self.lines.append("%-17s seed %2d  kill at %-15s (%-18s) left %d partial, %d not yet new; "
                              "%4d scans, 0 unverified; fresh install correct" % (
                                  command, seed, moment_text,
                                  "had ended" if ended_first else "output " + seen,
                                  partials, pending, watcher.scans))

    def wait_for_moment(self, proc, by_time, moment):
        """Lets the command run up to the moment; returns the last status it printed."""
        last = "nothing printed"
        if by_time:
            time.sleep(moment)
            return "unread"
        for _ in range(moment):
            line = proc.stdout.readline()
            if not line:
                break
            if not line.startswith("{"):
                continue
            event = json.loads(line).get("payload", {})
            last = event.get("status", "answer")
        return last

    def assert_installed(self, installation):
        for package, manifest in self.store.new.items():
            self.assertEqual(installation.cached(package), manifest)
            for e in manifest["files"]:
                self.assertEqual(r.sha256_file(installation.path(e["path"])), e["sha256"], e["path"])
        self.assertEqual(installation.partial_files(), [])

    # --- the two commands --------------------------------------------------------------------

    def test_killed_during_an_update(self):
        self.kill_at_random_moments("install_or_update", lambda installation: None)

    def test_killed_during_a_repair(self):
        probe = r.Installation(self.template)
        self.addCleanup(probe.remove)
        if not r.command_built("verify_files", {"installPath": probe.root}):
            self.lines.append("verify_files is not built yet: repair kills skipped")
            self.skipTest("verify_files is not built yet")

        # An installation of the old build with the new one pending (its changed files fail the
        # full check) and two of those files damaged besides.
        def prepare(installation):
            for relative in ("data/a.pak", "maps/m1.map"):
                with open(installation.path(relative), "r+b") as f:
                    f.truncate(1000)

        self.kill_at_random_moments("verify_files", prepare)


if __name__ == "__main__":
    unittest.main()
