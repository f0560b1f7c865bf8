#!/usr/bin/env python3
"""Speed of the integrity check: prints figures and ratios, never fails.

  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF
  ninja -C build-release launcher-cli
  bench/verify.py [--build-dir build-release] [--work DIR] [--runs 3]

1. Full "verify_files" of a 1 GiB installation of 64 files and of one of 20,000 small files,
   beside `sha256sum -c` over the same files (ratio, aim at most 1.0).
2. Full verify throughput on the large files as a multiple of one core's SHA-256 rate
   (`openssl speed -evp sha256` at 8 KiB): aim at least 2.5 with 8 logical processors, and on one
   processor (the check confined to it) no less than the file-by-file check reached, about 0.7.
   With the peak memory of that verify (aim under 64 MiB).
3. The quick check of "launch_game" (with a game that ends at once) on 100,000 files, beside
   `find DIR -type f -printf '%s\\n'` (ratio, aim at most 1.5), with where its time goes: up to the
   first file tested (start, catalogue, the manifest fetched and read), the files, the rest.

Every run reads warm files: each data set is read once before it is timed, and every figure is the
best of --runs runs. Nothing is downloaded: the installations are complete. With --work the data
sets are kept there and reused by the next run.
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


def failed(argv, out, err):
    sys.exit("failed: %s\n%s%s" % (" ".join(argv), out[-2000:], err[-2000:]))


def measured_run(argv, cwd=None, processors=None):
    """One run: (wall seconds, its standard output, peak resident MiB of the process)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        confine = (lambda: os.sched_setaffinity(0, processors)) if processors else None
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdout=out, stderr=err, preexec_fn=confine)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    if proc.returncode != 0:
        failed(argv, stdout.decode(errors="replace"), stderr.decode(errors="replace"))
    return elapsed, stdout, usage.ru_maxrss / 1024.0


def best_time(argv, runs, cwd=None, check_output=None, processors=None):
    """(best wall seconds, highest peak MiB) over `runs` runs."""
    best, peak = None, 0.0
    for _ in range(runs):
        elapsed, stdout, rss = measured_run(argv, cwd, processors)
        if check_output and check_output not in stdout:
            failed(argv, stdout.decode(errors="replace"), "")
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, rss)
    return best, peak


def timed_launch(argv, runs):
    """Best run of launch_game: (total, up to the first file event, the files, after them)."""
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first_file = last_check = None
        answered = False
        for line in proc.stdout:
            now = time.perf_counter() - start
            if first_file is None and b'"current_file":"' in line:
                first_file = now
            if b'"verifying"' in line:
                last_check = now
            answered = answered or b'"success":true' in line
        proc.wait()
        total = time.perf_counter() - start
        if proc.returncode != 0 or not answered or first_file is None:
            failed(argv, "launch_game did not check the files and start the game", "")
        if best is None or total < best[0]:
            best = (total, first_file, last_check - first_file, total - last_check)
    return best


def openssl_sha256_bytes_per_second(seconds=3):
    out = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "8192",
                          "-seconds", str(seconds)], capture_output=True, text=True).stdout
    match = re.search(r"^sha256\s+([\d.]+)k", out, re.M)
    return float(match.group(1)) * 1000 if match else None


class DataSet:
    def __init__(self, work, name, make_files, rng):
        self.root = os.path.join(work, name)
        self.install_path = os.path.join(self.root, "games")
        self.folder = os.path.join(self.install_path, "Client")
        self.store = os.path.join(self.root, "store")
        self.checksums = os.path.join(self.root, "SHA256SUMS")
        ready = os.path.join(self.root, "ready.json")
        if os.path.exists(ready):
            with open(ready) as f:
                self.count, self.size = json.load(f)
            return
        shutil.rmtree(self.root, True)
        entries = write_installation(self.folder, make_files(rng))
        self.size = sum(e["size"] for e in entries)
        self.count = len(entries)
        write_store(self.store, entries)
        with open(self.checksums, "w") as f:
            for e in entries:
                f.write("%s  %s\n" % (e["sha256"], e["path"]))
        with open(ready, "w") as f:
            json.dump([self.count, self.size], f)


def cli_argv(cli, server, command, args):
    return [cli, "--api-base", server.api_base, command, json.dumps(args)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build-release"))
    parser.add_argument("--work", help="folder for the data sets (default: a temporary one)")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    cli = os.path.join(options.build_dir, "launcher-cli")
    work = options.work or tempfile.mkdtemp(prefix="bench-verify-")
    rng = random.Random(20261218)
    processors = sorted(os.sched_getaffinity(0))
    try:
        print("building data sets in %s ..." % work, flush=True)
        makers = {"large": large_files, "small": small_files, "many": many_files}
        # Built in a child: a bench process that once held the gigabyte would hand that
        # high-water mark to every program it starts, and their peak memory would read as its.
        builder = os.fork()
        if builder == 0:
            for name, make_files in makers.items():
                DataSet(work, name, make_files, rng)
            os._exit(0)
        if os.waitstatus_to_exitcode(os.waitpid(builder, 0)[1]) != 0:
            sys.exit("failed: building the data sets")
        sets = {name: DataSet(work, name, make_files, rng) for name, make_files in makers.items()}
        openssl = openssl_sha256_bytes_per_second()
        print("logical processors: %d; one core's SHA-256 rate (openssl speed -evp sha256, 8 KiB): "
              "%s" % (len(processors), "%.1f MB/s" % (openssl / 1e6) if openssl else "unknown"),
              flush=True)

        results = {}
        for name in ("large", "small"):
            data = sets[name]
            with StandIn(data.store) as server:
                verify = cli_argv(cli, server, "verify_files", {"installPath": data.install_path})
                best_time(verify, 1, check_output=b'{"ok":null}')  # warms the page cache
                ours, peak = best_time(verify, options.runs, check_output=b'{"ok":null}')
                one_core = None
                if name == "large":
                    one_core, _ = best_time(verify, options.runs, check_output=b'{"ok":null}',
                                            processors={processors[0]})
            theirs, _ = best_time(["sha256sum", "-c", "--quiet", data.checksums], options.runs,
                                  cwd=data.folder)
            results[name] = (data, ours, peak, one_core)
            print("full verify, %-5s %6d files %7.1f MiB: verify_files %.3f s, sha256sum -c "
                  "%.3f s, ratio %.2f (aim <= 1.0); peak memory %.1f MiB"
                  % (name, data.count, data.size / 2**20, ours, theirs, ours / theirs, peak),
                  flush=True)

        data, ours, peak, one_core = results["large"]
        if openssl:
            print("full verify throughput on large files: %.1f MB/s, %.2f x one core's SHA-256 "
                  "rate (aim >= 2.5 on 8 processors); peak memory %.1f MiB (aim < 64)"
                  % (data.size / ours / 1e6, data.size / ours / openssl, peak), flush=True)
            print("the same on one processor: %.1f MB/s, %.2f x one core's SHA-256 rate (aim: no "
                  "less than the file-by-file check, about 0.7)"
                  % (data.size / one_core / 1e6, data.size / one_core / openssl), flush=True)

        data = sets["many"]
        with StandIn(data.store) as server:
            launch = cli_argv(cli, server, "launch_game",
                              {"token": "bench", "installPath": data.install_path})
            best_time(launch, 1, check_output=b'"success":true')
            ours, until_files, files, after = timed_launch(launch, options.runs)
        theirs, _ = best_time(["find", data.folder, "-type", "f", "-printf", "%s\\n"], options.runs)
        print("quick check, %d files: launch_game %.3f s, find -printf %.3f s, ratio %.2f "
              "(aim <= 1.5)" % (data.count, ours, theirs, ours / theirs), flush=True)
        print("  of which: start, catalogue and manifest read %.3f s; the %d files %.3f s (%.2f x "
              "find); game start and end %.3f s"
              % (until_files, data.count, files, files / theirs, after), flush=True)
    finally:
        if not options.work:
            shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
