#!/usr/bin/env python3
"""Speed of the integrity check: prints figures and ratios, never fails.

  bench/verify.py [--build-dir build] [--work DIR] [--runs 3]

1. Full "verify_files" of a 1 GiB installation of 64 files and of one of 20,000 small files,
   beside `sha256sum -c` over the same files (ratio, aim at most 1.0).
2. Full verify throughput on the large files as a share of `openssl speed -evp sha256` at 8 KiB
   (aim at least 0.9).
3. The quick check of "launch_game" (with a game that ends at once) on 100,000 files, beside
   `find DIR -type f -printf '%s\\n'` (ratio, aim at most 2.0).

Every run reads warm files: each data set is read once before it is timed, and every figure is the
best of --runs runs. Nothing is downloaded: the installations are complete.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests"))

from standin.server import StandIn  # noqa: E402

GAME_EXE = b"#!/bin/sh\nexit 0\n"


def write_installation(folder, files):
    """files: list of (relative path, bytes); returns the manifest entries."""
    entries = []
    for path, content in files:
        full = os.path.join(folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)
        entries.append({"path": path, "sha256": hashlib.sha256(content).hexdigest(),
                        "size": len(content)})
    return entries


def write_store(store, entries):
    """A catalogue with one package "core" whose manifest lists `entries` (no objects needed)."""
    os.makedirs(os.path.join(store, "client", "manifests"), exist_ok=True)
    manifest = {"version": "1.0.0", "build_type": "core", "file_count": len(entries),
                "total_size": sum(e["size"] for e in entries), "files": entries}
    with open(os.path.join(store, "client", "manifests", "core.json"), "w") as f:
        json.dump(manifest, f, separators=(",", ":"))
    catalogue = {"version": "1.0.0", "available": True,
                 "objectsBaseUrl": "@ORIGIN@/files/client/objects",
                 "packages": [{"build_type": "core", "version": "1.0.0",
                               "size": manifest["total_size"],
                               "manifestUrl": "@ORIGIN@/files/client/manifests/core.json"}]}
    with open(os.path.join(store, "client", "catalogue.json"), "w") as f:
        json.dump(catalogue, f)


def large_files(rng):
    return [("data/pack%02d.bin" % i, rng.randbytes(16 << 20)) for i in range(64)]


def small_files(rng):
    return [("data/d%03d/f%05d.bin" % (i // 200, i), rng.randbytes(rng.randint(1, 16384)))
            for i in range(20000)]


def many_files(rng):
    files = [("data/d%04d/f%06d.bin" % (i // 100, i), rng.randbytes(64)) for i in range(99999)]
    return files + [("Game.exe", GAME_EXE)]


def best_time(argv, runs, cwd=None, check_output=None):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        if proc.returncode != 0 or (check_output and check_output not in proc.stdout):
            sys.exit("failed: %s\n%s%s" % (" ".join(argv), proc.stdout.decode()[-2000:],
                                           proc.stderr.decode()[-2000:]))
        best = elapsed if best is None else min(best, elapsed)
    return best


def openssl_sha256_bytes_per_second(seconds=3):
    out = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "8192",
                          "-seconds", str(seconds)], capture_output=True, text=True).stdout
    match = re.search(r"^sha256\s+([\d.]+)k", out, re.M)
    return float(match.group(1)) * 1000 if match else None


class DataSet:
    def __init__(self, work, name, files):
        self.root = os.path.join(work, name)
        self.install_path = os.path.join(self.root, "games")
        self.folder = os.path.join(self.install_path, "Client")
        self.store = os.path.join(self.root, "store")
        entries = write_installation(self.folder, files)
        self.size = sum(e["size"] for e in entries)
        self.count = len(entries)
        write_store(self.store, entries)
        self.checksums = os.path.join(self.root, "SHA256SUMS")
        with open(self.checksums, "w") as f:
            for e in entries:
                f.write("%s  %s\n" % (e["sha256"], e["path"]))


def cli_argv(cli, server, command, args):
    return [cli, "--api-base", server.api_base, command, json.dumps(args)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build"))
    parser.add_argument("--work", help="folder for the data sets (default: a temporary one)")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    cli = os.path.join(options.build_dir, "launcher-cli")
    work = options.work or tempfile.mkdtemp(prefix="bench-verify-")
    rng = random.Random(20261218)
    try:
        print("building data sets in %s ..." % work, flush=True)
        sets = {"large": DataSet(work, "large", large_files(rng)),
                "small": DataSet(work, "small", small_files(rng)),
                "many": DataSet(work, "many", many_files(rng))}
        results = {}
        for name in ("large", "small"):
            data = sets[name]
            with StandIn(data.store) as server:
                verify = cli_argv(cli, server, "verify_files", {"installPath": data.install_path})
                best_time(verify, 1, check_output=b'{"ok":null}')  # warms the page cache
                ours = best_time(verify, options.runs, check_output=b'{"ok":null}')
            theirs = best_time(["sha256sum", "-c", "--quiet", data.checksums], options.runs,
                               cwd=data.folder)
            results[name] = (data, ours, theirs)
            print("full verify, %-5s %6d files %7.1f MiB: verify_files %.3f s, sha256sum -c "
                  "%.3f s, ratio %.2f (aim <= 1.0)" % (name, data.count, data.size / 2**20, ours,
                                                       theirs, ours / theirs), flush=True)

        data, ours, _ = results["large"]
        openssl = openssl_sha256_bytes_per_second()
        throughput = data.size / ours
        if openssl:
            print("full verify throughput on large files: %.1f MB/s, openssl speed -evp sha256 "
                  "(8 KiB) %.1f MB/s, share %.2f (aim >= 0.9)"
                  % (throughput / 1e6, openssl / 1e6, throughput / openssl), flush=True)

        data = sets["many"]
        with StandIn(data.store) as server:
            launch = cli_argv(cli, server, "launch_game",
                              {"token": "bench", "installPath": data.install_path})
            best_time(launch, 1, check_output=b'"success":true')
            ours = best_time(launch, options.runs, check_output=b'"success":true')
        theirs = best_time(["find", data.folder, "-type", "f", "-printf", "%s\\n"], options.runs)
        print("quick check, %d files: launch_game %.3f s, find -printf %.3f s, ratio %.2f "
              "(aim <= 2.0)" % (data.count, ours, theirs, ours / theirs), flush=True)
    finally:
        if not options.work:
            shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
