"""What the fault, crash and hostile-input suites share: a game with an old (installed) and a new
(published) build, an installation folder made from a verified copy of the old build, a watcher
that proves no game file ever holds bytes that no manifest vouches for, and the checks of the end
state."""

import json
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

import cli
from standin import fixture
from standin.fixture import sha256_file
from standin.server import StandIn

INSTALL_PREFIX = "Install/update failed: "
VERIFY_PREFIX = "Verify failed: "
OBJECTS = "/files/client/objects/"


def rnd(size, seed):
    return {"random": size, "seed": seed}


# Old build: two packages. New build: one file changed in each size class, one added, one removed,
# one unchanged, so every kind of plan entry is in flight when something breaks.
OLD = {
    "core": {"files": {"Game.exe": b"#!/bin/sh\necho old\n", "data/a.pak": rnd(300000, "a1"),
                       "data/b.pak": rnd(120000, "b1"), "readme.txt": "old\n"}},
    "maps": {"files": {"maps/m1.map": rnd(200000, "m1"), "maps/gone.map": rnd(5000, "gone")}},
}
NEW = {
    "core": {"files": {"Game.exe": b"#!/bin/sh\necho new\n", "data/a.pak": rnd(300000, "a2"),
                       "data/b.pak": rnd(120000, "b1"), "readme.txt": "new\n",
                       "data/c.pak": rnd(80000, "c2")}},
    "maps": {"files": {"maps/m1.map": rnd(200000, "m2"), "maps/m3.map": rnd(64000, "m3")}},
}


def game(packages, version):
    return {"client": {"version": version, "packages": packages}}


def closed_port():
    """A loopback port that nothing listens on (bound, then released)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cli_built():
    return os.path.exists(cli.CLI)


def command_built(command, args):
    """False while a command still answers its placeholder text. Asks a closed loopback port, so
    a built command fails at once without sending anything anywhere."""
    if not cli_built():
        return False
    result = cli.run(command, args, timeout=30,
                     api_base="http://127.0.0.1:%d/api" % closed_port())
    return "not built yet" not in (result.err or "")


class Store:
    """A stand-in file store holding both builds, the new one published."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="reliability-store-")
        self.server = StandIn(self.dir, tls=True).start()
        self.old = fixture.make_fixture(self.dir, game(OLD, "1.0.0"))["client"]
        self.new = fixture.make_fixture(self.dir, game(NEW, "2.0.0"))["client"]

    def stop(self):
        self.server.stop()
        shutil.rmtree(self.dir, True)

    def publish_new(self):
        fixture.make_fixture(self.dir, game(NEW, "2.0.0"))

    def opts(self):
        return {"api_base": self.server.api_base, "ca_file": self.server.ca_file}

    def run(self, command, args, **kwargs):
        return cli.run(command, args, **self.opts(), **kwargs)

    def object_path(self, manifest, relative):
        return OBJECTS + entry(manifest, relative)["sha256"]

    def manifest_path(self, package):
        return "/files/client/manifests/%s.json" % package


def store_with_old_build_installed():
    """A store holding the old build, then publishing the new one, and a folder holding a verified
    install of the old build for the cases to copy; skips the suite when installs are not built."""
    if not command_built("install_or_update", {"installPath": "/nonexistent"}):
        raise unittest.SkipTest("install_or_update is not built yet")
    store = Store()
    template = tempfile.mkdtemp(prefix="reliability-template-")
    fixture.make_fixture(store.dir, game(OLD, "1.0.0"))
    result = store.run("install_or_update", {"installPath": template})
    assert result.answer == {"ok": None}, result.answer
    store.publish_new()
    return store, template


def entry(manifest, relative):
    return next(e for e in manifest["files"] if e["path"] == relative)


def vouched_digests(*builds):
    """Path -> every digest that some manifest of the given builds lists for it."""
    allowed = {}
    for build in builds:
        for manifest in build.values():
            for e in manifest["files"]:
                allowed.setdefault(e["path"], set()).add(e["sha256"].lower())
    return allowed


class Installation:
    """An install path whose Client folder holds a verified copy of a build; made once per suite
    by a real install, then copied for each case."""

    def __init__(self, template_root):
        self.root = tempfile.mkdtemp(prefix="reliability-install-")
        shutil.rmtree(self.root)
        shutil.copytree(template_root, self.root, symlinks=True)
        self.folder = os.path.join(self.root, "Client")

    def remove(self):
        shutil.rmtree(self.root, True)

    def path(self, relative):
        return os.path.join(self.folder, relative)

    def game_files(self):
        """Relative path -> digest of every file that is neither partial nor a cached manifest."""
        found = {}
        for relative in self.listing():
            if relative.endswith(".part") or is_cached_manifest(relative):
                continue
            try:
                found[relative] = sha256_file(self.path(relative))
            except (FileNotFoundError, IsADirectoryError):
                pass  # removed or renamed while we looked
        return found

    def listing(self):
        names = []
        for directory, _, files in os.walk(self.folder):
            for name in files:
                names.append(os.path.relpath(os.path.join(directory, name), self.folder))
        return sorted(names)

    def partial_files(self):
        return [n for n in self.listing() if n.endswith(".part")]

    def cached(self, build_type):
        try:
            with open(self.path("manifest-%s.json" % build_type), encoding="utf-8") as f:
                return json.load(f)
        except FileNotFoundError:
            return None


def is_cached_manifest(relative):
    """A cached manifest, or the file layer's temporary sibling of one while it is being saved."""
    if os.sep in relative:
        return False
    if not relative.lstrip(".").startswith("manifest-"):
        return False
    return relative.endswith(".json") or ".json.tmp-" in relative


class Watcher:
    """Hashes every game file of a folder again and again while a command runs. A file at a path
    that a manifest lists, which ever holds bytes whose digest is not in `allowed` for that path,
    is a violation: an unverified download reached a target, or a target was written in place.
    Files at other paths (the program's own temporary files) are not game files."""

    def __init__(self, installation, allowed, before=None):
        self.installation = installation
        # A file may also keep whatever it held before the command began.
        self.allowed = {p: set(d) for p, d in allowed.items()}
        for path, digest in (before or {}).items():
            self.allowed.setdefault(path, set()).add(digest)
        self.violations = []
        self.scans = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._loop, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(10)
        self.scan()  # the state the command left

    def _loop(self):
        while not self._stop.is_set():
            self.scan()
            time.sleep(0.002)

    def scan(self):
        for path, digest in self.installation.game_files().items():
            if path in self.allowed and digest not in self.allowed[path]:
                self.violations.append((path, digest))
        self.scans += 1


def report(title, lines):
    """Prints what a suite tried and what held, for the CI log."""
    sys.stderr.write("\n%s\n" % title)
    for line in lines:
        sys.stderr.write("  %s\n" % line)
    sys.stderr.flush()
