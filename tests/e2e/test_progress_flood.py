"""A file store that sends one byte per TCP segment: a progress event per byte must neither swamp
the web process's memory nor keep the page from answering, and the install still ends right."""

import hashlib
import os
import time
import unittest

import harness
import page
from harness import LauncherRun
from test_flows import MIB, OBJECTS, PASSWORD, PLAYER, skip_unless_built
from webdriver import WebDriverError

FILE_SIZE = 384 * 1024
FLOOD_SECONDS = 240
WEB_GROWTH_LIMIT = 300 * MIB
OWN_GROWTH_LIMIT = 200 * MIB
ANSWER_SECONDS = 3.0

display = None  # set with `server` by the module's setUpModule
server = None
harness.share_display_and_standin(globals())

# A command round trip from the page through its own bridge: the reply is taken out of the batch
# before the page's receiver sees it, so the page's pending calls stay untouched.
ROUND_TRIP = """
const done = arguments[arguments.length - 1];
const ipc = window.__launcherIpc;
if (!ipc.probeWaiting) {
  const receive = ipc.receive;
  ipc.probeWaiting = new Map();
  ipc.receive = (batch) => {
    const messages = typeof batch === 'string' ? JSON.parse(batch) : batch;
    const rest = messages.filter((m) => {
      const waiting = m && m.kind === 'reply' && ipc.probeWaiting.get(m.id);
      if (waiting) { ipc.probeWaiting.delete(m.id); waiting(m); }
      return !waiting;
    });
    return receive(rest);
  };
}
const id = 1e12 + Math.floor(Math.random() * 1e9);
ipc.probeWaiting.set(id, (m) => done(m.ok ? m.value : {error: m.error}));
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({id, cmd: 'get_install_path',
                                                              args: {target: 'client'}}));
"""


def flood_game():
    """One package with one file big enough for a few hundred thousand one-byte chunks."""
    return {"client": {"version": "1.0.0", "packages": {"core": {"files": {
        "data/flood.pak": {"random": FILE_SIZE, "seed": "flood"}}}}},
        "server": {"version": "1.0.0", "packages": {"server": {"files": {
            "config/server.cfg": "port=27015\n"}}}}}


def rss_bytes(pid):
    with open("/proc/%d/status" % pid, encoding="utf-8") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def web_process(run):
    """The web engine's process that renders the launcher's page."""
    for pid in harness.descendants(run.program.pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                if b"WebKitWebProcess" in cmdline.read():
                    return pid
        except OSError:
            pass
    raise AssertionError("no WebKitWebProcess below the launcher")


@skip_unless_built("check_for_updates", "install_or_update")
class ProgressFlood(unittest.TestCase):
    def setUp(self):
        harness.reset_standin(server)
        self.manifest = server.publish(flood_game())["client"]["core"]
        server.add_user(PLAYER, PASSWORD, email="ana@example.com")

    def answer_time(self, session, expected_path):
        start = time.monotonic()
        try:
            answer = session.execute_async(ROUND_TRIP)
        except WebDriverError as error:
            self.fail("the page gave no answer: %s" % error)
        self.assertEqual(answer, expected_path)
        return time.monotonic() - start

    def test_one_byte_segments_keep_the_page_answering_and_its_memory_bounded(self):
        run = LauncherRun(display, "one-byte-segments")
        self.addCleanup(run.stop)
        session = run.start().session
        session.call("POST", "/timeouts", {"script": 30000})
        page.sign_in(session, PLAYER, PASSWORD)
        page.wait_settled(session, "Ready to install", "INSTALL")
        expected_path = session.execute_async(ROUND_TRIP)
        self.assertEqual(expected_path, "~/Games/TallGrove")
        web = web_process(run)
        web_before, own_before = rss_bytes(web), rss_bytes(run.program.pid)

        flood = server.add_fault(OBJECTS % "client", prefix=True, segment=1)
        page.click_main(session)
        deadline = time.monotonic() + FLOOD_SECONDS
        slowest = web_peak = own_peak = 0
        status = None
        while status != "Ready to play":
            self.assertLess(time.monotonic(), deadline, "the install did not end in time")
            slowest = max(slowest, self.answer_time(session, expected_path))
            web_peak = max(web_peak, rss_bytes(web) - web_before)
            own_peak = max(own_peak, rss_bytes(run.program.pid) - own_before)
            figures = "slowest answer %.1f s, web process +%d MiB, launcher +%d MiB" % (
                slowest, web_peak // MIB, own_peak // MIB)
            self.assertLess(slowest, ANSWER_SECONDS, figures)
            self.assertLess(web_peak, WEB_GROWTH_LIMIT, figures)
            self.assertLess(own_peak, OWN_GROWTH_LIMIT, figures)
            status = page.status(session)
            time.sleep(0.25)
        print("\n  %s" % figures)

        [request] = server.requests(OBJECTS % "client", prefix=True)
        self.assertEqual(request["status"], 200)
        [rule] = [rule for rule in server.faults() if rule["id"] == flood]
        self.assertEqual(rule["applied"], 1, "the file came one byte per segment")
        [entry] = self.manifest["files"]
        with open(os.path.join(run.install_path, "Client", entry["path"]), "rb") as installed:
            self.assertEqual(hashlib.sha256(installed.read()).hexdigest(), entry["sha256"])


if __name__ == "__main__":
    unittest.main()
