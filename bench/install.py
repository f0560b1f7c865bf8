#!/usr/bin/env python3
"""Benchmark of `launcher-cli install_or_update` against the tools a user would reach for.

Builds two file stores, serves them from nginx on loopback (its own config in a temp folder,
started and stopped here), and installs each into an empty folder with:

  launcher   launcher-cli install_or_update (16 transfers, SHA-256 while streaming)
  curl       curl --parallel --parallel-max 16, then sha256sum -c
  aria2c     aria2c -j 16 with a sha-256 checksum per file

Sets: (a) 1 GiB in 64 files, (b) 20,000 files of 4 to 64 KiB. Prints wall time and peak memory
(maximum resident set of the process tree) side by side, the ratios launcher / peer, and the
launcher's throughput on (a) as a share of `openssl speed -evp sha256` at 8 KiB blocks.
Aims: <= 0.8 of curl + sha256sum, <= 1.0 of aria2c, >= 0.8 of the SHA-256 rate on (a), peak
memory < 64 MiB.

  bench/install.py [--build-dir DIR] [--work-dir DIR] [--sets a,b] [--repeat N]

Without --build-dir a Release build is made in build-release/. The store is kept in --work-dir
when one is given (and reused by the next run), otherwise made in a temp folder and removed.
"""

import argparse
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024

SETS = {
    "a": {"title": "(a) 1 GiB in 64 files", "files": lambda rng: [16 * MIB] * 64},
    "b": {"title": "(b) 20,000 files of 4-64 KiB",
          "files": lambda rng: [rng.randint(4 * 1024, 64 * 1024) for _ in range(20000)]},
}


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


# --- build and store ----------------------------------------------------------------------

def ensure_build(build_dir):
    cli = os.path.join(build_dir, "launcher-cli")
    if build_dir == os.path.join(SOURCE_DIR, "build-release"):
        log("building Release in %s" % build_dir)
        subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DLAUNCHER_BUILD_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["ninja", "-C", build_dir, "-j16", "launcher-cli"], check=True,
                       stdout=subprocess.DEVNULL)
    if not os.access(cli, os.X_OK):
        sys.exit("no launcher-cli in %s" % build_dir)
    return cli


def build_set(root, name):
    """Writes objects, the manifest and the catalogue of one set; returns its file list."""
    set_dir = os.path.join(root, name)
    listing = os.path.join(set_dir, "files.json")
    if os.path.exists(listing):
        with open(listing) as f:
            return json.load(f)
    log("generating set %s" % name)
    rng = random.Random(name)
    objects = os.path.join(set_dir, "objects")
    os.makedirs(objects, exist_ok=True)
    files = []
    for index, size in enumerate(SETS[name]["files"](rng)):
        content = os.urandom(size)
        digest = hashlib.sha256(content).hexdigest()
        with open(os.path.join(objects, digest), "wb") as f:
            f.write(content)
        folder = "data/%03d" % (index // 500)
        files.append({"path": "%s/file%05d.bin" % (folder, index), "sha256": digest,
                      "size": size})
    manifest = {"version": "1.0.0", "build_type": "core", "file_count": len(files),
                "total_size": sum(f["size"] for f in files), "files": files}
    os.makedirs(os.path.join(set_dir, "manifests"), exist_ok=True)
    with open(os.path.join(set_dir, "manifests", "core.json"), "w") as f:
        json.dump(manifest, f)
    with open(listing + ".tmp", "w") as f:
        json.dump(files, f)
    os.replace(listing + ".tmp", listing)
    return files


def write_catalogue(root, name, origin):
    catalogue = {"version": "1.0.0", "available": True,
                 "objectsBaseUrl": "%s/%s/objects" % (origin, name),
                 "packages": [{"build_type": "core", "version": "1.0.0", "size": 0,
                               "manifestUrl": "%s/%s/manifests/core.json" % (origin, name)}]}
    with open(os.path.join(root, name, "catalogue.json"), "w") as f:
        json.dump(catalogue, f)


# --- nginx ----------------------------------------------------------------------------------

NGINX_CONF = """
daemon off;
worker_processes 4;
pid {prefix}/nginx.pid;
error_log {prefix}/error.log warn;
events {{ worker_connections 4096; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  keepalive_timeout 65;
  client_body_temp_path {prefix}/body;
  proxy_temp_path {prefix}/proxy;
  fastcgi_temp_path {prefix}/fastcgi;
  uwsgi_temp_path {prefix}/uwsgi;
  scgi_temp_path {prefix}/scgi;
  types {{ application/json json; }}
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{port};
    root {root};
    # The catalogue request carries "?target=client"; a location ignores the query.
    location ~ ^/(?<set>[a-z]+)/api/game/version$ {{
      default_type application/json;
      alias {root}/$set/catalogue.json;
    }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    def __init__(self, root, prefix):
        self.port = free_port()
        self.origin = "http://127.0.0.1:%d" % self.port
        os.makedirs(prefix, exist_ok=True)
        conf = os.path.join(prefix, "nginx.conf")
        with open(conf, "w") as f:
            f.write(NGINX_CONF.format(prefix=prefix, port=self.port, root=root))
        self.proc = subprocess.Popen(["/usr/sbin/nginx", "-p", prefix, "-c", conf],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    sys.exit("nginx did not start: %s" % self.proc.stderr.read().decode())
                time.sleep(0.05)

    def stop(self):
        self.proc.send_signal(signal.SIGQUIT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


# --- measured runs --------------------------------------------------------------------------

def measured(argv, stdout=subprocess.DEVNULL, cwd=None):
    """Runs one program; returns (wall seconds, its peak resident MiB)."""
    # /usr/bin/time forks from a small process: a child of this one would inherit its size
    # into the peak.
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", rss.name] + argv,
                              stdout=stdout, stderr=subprocess.PIPE, cwd=cwd)
        wall = time.monotonic() - start
        if proc.returncode != 0:
            raise RuntimeError("%s failed (%d): %s" % (argv[0], proc.returncode,
                                                       proc.stderr.decode(errors="replace")[-500:]))
        return wall, int(rss.read().split()[-1]) / 1024.0


def run_launcher(cli, origin, name, dest, work):
    out_path = os.path.join(work, "launcher-out.jsonl")
    with open(out_path, "w") as out:
        wall, peak = measured([cli, "--api-base", "%s/%s/api" % (origin, name),
                               "install_or_update", json.dumps({"installPath": dest})],
                              stdout=out)
    with open(out_path, "rb") as f:
        f.seek(max(0, os.path.getsize(out_path) - 200))
        last = f.read().splitlines()[-1]
    if json.loads(last) != {"ok": None}:
        raise RuntimeError("launcher answered %s" % last)
    return wall, peak


def run_curl(origin, name, files, dest, work):
    config = os.path.join(work, "curl-%s.txt" % name)
    sums = os.path.join(work, "sha256-%s.txt" % name)
    with open(config, "w") as f:
        for entry in files:
            f.write('url = "%s/%s/objects/%s"\noutput = "%s"\n'
                    % (origin, name, entry["sha256"], entry["path"]))
    with open(sums, "w") as f:
        for entry in files:
            f.write("%s  %s\n" % (entry["sha256"], entry["path"]))
    os.makedirs(dest)
    wall_get, peak_get = measured(["curl", "--silent", "--show-error", "--fail", "--parallel",
                                   "--parallel-max", "16", "--create-dirs", "-K", config],
                                  cwd=dest)
    wall_sum, peak_sum = measured(["sha256sum", "--quiet", "-c", sums], cwd=dest)
    return wall_get + wall_sum, max(peak_get, peak_sum)


def run_aria2(origin, name, files, dest, work):
    listing = os.path.join(work, "aria2-%s.txt" % name)
    with open(listing, "w") as f:
        for entry in files:
            f.write("%s/%s/objects/%s\n  out=%s\n  checksum=sha-256=%s\n"
                    % (origin, name, entry["sha256"], entry["path"], entry["sha256"]))
    os.makedirs(dest)
    return measured(["aria2c", "-j", "16", "-i", listing, "-d", dest, "--quiet=true",
                     "--file-allocation=none", "--auto-file-renaming=false",
                     "--allow-overwrite=true", "--summary-interval=0"])


def sha256_rate():
    """Bytes per second of `openssl speed -evp sha256` at 8 KiB blocks, one core."""
    out = subprocess.run(["openssl", "speed", "-evp", "sha256", "-bytes", "8192", "-seconds", "2"],
                         capture_output=True, text=True, check=True).stdout
    match = re.search(r"^sha256\s+([\d.]+)k", out, re.MULTILINE)
    return float(match.group(1)) * 1000.0


def best_sha256_rate(times=3):
    # On a shared machine the rate varies from one moment to the next; the best one is the core's.
    return max(sha256_rate() for _ in range(times))


def warm_cache(root, name):
    buffer = bytearray(1 << 20)
    objects = os.path.join(root, name, "objects")
    for entry in os.scandir(objects):
        with open(entry.path, "rb", buffering=0) as f:
            while f.readinto(buffer):
                pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(SOURCE_DIR, "build-release"))
    parser.add_argument("--work-dir")
    parser.add_argument("--sets", default="a,b")
    parser.add_argument("--tools", default="launcher,curl+sha256sum,aria2c")
    parser.add_argument("--repeat", type=int, default=1, help="runs per tool; the best is shown")
    args = parser.parse_args()

    cli = ensure_build(os.path.abspath(args.build_dir))
    work = os.path.abspath(args.work_dir) if args.work_dir else tempfile.mkdtemp(
        prefix="bench-install-")
    os.makedirs(work, exist_ok=True)
    # nginx's workers drop to an unprivileged user: a private temporary folder would answer 403.
    os.chmod(work, 0o755)
    store = os.path.join(work, "store")
    names = [n for n in args.sets.split(",") if n]
    listings = {name: build_set(store, name) for name in names}
    rate = best_sha256_rate()
    nginx = Nginx(store, os.path.join(work, "nginx"))
    results = {}
    try:
        for name in names:
            write_catalogue(store, name, nginx.origin)
            warm_cache(store, name)
            files = listings[name]
            runs = {
                "launcher": lambda d: run_launcher(cli, nginx.origin, name, d, work),
                "curl+sha256sum": lambda d: run_curl(nginx.origin, name, files, d, work),
                "aria2c": lambda d: run_aria2(nginx.origin, name, files, d, work),
            }
            for tool, run in runs.items():
                if tool not in args.tools.split(","):
                    continue
                best = None
                for attempt in range(args.repeat):
                    dest = os.path.join(work, "dest")
                    shutil.rmtree(dest, ignore_errors=True)
                    log("set %s: %s (run %d)" % (name, tool, attempt + 1))
                    wall, peak = run(dest)
                    if best is None or wall < best[0]:
                        best = (wall, max(peak, best[1]) if best else peak)
                    shutil.rmtree(dest, ignore_errors=True)
                results[(name, tool)] = best
    finally:
        nginx.stop()
        if not args.work_dir:
            shutil.rmtree(work, ignore_errors=True)

    rate = max(rate, best_sha256_rate())
    print("single-core SHA-256 (openssl speed -evp sha256, 8 KiB, best of 6): %.1f MiB/s"
          % (rate / MIB))
    print()
    print("%-30s %-16s %9s %10s %14s" % ("set", "tool", "wall s", "peak MiB", "launcher/peer"))
    for name in names:
        launcher_wall = results[(name, "launcher")][0]
        for tool in ("launcher", "curl+sha256sum", "aria2c"):
            if (name, tool) not in results:
                continue
            wall, peak = results[(name, tool)]
            ratio = "" if tool == "launcher" else "%.2f" % (launcher_wall / wall)
            print("%-30s %-16s %9.2f %10.1f %14s" % (SETS[name]["title"], tool, wall, peak, ratio))
    if "a" in names:
        total = sum(f["size"] for f in listings["a"])
        throughput = total / results[("a", "launcher")][0]
        print()
        print("launcher on (a): %.1f MiB/s = %.2f of the single-core SHA-256 rate"
              % (throughput / MIB, throughput / rate))
    print()
    print("aims: <= 0.80 of curl+sha256sum, <= 1.00 of aria2c, >= 0.80 of the SHA-256 rate on (a),"
          " peak memory < 64 MiB")


if __name__ == "__main__":
    main()
