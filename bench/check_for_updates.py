#!/usr/bin/env python3
"""Benchmark: "check_for_updates" on an up-to-date installation whose one package lists
100,000 files (the cached manifest equals the remote one, so nothing is hashed), beside the time
Python takes to read the same two manifests:

    python3 -c 'import json; json.load(open(F)); json.load(open(F))'

Prints both times (median and best of the runs) and their ratio. Build Release first:

    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=OFF
    ninja -C build-release launcher-cli
    python3 bench/check_for_updates.py --build-dir build-release
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

from standin import fixture  # noqa: E402
from standin.server import StandIn  # noqa: E402


def make_manifest(files, seed):
    rng = random.Random(seed)
    entries = []
    for i in range(files):
        entries.append({"path": "data/pack%03d/file%06d.bin" % (i % 500, i),
                        "sha256": "%064x" % rng.getrandbits(256),
                        "size": rng.randrange(1, 4 << 20)})
    return {"version": "1.0.0", "build_type": "core", "file_count": files,
            "total_size": sum(e["size"] for e in entries), "files": entries}


def timed(commands, runs):
    """Runs the commands in turn, `runs` rounds, so that both see the same load of the machine;
    returns each command's times and its last output."""
    times = [[] for _ in commands]
    outputs = [None for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            start = time.perf_counter()
            proc = subprocess.run(argv, capture_output=True, text=True)
            times[i].append(time.perf_counter() - start)
            if proc.returncode != 0:
                raise SystemExit("%s failed:\n%s" % (argv[0], proc.stderr))
            outputs[i] = proc.stdout
    return times, outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build-release"))
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--tls", action="store_true", help="serve over HTTPS")
    args = parser.parse_args()

    cli = os.path.join(args.build_dir, "launcher-cli")
    if not os.path.exists(cli):
        raise SystemExit("no %s: build it first (see the top of this script)" % cli)

    work = tempfile.mkdtemp(prefix="bench-check-")
    try:
        store = os.path.join(work, "store")
        install = os.path.join(work, "install")
        fixture.make_fixture(store, {"client": {"version": "1.0.0", "packages": {
            "core": {"files": {}}}}})
        manifest = make_manifest(args.files, seed=1)
        remote_text = json.dumps(manifest, indent=2)
        fixture.set_raw_manifest(store, "client", "core", remote_text)
        os.makedirs(os.path.join(install, "Client"))
        cached = os.path.join(install, "Client", "manifest-core.json")
        with open(cached, "w") as f:
            f.write(remote_text)

        python_argv = [sys.executable, "-c",
                       "import json; json.load(open(%r)); json.load(open(%r))" % (cached, cached)]
        with StandIn(store, tls=args.tls) as server:
            argv = [cli, "--api-base", server.api_base]
            if args.tls:
                argv += ["--ca-file", server.ca_file]
            argv += ["check_for_updates",
                     json.dumps({"installPath": install, "target": "client"})]
            (launcher_times, python_times), (output, _) = timed([argv, python_argv], args.runs)
        answer = json.loads(output.splitlines()[-1])
        if answer.get("ok", {}).get("update_type") != "up_to_date":
            raise SystemExit("unexpected answer: %s" % output[:500])
    finally:
        shutil.rmtree(work, True)

    size_mib = len(remote_text) / 1048576
    launcher = statistics.median(launcher_times)
    python = statistics.median(python_times)
    print("manifest: %d files, %.1f MiB of JSON, %d runs each, %s" %
          (args.files, size_mib, args.runs, "HTTPS" if args.tls else "HTTP"))
    print("check_for_updates (launcher-cli): median %.3f s, best %.3f s" %
          (launcher, min(launcher_times)))
    print("python3 json.load twice:          median %.3f s, best %.3f s" %
          (python, min(python_times)))
    print("ratio (median): %.2f" % (launcher / python))


if __name__ == "__main__":
    main()
