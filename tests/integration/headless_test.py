#!/usr/bin/python3
"""How a played stream is judged against the offline render: equal, a gap
(silence put in, the rest unchanged), wrong bytes, or too short; and the gaps
the soak probe counts in a whole run."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import FRAME_BYTES, Failure  # noqa: E402


def sound(frames, seed=1):
    rng = random.Random(seed)
    return b"".join(rng.randrange(1, 1 << 32).to_bytes(4, "little") for _ in range(frames))


def silence(frames):
    return b"\0" * (frames * FRAME_BYTES)


def at(frame):
    return frame * FRAME_BYTES


class PlayedSoundTest(unittest.TestCase):
    # The render: its own leading silence, sound, a quiet stretch, sound.
    render = silence(300) + sound(4000) + silence(200) + sound(3000, seed=2)

    def judge(self, played):
        try:
            headless.check_played_sound(played, self.render, max_silence_s=1)
        except Failure as failure:
            return str(failure)
        return None

    def test_cases(self):
        r = self.render
        cases = [
            ("the render after the device's silence", silence(500) + r, None),
            ("played past the compared frames", silence(10) + r + sound(50, seed=3), None),
            (
                "one gap",
                r[: at(1000)] + silence(700) + r[at(1000) :],
                "1 gap, 15.9 ms of silence in all where the offline render has sound, "
                "the first before frame 1000",
            ),
            (
                "two gaps, one inside the render's quiet stretch",
                r[: at(800)] + silence(441) + r[at(800) : at(4400)] + silence(100) + r[at(4400) :],
                "2 gaps, 12.3 ms of silence in all where the offline render has sound, "
                "the first before frame 800",
            ),
            (
                "a byte changed",
                r[: at(2000) + 1] + b"\x55" + r[at(2000) + 2 :],
                "wrong bytes at frame 2000",
            ),
            (
                "a buffer played as silence",
                r[: at(1000)] + silence(500) + r[at(1500) :],
                "wrong bytes at frame 1000",
            ),
            (
                "a gap, then a wrong byte",
                r[: at(1000)] + silence(700) + r[at(1000) : at(3000)] + b"\1\2\3\4" + r[at(3001) :],
                "1 gap, 15.9 ms of silence in all where the offline render has sound, "
                "the first before frame 1000 (buffer 1) (the refills came late); "
                "the played sound has wrong bytes at frame 3000",
            ),
            ("ends early", r[: at(6000)], "ends before frame 6000"),
            ("starts early", r[at(100) :], "starts 100 frames early"),
        ]
        for what, played, says in cases:
            with self.subTest(what):
                message = self.judge(played)
                if says is None:
                    self.assertIsNone(message)
                else:
                    self.assertIsNotNone(message)
                    self.assertIn(says, message)


class SilenceRunsTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            (
                "leading and trailing silence are not gaps",
                silence(900) + sound(2000) + silence(500),
                [],
            ),
            ("a lone zero frame is not a gap", sound(100) + silence(3) + sound(100), []),
            (
                "two gaps",
                silence(10) + sound(100) + silence(4) + sound(100) + silence(1024) + sound(1),
                [(110, 4), (214, 1024)],
            ),
        ]
        for what, played, gaps in cases:
            with self.subTest(what):
                self.assertEqual(headless.silence_runs_after_sound(played), gaps)


if __name__ == "__main__":
    unittest.main()
