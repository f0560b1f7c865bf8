"""Builds the folder that the stand-in server serves as its game store.

Layout of a fixture folder (one sub-folder per target):

    <dir>/<target>/catalogue.json          body of GET /api/game/version?target=<target>
    <dir>/<target>/manifests/<name>.json   one manifest per package
    <dir>/<target>/objects/<sha256>        file contents, named by lower-case SHA-256 hex

The catalogue is a template: every "@ORIGIN@" in it is replaced by the
server's origin when it is served, so a fixture does not depend on the port
it ends up on.  Tests may overwrite any of these files at any time (the server
reads them on every request); `set_raw_catalogue` and `set_raw_manifest` do it
with an atomic rename so a concurrent request never sees half a file.

Description given to `make_fixture`:

    {"client": {"version": "1.0.0",            # required
                "available": True,             # default True
                "objectsBaseUrl": "...",       # default: the store's own URL
                "packages": {                  # ordered as given
                    "core": {"version": "...",   # default: target version
                             "size": 123,        # catalogue size, default sum
                             "manifest": {...},  # manifest keys to override
                             "files": {"data/a.bin": <file>}}}}}

A <file> is bytes, a str (stored UTF-8), or a dict with one content source
("content": bytes, "text": str, "b64": str, or "random": size with an
optional "seed") and optional overrides of its manifest entry ("sha256",
"size") plus "store": False to leave the object out of the store (a 404).

Calling `make_fixture` again on the same folder publishes a new version: the
catalogue and the manifests are replaced, objects accumulate.
"""

import base64
import hashlib
import json
import os
import random
import tempfile

ORIGIN_TOKEN = "@ORIGIN@"
TARGETS = ("client", "server")


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(65536), b""):
            digest.update(block)
    return digest.hexdigest()


def seeded_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def files_base(origin, target):
    return "%s/files/%s" % (origin, target)


def objects_base_url(origin, target):
    return files_base(origin, target) + "/objects"


def manifest_url(origin, target, package):
    return "%s/manifests/%s.json" % (files_base(origin, target), package)


def object_path(target, digest):
    """URL path of one stored file."""
    return "/files/%s/objects/%s" % (target, digest)


def _write_atomic(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def _body_bytes(body):
    if isinstance(body, (dict, list)):
        return json.dumps(body, separators=(",", ":")).encode("utf-8")
    if isinstance(body, str):
        return body.encode("utf-8")
    return bytes(body)


def file_content(value):
    """Returns (content bytes, manifest overrides dict, store flag)."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value), {}, True
    if isinstance(value, str):
        return value.encode("utf-8"), {}, True
    if not isinstance(value, dict):
        raise TypeError("file value must be bytes, str or dict: %r" % (value,))
    if "content" in value:
        content = bytes(value["content"])
    elif "text" in value:
        content = value["text"].encode("utf-8")
    elif "b64" in value:
        content = base64.b64decode(value["b64"])
    elif "random" in value:
        content = seeded_bytes(int(value["random"]), value.get("seed", 0))
    else:
        raise ValueError("file dict needs content, text, b64 or random")
    overrides = {k: value[k] for k in ("sha256", "size", "path") if k in value}
    return content, overrides, value.get("store", True)


def build_manifest(version, build_type, entries, overrides=None):
    """entries: list of {"path","sha256","size"}; returns the manifest dict."""
    manifest = {
        "version": version,
        "build_type": build_type,
        "file_count": len(entries),
        "total_size": sum(e["size"] for e in entries if isinstance(e.get("size"), int)),
        "files": entries,
    }
    if overrides:
        manifest.update(overrides)
    return manifest


def make_fixture(directory, game):
    """Writes (or republishes) the targets of `game` below `directory`.

    Returns {target: {package: manifest dict}} so tests can compare what the
    launcher wrote with what the store offered.
    """
    result = {}
    for target, tdesc in game.items():
        tdir = os.path.join(directory, target)
        version = tdesc["version"]
        packages = []
        manifests = {}
        for name, pdesc in tdesc.get("packages", {}).items():
            pversion = pdesc.get("version", version)
            entries = []
            for path, value in pdesc.get("files", {}).items():
                content, overrides, store = file_content(value)
                digest = sha256_hex(content)
                if store:
                    obj = os.path.join(tdir, "objects", digest)
                    if not os.path.exists(obj):
                        _write_atomic(obj, content)
                entry = {"path": path, "sha256": digest, "size": len(content)}
                entry.update(overrides)
                entries.append(entry)
            manifest = build_manifest(pversion, pdesc.get("build_type", name),
                                      entries, pdesc.get("manifest"))
            manifests[name] = manifest
            _write_atomic(os.path.join(tdir, "manifests", name + ".json"),
                          json.dumps(manifest, indent=2))
            size = pdesc.get("size", manifest["total_size"])
            packages.append({
                "build_type": name,
                "version": pversion,
                "size": size,
                "manifestUrl": manifest_url(ORIGIN_TOKEN, target, name),
            })
        catalogue = {
            "version": version,
            "available": tdesc.get("available", True),
            "objectsBaseUrl": tdesc.get("objectsBaseUrl", objects_base_url(ORIGIN_TOKEN, target)),
            "packages": packages,
        }
        _write_atomic(os.path.join(tdir, "catalogue.json"),
                      json.dumps(catalogue, separators=(",", ":")))
        result[target] = manifests
    return result


def set_raw_catalogue(directory, target, body):
    """Replaces the catalogue body; "@ORIGIN@" is still substituted."""
    _write_atomic(os.path.join(directory, target, "catalogue.json"), _body_bytes(body))


def set_raw_manifest(directory, target, package, body):
    _write_atomic(os.path.join(directory, target, "manifests", package + ".json"),
                  _body_bytes(body))


def put_object(directory, target, content, name=None):
    """Stores bytes under their digest (or under `name`); returns the name."""
    name = (name or sha256_hex(content)).lower()
    _write_atomic(os.path.join(directory, target, "objects", name), content)
    return name


GAME_SCRIPT = """#!/bin/sh
# Sample game of the stand-in store: shows how the launcher started it.
echo "Halcyon Ironhold sample {target} {version}"
echo "working folder: $(pwd)"
echo "arguments ($#): $*"
n=0
while [ "$n" -lt "${{SAMPLE_GAME_SECONDS:-10}}" ]; do
  sleep 1
  n=$((n + 1))
done
echo "sample {target} exits"
"""


def sample_game(version="1.0.0", seed=1):
    """A small game for both targets: a start script and a few MiB of data.

    Another `version` changes the start script, the readme and
    data/textures.pak only, so publishing it shows a small update.
    """
    def rnd(size, salt, per_version=False):
        return {"random": size,
                "seed": "%s-%s-%s" % (seed, version if per_version else "", salt)}

    return {
        "client": {
            "version": version,
            "packages": {
                "core": {"files": {
                    "Game.exe": GAME_SCRIPT.format(target="client", version=version),
                    "data/core.pak": rnd(1536 * 1024, "core"),
                    "data/textures.pak": rnd(1024 * 1024, "textures", per_version=True),
                    "readme.txt": "Sample client %s of the stand-in store.\n" % version,
                }},
                "maps": {"files": {
                    "maps/harbor.map": rnd(512 * 1024, "harbor"),
                    "maps/ridge.map": rnd(384 * 1024, "ridge"),
                }},
            },
        },
        "server": {
            "version": version,
            "packages": {
                "server": {"files": {
                    "Game.exe": GAME_SCRIPT.format(target="server", version=version),
                    "data/server.pak": rnd(1024 * 1024, "server"),
                    "config/server.cfg": "port=27015\nname=Sample server\n",
                }},
            },
        },
    }
