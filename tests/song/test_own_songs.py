#!/usr/bin/python3
"""Songs of one's own: edits of the committed score compile, play, and change the render first at
the bar of the edit; a score with several errors names each at its place; the built-in song's
figures are checked on the built-in song and, on request, on any score.

Usage: test_own_songs.py RENDER (the quorvanthelix-render program)
"""

import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SONGC = os.path.join(ROOT, "tools", "song", "songc")
SCORE = os.path.join(ROOT, "songs", "quorvanthelix.score")
sys.path.insert(0, os.path.join(ROOT, "tools", "song"))

from qvxsong import facts  # noqa: E402

RENDER = None
BAR_FRAMES = 64 * 1250

# (name, text in the score, its replacement, bar where the render first differs)
EDITS = [
    (
        "a bells eighth split into two sixteenths",
        "p5 f#5:8 b4:8 d5:8 f#5:8 b5:8",
        "p5 f#5:8 b4:8 d5:8 f#5:8 b5:4 c#6:4",
        17,
    ),
    # The roll (bars 29-32) is sounded by program 9 from noise alone: its pitch is first heard when
    # the lane goes on into the snare of bar 33.
    ("the snare's note g8 -> f8", "p9 (g8:2,6)*4 (g8:2,2)*8", "p9 (f8:2,6)*4 (f8:2,2)*8", 33),
    (
        "velocity=40 on a pattern",
        "pattern kick4 role=drums velocity=16",
        "pattern kick4 role=drums velocity=40",
        9,
    ),
    ("bells played by program 6", "    p5 f#5:8 b4:8", "    p6 f#5:8 b4:8", 17),
    (
        "a four-bar coda",
        "    refK @73 rest16 rest8 @97 ref8 refB @106 refEnd\n",
        "    refK @73 rest16 rest8 @97 ref8 refB @106 refEnd\n    @125 refB refB refB refB @129\n",
        125,
    ),
]
CODA_MORE = [
    (
        "    rest4 rest4 @105 kick4 kick4 @113 kick4 kick4\n",
        "    rest4 rest4 @105 kick4 kick4 @113 kick4 kick4\n    @121 rest4 kick1*4 @129\n",
    ),
    (
        "section 121-124 the last refrain, the end\n",
        "section 121-124 the last refrain, the end\nsection 125-128 coda\n",
    ),
]


def songc(*args, cwd=None):
    return subprocess.run(
        [sys.executable, SONGC] + list(args), capture_output=True, text=True, cwd=cwd
    )


def render(song, path, frames=None):
    cmd = (
        [RENDER, "-o", path]
        + (["--song", song] if song else [])
        + (["--frames", str(frames)] if frames else [])
    )
    subprocess.run(cmd, check=True, capture_output=True)
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)


def first_difference(a, b):
    n = min(len(a), len(b))
    d = np.nonzero(np.any(a[:n] != b[:n], axis=1))[0]
    return int(d[0]) if len(d) else (n if len(a) != len(b) else None)


class OwnSongs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(SCORE, encoding="utf-8") as f:
            cls.score = f.read()
        cls.tmp = tempfile.TemporaryDirectory()
        cls.committed = render(None, os.path.join(cls.tmp.name, "committed.wav"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.tmp.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def test_the_committed_song_lasts_what_its_figures_say(self):
        # The length comes from the song as the program renders it; the figure from the one table.
        frames = len(self.committed)
        self.assertEqual(frames % facts.BUFFER_FRAMES, 0)
        self.assertEqual(frames // facts.BUFFER_FRAMES, facts.RUN_BUFFERS)
        self.assertEqual(
            frames, (facts.LAST_TICK * 1250 // facts.BUFFER_FRAMES + 1) * facts.BUFFER_FRAMES
        )

    def test_each_edit_compiles_plays_and_first_differs_at_its_bar(self):
        for k, (name, old, new, bar) in enumerate(EDITS):
            with self.subTest(edit=name):
                self.assertIn(old, self.score)
                text = self.score.replace(old, new, 1)
                if bar == 125:
                    for a, b in CODA_MORE:
                        text = text.replace(a, b, 1)
                score = self.write(f"edit{k}.score", text)
                song = os.path.join(self.tmp.name, f"edit{k}.qvxs")
                r = songc("--score", score, "--song-file", song)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(": error", r.stderr)
                # Up to the bar after the edit's (the coda: the whole song, longer than the
                # committed one).
                frames = None if bar == 125 else (bar + 2) * BAR_FRAMES
                played = render(song, os.path.join(self.tmp.name, f"edit{k}.wav"), frames)
                first = first_difference(
                    self.committed[: len(played)] if frames else self.committed, played
                )
                self.assertIsNotNone(first)
                self.assertEqual(first // BAR_FRAMES, bar, f"first difference at frame {first}")
                # The built-in song's figures are not this song's: asked for, they fail.
                self.assertEqual(songc("--score", score, "--facts").returncode, 1)

    def test_three_errors_each_at_its_place_and_no_song_file(self):
        text = self.score
        text = text.replace("p2 d5:6,2 b4:6,2", "p2 d5:6,2 h4:6,2", 1)
        text = text.replace("p11 off:24 c1:4,28", "p11 off:24 c-2:4,28", 1)
        left_out = (
            "    f#5:8 a4:8 d5:8 f#5:8 a5:8 f#5:8 d5:8 a4:8 |"
            " e5:8 a4:8 c#5:8 e5:8 a5:8 e5:8 c#5:8 a4:8 |\n"
        )
        text = text.replace(left_out, "", 1)
        wrong_name, no_byte = text.index("h4:6,2"), text.index("c-2:4,28")
        mark = text.index("@25", text.index("track 9 bells:"))

        def place(offset):
            line = text.count("\n", 0, offset) + 1
            return line, offset - (text.rfind("\n", 0, offset) + 1) + 1

        os.makedirs(os.path.join(self.tmp.name, "deep", "in"), exist_ok=True)
        self.write("broken.score", text)
        cwd = os.path.join(self.tmp.name, "deep", "in")
        r = songc("--score", "../../broken.score", "--song-file", "out.qvxs", cwd=cwd)
        self.assertEqual(r.returncode, 2)
        lines = r.stderr.splitlines()
        want = sorted(
            [
                (place(no_byte), "note c-2 does not fit a byte"),
                (place(wrong_name), "unknown note name 'h4'"),
                (place(mark), "track 9 reaches @25 at tick 1344"),
            ]
        )
        self.assertEqual(len(lines), 3, r.stderr)
        for line, ((ln, col), what) in zip(lines, want):
            self.assertTrue(line.startswith(f"../../broken.score:{ln}:{col}: {what}"), line)
        self.assertFalse(os.path.exists(os.path.join(cwd, "out.qvxs")))

    def test_the_built_in_song_is_checked_where_it_is_written(self):
        r = songc("--verify-cpp", os.path.join(ROOT, "sequencer", "BuiltinSong.cpp"))
        self.assertEqual(r.returncode, 0, r.stderr)
        edited = self.write(
            "facts.score",
            self.score.replace(
                "pattern kick4 role=drums velocity=16", "pattern kick4 role=drums velocity=40", 1
            ),
        )
        r = songc("--score", edited, "--cpp", os.path.join(self.tmp.name, "Builtin.cpp"))
        self.assertEqual(r.returncode, 1)
        self.assertIn("fact does not hold: velocity bases are [16, 48, 64]", r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "Builtin.cpp")))


class OnePart(unittest.TestCase):
    """Muting, soloing and comparing: the bells edit (program 6 on track 9) against the committed
    song."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        with open(SCORE, encoding="utf-8") as f:
            text = f.read()
        cls.edited = os.path.join(cls.tmp.name, "bells.score")
        with open(cls.edited, "w", encoding="utf-8") as f:
            f.write(text.replace("    p5 f#5:8 b4:8", "    p6 f#5:8 b4:8", 1))
        cls.songs = []
        for name, score in (("committed", SCORE), ("bells", cls.edited)):
            song = os.path.join(cls.tmp.name, name + ".qvxs")
            subprocess.run(
                [sys.executable, SONGC, "--score", score, "--song-file", song],
                check=True,
                capture_output=True,
            )
            cls.songs.append(song)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def renders(self, *options, frames=19 * BAR_FRAMES):
        out = []
        for k, song in enumerate(self.songs):
            path = os.path.join(self.tmp.name, f"{k}.wav")
            subprocess.run(
                [RENDER, "--song", song, "-o", path, "--frames", str(frames)] + list(options),
                check=True,
                capture_output=True,
            )
            with wave.open(path) as w:
                out.append(np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2))
        return out

    def test_a_muted_part_leaves_the_rest_as_it_was_and_the_length_too(self):
        for options, same in [
            (["--mute", "t9"], True),
            (["--mute", "c2"], True),
            (["--solo", "9"], False),
            (["--solo", "c2,r0"], False),
            (["--mute", "c3", "--solo", "c2,c3"], False),
        ]:
            with self.subTest(options=options):
                a, b = self.renders(*options)
                self.assertEqual(len(a), 19 * BAR_FRAMES)
                self.assertEqual(first_difference(a, b) is None, same)
                if not same:
                    self.assertEqual(first_difference(a, b) // BAR_FRAMES, 17)
        # The solo of an untouched channel is the same in both songs, and not silent.
        a, b = self.renders("--solo", "c1")
        self.assertIsNone(first_difference(a, b))
        self.assertTrue(np.any(a != 0))
        # A muted song still ends where the song does.
        r = subprocess.run(
            [
                RENDER,
                "--song",
                self.songs[0],
                "--mute",
                "t1",
                "-o",
                os.path.join(self.tmp.name, "m.wav"),
            ],
            capture_output=True,
        )
        self.assertEqual(r.returncode, 0)
        with wave.open(os.path.join(self.tmp.name, "m.wav")) as w:
            self.assertEqual(w.getnframes(), facts.RUN_BUFFERS * facts.BUFFER_FRAMES)
        for bad in ("t23", "c5", "r3", "x", "", "4,,5"):
            r = subprocess.run(
                [RENDER, "--mute", bad, "-o", os.path.join(self.tmp.name, "bad.wav")],
                capture_output=True,
                text=True,
            )
            self.assertEqual(r.returncode, 2, bad)
            self.assertEqual(len(r.stderr.splitlines()), 1)

    def test_songstat_names_the_bar_beat_and_parts_that_differ(self):
        def compare(a, b):
            return subprocess.run(
                [
                    sys.executable,
                    os.path.join(ROOT, "tools", "song", "songstat"),
                    "--compare",
                    a,
                    b,
                    "--render",
                    RENDER,
                ],
                capture_output=True,
                text=True,
            )

        r = compare(SCORE, self.edited)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("- first difference: frame 1,360,000, bar 17, beat 1", r.stdout)
        self.assertIn("- channel 2 differs from bar 17, beat 1", r.stdout)
        self.assertIn("- track 9 (bells) differs from bar 17, beat 1", r.stdout)
        self.assertNotIn("channel 0", r.stdout)
        self.assertNotIn("track 8", r.stdout)
        r = compare(SCORE, SCORE)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("the same, sample for sample", r.stdout)

    def test_songpicture_draws_a_stretch_up_to_a_top_frequency(self):
        a, _ = self.renders(frames=20 * BAR_FRAMES)
        wav = os.path.join(self.tmp.name, "0.wav")
        tool = os.path.join(ROOT, "tools", "song", "songpicture")
        png = os.path.join(self.tmp.name, "p.png")
        r = subprocess.run(
            [sys.executable, tool, wav, "-o", png, "--bars", "16-19", "--top", "8000"],
            capture_output=True,
            text=True,
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        size = subprocess.run(
            ["identify", "-format", "%w %h", png], check=True, capture_output=True, text=True
        )
        self.assertEqual(size.stdout, "2000 577")
        for bad in (
            ["--bars", "19-16"],
            ["--bars", "x"],
            ["--seconds", "40-50", "--bars", "1-2"],
            ["--top", "30000"],
            ["--seconds", "100-120"],
        ):
            r = subprocess.run(
                [sys.executable, tool, wav, "-o", os.path.join(self.tmp.name, "bad.png")] + bad,
                capture_output=True,
                text=True,
            )
            self.assertEqual(r.returncode, 2, bad)
            self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "bad.png")))


if __name__ == "__main__":
    RENDER = sys.argv.pop(1)
    unittest.main()
