"""Game files stay sound when commands overlap, paths collide or name the same file in other
spellings, names are as long as the system allows, and the file store sends too much: after any
command that answers success, every file the manifests list is on disk under its own name with its
listed digest, and check_for_updates says "up_to_date"."""

import json
import os
import threading
import unittest

import cli
from standin import fixture

INSTALL = "Install/update failed: "
VERIFY = "Verify failed: "
OBJECTS = "/files/client/objects/"


def rnd(size, seed):
    return {"random": size, "seed": seed}


def game(packages, version="1.0.0"):
    return {"client": {"version": version, "packages": packages}}



class CollisionTest(cli.StandInTestCase):
    name = "collisions"

    def setUp(self):
        super().setUp()
        self.root = self.scratch_folder("root")
        self.folder = os.path.join(self.root, "Client")

    def publish(self, packages, version="1.0.0"):
        return fixture.make_fixture(self.store, game(packages, version))["client"]

    def opts(self):
        return {"api_base": self.server.api_base}

    def run_command(self, command, env=None):
        return cli.run(command, {"installPath": self.root}, env=env, **self.opts())

    def session(self):
        session = cli.Session(**self.opts())
        self.addCleanup(session.close)
        return session

    def path(self, relative):
        return os.path.join(self.folder, relative.replace("\\", "/"))

    def object_path(self, manifest, relative):
        return OBJECTS + next(e for e in manifest["files"] if e["path"] == relative)["sha256"]

    def parts(self, manifests=None):
        """Partial files left behind, a listed file named like one apart."""
        listed = {os.path.normpath(e["path"].replace("\\", "/"))
                  for m in (manifests or {}).values() for e in m["files"]}
        return sorted(relative for relative in (
            os.path.relpath(os.path.join(d, n), self.folder)
            for d, _, names in os.walk(self.folder) for n in names if n.endswith(".part"))
            if relative not in listed)

    def assert_sound(self, manifests):
        """Every listed file in place with its digest, nothing partial, and the check agrees."""
        for manifest in manifests.values():
            for entry in manifest["files"]:
                self.assertEqual(fixture.sha256_file(self.path(entry["path"])), entry["sha256"],
                                 entry["path"])
        self.assertEqual(self.parts(manifests), [])
        check = self.run_command("check_for_updates")
        self.assertEqual(check.ok["update_type"], "up_to_date", check.answer)

    # --- two writers ----------------------------------------------------------------------

    def test_two_commands_at_once_on_one_folder_never_mix_their_bytes(self):
        manifests = self.publish({"core": {"files": {"data/big.bin": rnd(400000, "big"),
                                                     "small.bin": b"small"}}})
        big = self.object_path(manifests["core"], "data/big.bin")
        for pair in (("install_or_update", "verify_files"), ("verify_files", "launch_game")):
            with self.subTest("one process", commands=pair):
                self.setUp()
                self.server.add_fault(big, rate=200000)
                session = self.session()
                first = session.send(pair[0], {"installPath": self.root, "token": "t"})
                session.wait_for(lambda l: l.get("payload", {}).get("current_file") ==
                                 "data/big.bin" and l["payload"]["status"] == "downloading")
                second = session.send(pair[1], {"installPath": self.root, "token": "t"})
                if pair[1] == "launch_game":
                    self.assertIn("No executable found", session.answer(second)["err"])
                else:
                    self.assertEqual(session.answer(second), {"id": second, "ok": None})
                self.assertEqual(session.answer(first), {"id": first, "ok": None})
                self.assert_sound(manifests)

        with self.subTest("two processes"):
            self.setUp()
            self.server.add_fault(big, rate=200000)
            results = [None, None]

            def install(i):
                results[i] = self.run_command("install_or_update")

            threads = [threading.Thread(target=install, args=(i,)) for i in range(2)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual([r.answer for r in results], [{"ok": None}] * 2)
            self.assert_sound(manifests)

    def test_spellings_of_one_path_in_one_manifest_are_one_file(self):
        content = fixture.seeded_bytes(100000, "one")
        manifest = self.publish({"core": {"files": {"data/big.bin": content}}})["core"]
        entry = manifest["files"][0]
        manifest["files"] = [dict(entry, path=p) for p in ("data/big.bin", "data//big.bin",
                                                            "./data/big.bin", "data\\big.bin")]
        fixture.set_raw_manifest(self.store, "client", "core", manifest)
        self.server.add_fault(OBJECTS, prefix=True, rate=100000)
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        # The first transfer put the file in place; the other spellings found it there.
        self.assertEqual(self.server.count(OBJECTS, prefix=True), 1)
        self.assert_sound({"core": manifest})

    # --- names that collide -------------------------------------------------------------------

    def test_a_partial_name_that_is_also_listed_keeps_both_files(self):
        for order in (["x", "x.part"], ["x.part", "x"]):
            with self.subTest(order=order):
                self.setUp()
                files = {name: rnd(50000, name) for name in order}
                manifests = self.publish({"core": {"files": files}})
                self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                self.assert_sound(manifests)

    def test_a_file_that_moves_to_another_package_stays(self):
        moving = {"moving.bin": rnd(3000, "moving")}
        a = {"a.bin": b"a"}
        b = {"b.bin": b"b"}
        for before, after in (((dict(a, **moving), b), (a, dict(b, **moving))),
                              ((a, dict(b, **moving)), (dict(a, **moving), b))):
            with self.subTest(before=[sorted(p) for p in before]):
                self.setUp()
                self.publish({"core": {"files": before[0]}, "maps": {"files": before[1]}})
                self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                manifests = self.publish({"core": {"files": after[0]},
                                          "maps": {"files": after[1]}}, version="2.0.0")
                self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
                self.assert_sound(manifests)

    def test_an_update_that_respells_its_paths_deletes_nothing_it_lists(self):
        self.publish({"core": {"files": {"a.bin": b"alpha", "d/b.bin": b"bravo",
                                         "gone.bin": b"gone"}}})
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        manifests = self.publish({"core": {"files": {"./a.bin": b"alpha", "d\\b.bin": b"bravo"}}},
                                 version="2.0.0")
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.assertFalse(os.path.exists(self.path("gone.bin")))
        self.assert_sound(manifests)

    def test_names_as_long_as_the_system_allows_install_like_any_other(self):
        build_type = "b" * (254 - len("manifest-.json"))
        long_name = "d/" + "f" * 255
        manifests = self.publish({build_type: {"files": {long_name: rnd(20000, "long"),
                                                         "a.bin": b"a"}}})
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        self.assertTrue(os.path.exists(self.path("manifest-%s.json" % build_type)))
        self.assert_sound(manifests)

    # --- repairs that complete a package --------------------------------------------------------

    def test_a_repair_after_an_interrupted_update_deletes_what_the_update_removed(self):
        self.publish({"core": {"files": {"old.bin": b"old", "keep.bin": b"keep"}}})
        self.assertEqual(self.run_command("install_or_update").answer, {"ok": None})
        manifests = self.publish({"core": {"files": {"keep.bin": b"keep",
                                                     "new.bin": rnd(100000, "new")}}},
                                 version="2.0.0")
        fault = self.server.add_fault(self.object_path(manifests["core"], "new.bin"),
                                      stall_after=100)
        session = self.session()
        install = session.send("install_or_update", {"installPath": self.root})
        session.wait_for(lambda l: l.get("payload", {}).get("status") == "downloading")
        session.send("cancel_download")
        self.assertEqual(session.answer(install)["ok"], None)
        self.server.clear_faults(fault)
        for command in ("verify_files", "launch_game"):
            with self.subTest(command=command):
                self.assertTrue(os.path.exists(self.path("old.bin")))
                result = cli.run(command, {"installPath": self.root, "token": "t"}, **self.opts())
                if command == "launch_game":  # repaired, then no game to start
                    self.assertIn("No executable found", result.err)
                else:
                    self.assertEqual(result.answer, {"ok": None})
                self.assertFalse(os.path.exists(self.path("old.bin")))
                with open(self.path("manifest-core.json")) as f:
                    self.assertEqual(json.load(f), manifests["core"])
                self.assert_sound(manifests)
                # Once more through the quick check's repair: back to the interrupted state.
                with open(self.path("old.bin"), "wb") as f:
                    f.write(b"old")
                os.remove(self.path("new.bin"))
                with open(self.path("manifest-core.json"), "w") as f:
                    json.dump(dict(manifests["core"], files=manifests["core"]["files"][:1] +
                                   [{"path": "old.bin", "sha256": fixture.sha256_hex(b"old"),
                                     "size": 3}]), f)

    # --- what the file store answers ----------------------------------------------------------

    def test_a_body_longer_than_listed_stops_at_once(self):
        manifests = self.publish({"core": {"files": {"big.bin": rnd(16, "sixteen")}}})
        self.server.add_fault(self.object_path(manifests["core"], "big.bin"), endless=True)
        result = self.run_command("install_or_update")
        self.assertEqual(result.err, INSTALL + "Download of big.bin failed: the file store sent "
                         "more than the listed 16 bytes")
        self.assertEqual(self.parts(), [])
        self.assertTrue(all(e["progress_percent"] <= 100 for e in result.events))
        sent = self.server.requests(OBJECTS, prefix=True)[0].get("sent", 0)
        self.assertLess(sent, 64 * 1024 * 1024, "the launcher kept reading")

    def test_heads_and_bodies_that_fail_name_their_file(self):
        manifests = self.publish({"core": {"files": {"f1": rnd(100000, "f1")}}})
        f1 = self.object_path(manifests["core"], "f1")
        cases = [
            ("404 head, stalled body", {"status": 404, "body": "x" * 1000, "stall_after": 0},
             "Download of f1 failed: HTTP 404 Not Found"),
            ("body breaks off", {"drop_after": 5000},
             "Download of f1 failed: error decoding response body"),
        ]
        for name, rule, text in cases:
            for command, prefix in (("install_or_update", INSTALL), ("verify_files", VERIFY)):
                with self.subTest(name, command=command):
                    fault = self.server.add_fault(f1, **rule)
                    try:
                        result = self.run_command(command)
                    finally:
                        self.server.clear_faults(fault)
                    self.assertEqual(result.err, prefix + text)

    def test_sums_across_packages_saturate(self):
        half = 2 ** 63
        self.publish({name: {"files": {name + ".bin": {"content": name.encode(), "size": half}},
                             "manifest": {"total_size": half}} for name in ("core", "maps")})
        result = self.run_command("check_for_updates")
        self.assertEqual(result.ok["total_download_size"], 2 ** 64 - 1)
        self.assertEqual(result.ok["update_type"], "fresh")
        checking = [e for e in result.events if e["status"] == "checking"]
        self.assertTrue(checking)
        self.assertTrue(all(e["total_bytes"] == 2 ** 64 - 1 for e in checking), checking)


if __name__ == "__main__":
    unittest.main()
