#!/usr/bin/python3
"""scripts/golden.py on a copy of the files it rewrites, never on the tree itself.

Usage: golden_test.py BUILD (a build holding quorvanthelix-render, kernel-check and
dsp-reference-scene)
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GOLDEN = os.path.join(ROOT, "scripts", "golden.py")
SCENE = "tests/dsp/GoldenScene.h"
TOUR = "tests/sequencer/golden/feature-tour.fnv1a"
TABLES = "tests/dsp/reference_tables.py"
PINNED = [SCENE, TOUR, TABLES]
BUILD = None


def committed(name):
    with open(os.path.join(ROOT, name), "rb") as f:
        return f.read()


class GoldenRewrite(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.tree = self.tmp.name
        for name in PINNED + ["tests/fixtures/feature-tour.qvxs"]:
            os.makedirs(os.path.dirname(os.path.join(self.tree, name)), exist_ok=True)
            shutil.copyfile(os.path.join(ROOT, name), os.path.join(self.tree, name))

    def tearDown(self):
        self.tmp.cleanup()

    def golden(self, build=None):
        return subprocess.run(
            [GOLDEN, "--build", build or BUILD, "--tree", self.tree],
            capture_output=True,
            text=True,
            timeout=300,
        )

    def replace(self, name, old, new):
        path = os.path.join(self.tree, name)
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, "w") as f:
            f.write(text.replace(old, new, 1))

    def assertAsCommitted(self):
        for name in PINNED:
            with open(os.path.join(self.tree, name), "rb") as f:
                self.assertEqual(f.read(), committed(name), name)

    def test_the_committed_files_are_current_and_left_untouched(self):
        before = {n: os.stat(os.path.join(self.tree, n)).st_mtime_ns for n in PINNED}
        r = self.golden()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.splitlines()[-1], "golden.py: nothing changed", r.stdout)
        self.assertAsCommitted()
        self.assertEqual(
            before, {n: os.stat(os.path.join(self.tree, n)).st_mtime_ns for n in PINNED}
        )

    def test_each_stale_value_is_told_old_to_new_and_rewritten(self):
        scene = committed(SCENE).decode()
        scene_hash = re.findall(r"0x([0-9a-f]{16})ull", scene[scene.index("kBusySceneHashes") :])[1]
        self.replace(SCENE, scene_hash, "0123456789abcdef")
        tour_hash = committed(TOUR).decode().splitlines()[4].split()[1]
        self.replace(TOUR, "1 " + tour_hash, "1 fedcba9876543210")
        self.replace(TABLES, "COMB_LENGTHS = [\n    127,", "COMB_LENGTHS = [\n    128,")
        r = self.golden()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(
            f"  block 1 (frames 20000 .. 39999): 0x0123456789abcdef -> 0x{scene_hash}\n", r.stdout
        )
        self.assertIn(f"  buffer 1: fedcba9876543210 -> {tour_hash}\n", r.stdout)
        self.assertIn("  COMB_LENGTHS[0]: 128 -> 127\n", r.stdout)
        self.assertEqual(r.stdout.count("\n  "), 3, r.stdout)
        self.assertEqual(r.stdout.splitlines()[-1], "golden.py: 3 of 3 files rewritten")
        self.assertAsCommitted()

    def test_a_build_without_the_programs_is_one_line_and_changes_nothing(self):
        self.replace(TOUR, "# whole render", "# whole  render")
        r = self.golden(build=os.path.join(self.tree, "no-build"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertTrue(r.stderr.startswith("golden.py: cannot run "), r.stderr)
        with open(os.path.join(self.tree, TOUR)) as f:
            self.assertIn("# whole  render", f.read())


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main()
