"""Drives launcher-cli the way the window's page drives the commands: one call, or a session of
requests on standard input, collecting the events and the answers it prints."""

import json
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("LAUNCHER_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
BUILD_DIR = os.environ.get("LAUNCHER_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
CLI = os.path.join(BUILD_DIR, "launcher-cli")

sys.path.insert(0, os.path.dirname(HERE))  # makes `standin` importable

from standin.server import StandIn  # noqa: E402


def options(api_base=None, data_dir=None, ca_file=None, workers=None):
    argv = []
    if workers:
        argv += ["--workers", str(workers)]
    if api_base:
        argv += ["--api-base", api_base]
    if data_dir:
        argv += ["--data-dir", data_dir]
    if ca_file:
        argv += ["--ca-file", ca_file]
    return argv


def split_output(text_lines):
    """JSON lines (events, answers) apart from the services' plain diagnostic lines."""
    json_lines, plain = [], []
    for line in text_lines:
        if line.startswith("{"):
            json_lines.append(json.loads(line))
        elif line.strip():
            plain.append(line)
    return json_lines, plain


class Result:
    def __init__(self, lines, returncode, stderr, plain=()):
        self.lines = lines
        self.plain = list(plain)  # diagnostic lines such as "[integrity] ..."
        self.returncode = returncode
        self.stderr = stderr
        self.events = [l["payload"] for l in lines if "event" in l]
        answers = [l for l in lines if "ok" in l or "err" in l]
        self.answer = answers[-1] if answers else None

    @property
    def ok(self):
        return self.answer.get("ok") if self.answer and "ok" in self.answer else None

    @property
    def err(self):
        return self.answer.get("err") if self.answer else None

    def statuses(self):
        return [e["status"] for e in self.events]


def run(command, args=None, timeout=120, env=None, cwd=None, **opts):
    """One command; returns its events and its answer."""
    argv = [CLI] + options(**opts) + [command, json.dumps(args if args is not None else {})]
    proc = subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          env=env, cwd=cwd)
    lines, plain = split_output(proc.stdout.splitlines())
    return Result(lines, proc.returncode, proc.stderr, plain)


class Session:
    """launcher-cli reading requests from standard input: each starts at once, as in the window."""

    def __init__(self, env=None, popen_options=None, **opts):
        self.proc = subprocess.Popen([CLI] + options(**opts),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=env,
                                     **(popen_options or {}))
        self.lines = queue.Queue()
        self.seen = []
        self.plain = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("{"):
                self.lines.put(json.loads(line))
            elif line.strip():
                self.plain.append(line.rstrip("\n"))
        self.lines.put(None)

    def send(self, command, args=None):
        request_id = self.next_id
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": request_id, "cmd": command,
                                          "args": args if args is not None else {}}) + "\n")
        self.proc.stdin.flush()
        return request_id

    def wait_for(self, predicate, timeout=60):
        """Reads lines until one satisfies `predicate`; returns it."""
        for line in self.seen:
            if predicate(line):
                return line
        while True:
            line = self.lines.get(timeout=timeout)
            if line is None:
                raise EOFError("launcher-cli ended")
            self.seen.append(line)
            if predicate(line):
                return line

    def answer(self, request_id, timeout=60):
        return self.wait_for(lambda l: l.get("id") == request_id and ("ok" in l or "err" in l),
                             timeout)

    def events(self):
        return [l["payload"] for l in self.seen if "event" in l]

    def close(self, timeout=60):
        self.proc.stdin.close()
        self.proc.wait(timeout=timeout)
        self.proc.stderr.close()
        while True:
            try:
                line = self.lines.get(timeout=5)
            except queue.Empty:
                break
            if line is None:
                break
            self.seen.append(line)
        return self.proc.returncode


def sanitized_build():
    """Whether the build runs under a sanitizer: its shadow memory and quarantine say nothing of
    what a command costs, and it reads hundreds of MiB many times slower."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            cache = f.read()
    except OSError:
        return False
    return "LAUNCHER_SANITIZE:BOOL=ON" in cache or "LAUNCHER_TSAN:BOOL=ON" in cache


class HttpsAndPlainCase(unittest.TestCase):
    """An https stand-in, and a plain http one elsewhere (where a downgrade would lead); before each
    test both publish the class's `game` and start with no fault rule and an empty request log."""

    game = None

    @classmethod
    def setUpClass(cls):
        cls.server = StandIn(tls=True).start()
        cls.plain = StandIn().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.plain.stop()

    def setUp(self):
        for server in (self.server, self.plain):
            server.clear_faults()
            server.publish(self.game)
            server.reset_log()


class StandInTestCase(unittest.TestCase):
    """A stand-in API server and file store of the class's own; every test starts with no fault
    rule and an empty request log, and gets scratch folders that go with it."""

    tls = False
    name = "standin"

    @classmethod
    def setUpClass(cls):
        cls.store = tempfile.mkdtemp(prefix=cls.name + "-store-")
        cls.server = StandIn(cls.store, tls=cls.tls).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.store, True)

    def setUp(self):
        self.server.clear_faults()
        self.server.reset_log()

    def scratch_folder(self, what):
        folder = tempfile.mkdtemp(prefix="%s-%s-" % (self.name, what))
        self.addCleanup(shutil.rmtree, folder, True)
        return folder
