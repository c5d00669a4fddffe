#!/usr/bin/python3
"""The scene of each buffer as the soak probe learns it from the scene-script
tool: the program's own script, buffer by buffer, and a reader that takes any
kind the tool names and refuses what it cannot read instead of shifting later
buffers onto the wrong scene.

  scene_script_test.py --scene-script build/tests/integration/scene-script
"""

import argparse
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak_probe  # noqa: E402

SCENE_SCRIPT = None


class SceneScriptTest(unittest.TestCase):
    def test_the_programs_script_buffer_by_buffer(self):
        printed = subprocess.run(
            [SCENE_SCRIPT], check=True, stdout=subprocess.PIPE, text=True
        ).stdout.splitlines()
        self.assertEqual(len(printed), 37, "36 entries and the end line")
        self.assertEqual(printed[-1], "1954 end")
        kinds = soak_probe.scene_kinds(SCENE_SCRIPT)
        self.assertEqual(len(kinds), 1953)
        # Buffers counted from 1: the first and last of a few entries.
        for buffer, kind in (
            (1, "blank"),
            (16, "blank"),
            (17, "title"),
            (160, "title"),
            (161, "figure"),
            (1936, "figure"),
            (1937, "title"),
            (1952, "title"),
            (1953, "figure"),
        ):
            self.assertEqual(kinds[buffer - 1], kind, "buffer %d" % buffer)
        self.assertEqual(
            {k: kinds.count(k) for k in set(kinds)}, {"blank": 16, "title": 432, "figure": 1505}
        )

    def test_refuses_arguments(self):
        refused = subprocess.run([SCENE_SCRIPT, "--bogus"], capture_output=True, text=True)
        self.assertEqual(refused.returncode, 2)
        self.assertEqual(refused.stdout, "")

    def test_a_kind_never_heard_of_keeps_the_later_buffers_in_place(self):
        kinds = soak_probe.read_scene_script(
            "1 0x0000 blank\n3 0x0300 credits\n6 0x0100 title\n7 0x0205 figure\n9 end\n"
        )
        self.assertEqual(kinds, ["blank"] * 2 + ["credits"] * 3 + ["title"] + ["figure"] * 2)

    def test_refuses_what_it_cannot_read(self):
        for name, text in (
            ("the script's C++ text", "    16,  kBlankScene,  // 1\n1 end\n"),
            ("no end line", "1 0x0000 blank\n17 0x0100 title\n"),
            ("nothing but the end", "1 end\n"),
            ("a line after the end", "1 0x0000 blank\n2 end\n3 0x0100 title\n"),
            ("not from buffer 1", "2 0x0000 blank\n3 end\n"),
            ("entries out of order", "1 0x0000 blank\n9 0x0100 title\n5 0x0201 figure\n10 end\n"),
            ("an entry twice", "1 0x0000 blank\n1 0x0100 title\n10 end\n"),
            ("the end before the last entry", "1 0x0000 blank\n5 0x0100 title\n5 end\n"),
            ("a flags word cut short", "1 0x00 blank\n2 end\n"),
        ):
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    soak_probe.read_scene_script(text)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene-script", required=True, help="the scene-script tool")
    args, rest = parser.parse_known_args()
    SCENE_SCRIPT = args.scene_script
    unittest.main(argv=[sys.argv[0]] + rest)
