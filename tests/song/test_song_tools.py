#!/usr/bin/python3
"""Tests of the song compiler and the voice fitter: the fact check names what breaks, the score and
voice readers encode and refuse what they should, and the fit meets its counts and rules."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "song"))

from qvxsong import facts, fit, score, tables, voicesrc  # noqa: E402
from qvxsong.build import build_song  # noqa: E402


def committed_song():
    return build_song(
        os.path.join(ROOT, "songs/quorvanthelix.score"),
        os.path.join(ROOT, "songs/voice.txt"),
        os.path.join(ROOT, "songs/voice-curves.txt"),
    )


class FactCheckNamesEachBrokenFact(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.song = committed_song()

    def mutated(self, order=None, pool=None, segments=None, curves=None):
        t = self.song.tables
        return tables.SongTables(
            order if order is not None else t.order_words,
            pool if pool is not None else t.pool,
            segments if segments is not None else t.segments,
            curves if curves is not None else t.curve_words,
        )

    def test_the_committed_song_holds_every_fact(self):
        self.assertEqual(facts.check(self.song.tables), [])

    def test_each_defect_is_named(self):
        t = self.song.tables
        pool = bytearray(t.pool)
        pool_175 = bytearray(pool)
        pool_175[177] = 0x30  # velocity base of the hats at 175
        rest_shorter = bytearray(pool)
        rest_shorter[35] = 0x80  # the 256-tick rest at 31 waits 128
        with_velocity = bytearray(pool)
        with_velocity[2 + 3] = 1  # hasVelocity of the set-up pattern
        order_short = list(t.order_words)
        del order_short[
            max(i for i, w in enumerate(order_short) if w)
        ]  # one entry fewer on track 16
        curves_list0 = list(t.curve_words)
        curves_list0[0] = 0x84D0
        curves_tail = list(t.curve_words)
        curves_tail[-3:-1] = [0x8003]  # list 2 ends with another rest
        seg_long = bytearray(t.segments)
        seg_long[1] = 89  # lane 0's second segment: too long, and the lane overruns
        list1 = self.song.voice.list_words(1)
        list1_other = list(t.curve_words)
        i = len(self.song.voice.list_words(0))
        list1_other[i + 2] = 1  # list 1's first play starts one row later
        cases = [
            (dict(pool=bytes(pool_175)), "pool bytes at 175"),
            (dict(pool=bytes(rest_shorter)), "track lengths in ticks"),
            (dict(pool=bytes(with_velocity)), "hasVelocity is 0"),
            (dict(order=order_short), "entries per track"),
            (dict(order=order_short), "order lists are 508 words"),
            (dict(curves=curves_list0), "curve list 0 begins 84D1"),
            (dict(curves=curves_list0), "curve list 0 lasts 13922 ticks"),
            (dict(curves=curves_tail), "curve list 2 ends 8002 0000"),
            (dict(segments=bytes(seg_long)), "lane 0 begins"),
            (dict(curves=list1_other), "curve list 1 plays only rows 1 to 46 and 47 to 108"),
        ]
        self.assertTrue(list1)
        for change, name in cases:
            failures = facts.check(self.mutated(**change))
            self.assertTrue(
                any(f.startswith(name) for f in failures), f"{name!r} not among {failures}"
            )

    def test_changed_words_make_the_fitted_curves_stale(self):
        import tempfile

        with open(os.path.join(ROOT, "songs/voice.txt"), encoding="utf-8") as f:
            text = f.read().replace(": I see the light", ": I saw the light")
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text)
        try:
            song = build_song(
                os.path.join(ROOT, "songs/quorvanthelix.score"),
                f.name,
                os.path.join(ROOT, "songs/voice-curves.txt"),
            )
        finally:
            os.unlink(f.name)
        self.assertTrue(any("run tools/song/voicefit" in p for p in song.problems), song.problems)
        self.assertEqual(self.song.problems, [])

    def test_song_file_round_trip_keeps_the_tables(self):
        t = self.song.tables
        back = tables.read_song_file(tables.write_song_file(t))
        self.assertEqual(
            (back.order_words, back.pool, back.segments, back.curve_words),
            (t.order_words, t.pool, t.segments, t.curve_words),
        )
        with self.assertRaises(tables.TableError):
            tables.read_song_file(b"QVXS\x02\x00\x00\x00")


SMALL_SCORE = """
pattern setup role=control     # silent bar
    p2 off:64
pattern tune role=lead offset=-3
    p0 c#4:127 a4:128,1 | off:128
pattern pad role=chords velocity=48
    (e3:6,2)*8 |
track 0: setup tune @7 pad
track 5 arp: setup
    pad*2
"""


class OutputsOfTheTools(unittest.TestCase):
    """No song tool writes over one of its inputs; a file it replaces keeps its
    mode, a new one gets the umask's, and one the user could not write is refused."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.mkdir(self.path("sub"))
        shutil.copy(os.path.join(ROOT, "songs/quorvanthelix.score"), self.path("s.score"))
        shutil.copy(os.path.join(ROOT, "songs/voice.txt"), self.path("voice.txt"))
        os.symlink("s.score", self.path("link.score"))

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_tool(self, tool, *args, as_user=()):
        return subprocess.run(
            [*as_user, "/usr/bin/python3", os.path.join(ROOT, "tools/song", tool), *args],
            capture_output=True,
            text=True,
            timeout=120,
        )

    def test_an_output_that_is_an_input_is_refused_and_the_input_stays(self):
        score = self.path("s.score")
        voice = self.path("voice.txt")
        cases = [
            ("songc over its score", "songc", ["--score", score, "--song-file", score], "songc: "),
            (
                "songc over its score through ..",
                "songc",
                ["--score", score, "--song-file", self.path("sub/../s.score")],
                "songc: ",
            ),
            (
                "songc over its score through a link",
                "songc",
                ["--score", score, "--cpp", self.path("link.score")],
                "songc: ",
            ),
            (
                "voicefit over its voice source",
                "voicefit",
                ["--voice", voice, "-o", self.path("sub/../voice.txt")],
                "voicefit: %s: the output would replace the input %s"
                % (self.path("sub/../voice.txt"), voice),
            ),
            (
                "songpicture over its render",
                "songpicture",
                [score, "-o", self.path("link.score")],
                "songpicture: %s: the output would replace the input %s"
                % (self.path("link.score"), score),
            ),
            (
                "songpicture over its score",
                "songpicture",
                [self.path("x.wav"), "--score", score, "-o", score],
                "songpicture: %s: the output would replace the input %s" % (score, score),
            ),
        ]
        with open(score, "rb") as f:
            before = f.read()
        names = sorted(os.listdir(self.dir))
        for what, tool, args, says in cases:
            with self.subTest(what):
                r = self.run_tool(tool, *args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertTrue(r.stderr.startswith(says), r.stderr)
                with open(score, "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(sorted(os.listdir(self.dir)), names)
                self.assertTrue(os.path.islink(self.path("link.score")))

    def test_a_replaced_file_keeps_its_mode_and_a_read_only_one_is_refused(self):
        out = self.path("out.qvxs")
        umask = os.umask(0o027)
        try:
            self.assertEqual(self.run_tool("songc", "--song-file", out).returncode, 0)
        finally:
            os.umask(umask)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o640)
        os.chmod(out, 0o600)
        os.symlink("out.qvxs", self.path("out-link.qvxs"))
        self.assertEqual(
            self.run_tool("songc", "--song-file", self.path("out-link.qvxs")).returncode, 0
        )
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o600)
        self.assertTrue(os.path.islink(self.path("out-link.qvxs")))
        # Root may write anything: the refusal is tried as nobody, on a file
        # of its own in a folder it may write to.
        as_user = ()
        if os.geteuid() == 0:
            as_user = ("/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
            os.chmod(self.dir, 0o777)
            os.chown(out, 65534, 65534)
            probe = [
                "/bin/sh",
                "-c",
                'test -r "$1" && test -r "$2" && test -w "$3"',
                "probe",
                os.path.join(ROOT, "tools/song/songc"),
                os.path.join(ROOT, "songs/quorvanthelix.score"),
                self.dir,
            ]
            if subprocess.run([*as_user, *probe]).returncode != 0:
                self.skipTest(
                    "nobody cannot reach the tool or the test folder: a read-only file is not tried"
                )
        os.chmod(out, 0o444)
        with open(out, "rb") as f:
            before = f.read()
        r = self.run_tool("songc", "--song-file", out, as_user=as_user)
        self.assertEqual(
            (r.returncode, r.stderr), (2, "songc: cannot write %s: Permission denied\n" % out)
        )
        with open(out, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(
            sorted(os.listdir(self.dir)),
            ["link.score", "out-link.qvxs", "out.qvxs", "s.score", "sub", "voice.txt"],
        )


class ScoreReader(unittest.TestCase):
    def test_records_waits_and_notes_are_encoded_as_the_player_reads_them(self):
        sc = score.parse_score(SMALL_SCORE, "small")
        sc.layout()
        tune = sc.patterns["tune"].encode()
        # header: lowest stored note (c#4 heard = 64 stored), role lead, velocity 64,
        # no velocity bytes
        self.assertEqual(tune[:4], bytes([64, 5, 64, 0]))
        self.assertEqual(
            tune[4:],
            bytes(
                [
                    0x00,
                    3,
                    0,  # program 0, no wait
                    0x7F,
                    0,
                    0,  # c#4 (stored 64), 127 ticks
                    0x80,
                    0x80,
                    0,
                    8,  # a4 (stored 72), 128 ticks: the long form
                    0x01,
                    1,  # off, 1 tick
                    0x80,
                    0x80,
                    1,  # off, 128 ticks
                    0xFF,
                    0xFF,
                ]
            ),
        )
        self.assertEqual([len(t.entries) for t in sc.tracks][:6], [3, 0, 0, 0, 0, 3])
        self.assertEqual(sc.tracks[5].ticks(sc.patterns), 64 * 3)
        words = sc.order_words()
        self.assertEqual(len(words), 3 + 3 + 20)
        self.assertEqual(
            words[:4], [2, sc.patterns["tune"].position, sc.patterns["pad"].position, 0]
        )

    def test_defects_are_refused_at_their_line_and_column(self):
        cases = [
            ("pattern a role=drums\n    c3:5 |\n", "small:2:10: bar line at tick 5"),
            ("pattern a role=drums\n    x9\n", "small:2:5: unknown note name 'x9'"),
            ("pattern a role=drums\n    c3:4 q\n", "small:2:10: unknown event 'q'"),
            ("pattern a role=drums\n    c3:40000\n", "small:2:5: wait 40000 outside"),
            ("pattern a role=nothing\n", "small:1:11: unknown role"),
            (
                "pattern a role=drums transpose=70\n    c3:64\n",
                "small:2:5: note c3 is below the transpose a#4",
            ),
            (
                "pattern a role=drums\n    c3:64\ntrack 0: a b\n",
                "small:3:12: track 0 names unknown pattern 'b'",
            ),
            (
                "pattern a role=drums\n    c3:64\ntrack 0: a @2\n",
                "small:3:12: track 0 reaches @2 at tick 64",
            ),
            ("pattern a role=drums\n    (c3:64\n", "small:2:5: '(' without ')'"),
            ("track 25: a\n", "small:1:7: note track 25 outside"),
            ("pattern a role=drums\n    c-2:64\n", "small:2:5: note c-2 does not fit a byte"),
            (
                "pattern a role=drums offset=12\n    c#6:32 b-1:32\n",
                "small:2:12: note b-1 does not fit a byte: the lowest note of this pattern is c0",
            ),
            (
                "pattern a role=drums velocity=300\n    c3:64\n",
                "small:1:22: velocity 300 does not fit a byte",
            ),
            (
                "pattern a role=drums transpose=-1\n    c3:64\n",
                "small:1:22: transpose -1 does not fit a byte",
            ),
            ("pattern a role=drums\n    s3=200:64\n", "small:2:5: parameter 3=200 does not fit"),
            ("pattern a role=drums\n    p300:64\n", "small:2:5: program 300 does not fit a byte"),
            (
                "pattern a role=drums\n    c3:48\ntrack 0: a\n",
                "small:3:10: track 0 ends at tick 48",
            ),
        ]
        for text, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(score.ScoreErrors) as e:
                    score.parse_score(text, "small")
                self.assertEqual(len(e.exception.messages), 1, e.exception.messages)
                self.assertTrue(e.exception.messages[0].startswith(message), e.exception.messages)

    def test_every_error_is_reported_once_and_the_reader_goes_on(self):
        text = (
            "pattern a role=drums\n    (h4:4,4)*4 c3:32 |\n    c-2:64 |\n"
            "pattern b role=bass\n    c2:32 c2:32 |\n"
            "track 0: a b @2 b @3\ntrack 1: b zz @1 b @3 b @4\n"
        )
        with self.assertRaises(score.ScoreErrors) as e:
            score.parse_score(text, "s")
        self.assertEqual(
            e.exception.messages,
            [
                "s:2:6: unknown note name 'h4' (notes are c4, c#4, db4 with octaves -1 to 9)",
                "s:3:5: note c-2 does not fit a byte: the lowest note of this pattern is c-1",
                "s:6:14: track 0 reaches @2 at tick 192 (bar 3), not at bar 2",
                "s:7:12: track 1 names unknown pattern 'zz'",
                "s:7:20: track 1 reaches @3 at tick 128 (bar 2), not at bar 3",
            ],
        )
        many = "pattern a role=drums\n" + "    x1\n" * 40
        with self.assertRaises(score.ScoreErrors) as e:
            score.parse_score(many, "s")
        self.assertEqual(len(e.exception.messages), score.ERROR_LIMIT)

    def test_warnings_do_not_stop_the_score(self):
        text = (
            "pattern a role=drums\n    c3:32 p14:16 s12=1:16 |\n"
            "pattern spare role=drums\n    off:64\n"
            "track 3: a\n"
        )
        sc = score.parse_score(text, "w")
        self.assertEqual(
            sc.warnings,
            [
                "w:3:9: warning: pattern spare is not played by any track",
                "w:2:5: warning: no channel sounds c3 on track 3: "
                "the track has had no program yet (pN)",
                "w:2:11: warning: program 14 is not one of the 12 programs: program 0 plays",
                "w:2:18: warning: parameter 12 is not live (0 to 10): it does nothing",
            ],
        )

    def test_a_sharp_in_a_note_is_not_a_comment(self):
        self.assertEqual(score.strip_comment("    c#4:4 d#4:4  # the run"), "    c#4:4 d#4:4")
        self.assertEqual(score.note_number("f#2"), 42)
        self.assertEqual(score.note_number("bb-1"), 10)


SMALL_VOICE = """
phrase hey 1-20 onset=5: hey
phrase ho 21-60 bands=2 onset=30: ho
list 0
    at 1-14 hey   after 3 ho[21-40]
    rest 2
list 1
    on 2 hey   until 3+10 ho
list 2
    play ho  rest 7
"""


class VoiceLists(unittest.TestCase):
    def test_cues_become_rests_and_rows(self):
        src = voicesrc.parse_voice(SMALL_VOICE, "voice")
        # at 114: rest 114, hey (rows 1-20); rest 3; rows 21-40; rest 2
        self.assertEqual(src.list_words(0), [0x8072, 20, 0, 0x8003, 20, 20, 0x8002, 0])
        # hey's speech (row 5) starts at tick 256: it begins 4 rows earlier; ho ends at tick 394
        self.assertEqual(
            src.list_words(1), [0x8000 | 252, 20, 0, 0x8000 | (394 - 40 - 272), 40, 20, 0]
        )
        self.assertEqual(src.list_words(2), [40, 20, 0x8007, 0])

    def test_a_phrase_names_the_voice_that_speaks_it(self):
        src = voicesrc.parse_voice(
            SMALL_VOICE.replace("onset=30:", "onset=30 voice=en-us+m3 speed=140 pitch=0:"), "voice"
        )
        ho, hey = src.phrases["ho"], src.phrases["hey"]
        self.assertEqual((ho.voice, ho.speed, ho.pitch), ("en-us+m3", 140, 0))
        self.assertEqual((hey.voice, hey.speed, hey.pitch), (None, None, None))

    def test_bad_phrases_overlapping_cues_and_unknown_phrases_are_refused(self):
        for text, message in [
            (
                SMALL_VOICE.replace("onset=30:", "onset=30 voice=en;rm:"),
                "not an espeak-ng voice name",
            ),
            (SMALL_VOICE.replace("onset=30:", "onset=30 speed=20:"), "speed is 80 to 450"),
            (SMALL_VOICE.replace("onset=30:", "onset=30 pitch=100:"), "pitch is 0 to 99"),
            (
                SMALL_VOICE.replace("after 3 ho[21-40]", "at 0+100 ho"),
                "before the end of the previous entry",
            ),
            (SMALL_VOICE.replace("play ho", "play hi"), "unknown phrase 'hi'"),
            (SMALL_VOICE.replace("ho[21-40]", "ho[10-40]"), "reaches outside ho"),
            (SMALL_VOICE.replace("onset=30", "onset=70"), "outside the table"),
        ]:
            with self.assertRaises(score.ScoreError) as e:
                voicesrc.parse_voice(text, "voice")
            self.assertIn(message, str(e.exception))


class SegmentFit(unittest.TestCase):
    def setUp(self):
        rows = 300
        rng = np.random.default_rng(7)
        target = np.zeros(rows + 1)
        target[40:120] = 3 + 2 * np.sin(np.arange(80) / 6) + rng.normal(0, 0.3, 80)
        target[200:260] = np.linspace(1, 6, 60)
        self.target = np.clip(target, 0, 7)
        self.zero = np.zeros(rows + 1, dtype=bool)
        self.zero[1:36] = True
        self.zero[125:195] = True
        self.floor = np.zeros(rows + 1, dtype=bool)
        self.floor[40:118] = True

    def test_exact_count_and_the_rules_of_silent_and_gate_rows(self):
        for count in (20, 31, 45):
            segs = fit.fit_exact(self.target, self.zero, self.floor, [(1, 0)], count)
            self.assertEqual(len(segs), count)
            self.assertEqual(sum(n for n, _ in segs), len(self.target) - 1)
            self.assertTrue(all(1 <= n <= fit.MAX_LENGTH and 0 <= t <= 7 for n, t in segs))
            played = fit.curve_levels(segs)
            self.assertTrue(np.all(played[self.zero] == 0))
            self.assertTrue(np.all(played[self.floor] >= 1))

    def test_more_segments_fit_closer(self):
        errors = []
        for count in (15, 30, 60):
            played = fit.curve_levels(
                fit.fit_exact(self.target, self.zero, self.floor, [(1, 0)], count)
            )
            errors.append(np.mean((played - self.target) ** 2))
        self.assertGreater(errors[0], errors[1])
        self.assertGreater(errors[1], errors[2])

    def test_pinned_segments_come_first(self):
        pin = [(1, 0), (14, 0), (1, 4), (4, 5), (3, 0)]
        segs = fit.fit_exact(
            self.target, self.zero & (np.arange(len(self.target)) > 23), self.floor, pin, 30
        )
        self.assertEqual(segs[:5], pin)
        self.assertEqual(len(segs), 30)

    def test_a_long_flat_run_is_cut_to_hold_a_full_length_segment(self):
        lanes = [[(1, 0), (40, 0), (60, 0), (10, 3), (5, 3)], [(1, 0), (115, 0)]]
        before = [fit.curve_levels(s) for s in lanes]
        self.assertEqual(fit.stretch_flat_run(lanes), 0)
        self.assertEqual(lanes[0], [(1, 0), (fit.MAX_LENGTH, 0), (12, 0), (10, 3), (5, 3)])
        np.testing.assert_array_equal(fit.curve_levels(lanes[0]), before[0])
        self.assertIsNone(fit.stretch_flat_run(lanes))

    def test_levels_and_values_invert(self):
        for lane in (0, 1, 9, 15):
            levels = np.array([0.0, 1.0, 3.5, 7.0])
            np.testing.assert_allclose(
                fit.value_level(fit.level_value(levels, lane), lane), levels, atol=1e-9
            )
        # the engine's own series puts level 4 of lane 0 at 0.144274
        self.assertAlmostEqual(float(fit.level_value(4, 0)), 0.144274, delta=1e-4)


def load_tool(name):
    """A tool script of tools/song (no .py suffix) as a module."""
    import importlib.machinery
    import importlib.util

    path = os.path.join(ROOT, "tools", "song", name)
    loader = importlib.machinery.SourceFileLoader(name, path)
    spec = importlib.util.spec_from_loader(name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class VoiceCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vc = load_tool("voicecheck")
        cls.song = committed_song()

    def test_word_errors_count_the_best_alignment(self):
        cases = [
            ("here we go", "here we go", 0),
            ("here we go", "here go", 1),  # a deletion
            ("here we go", "to go", 2),  # a substitution and a deletion
            ("come on", "come on come on", 2),  # insertions
            ("one more time", "", 3),
            ("I see the light", "i see why", 2),  # case and a substitution
        ]
        for ref, hyp, errors in cases:
            with self.subTest(ref=ref, hyp=hyp):
                self.assertEqual(
                    self.vc.word_errors(self.vc.words_of(ref), self.vc.words_of(hyp)), errors
                )

    def test_phrases_are_cut_where_their_list_plays_them(self):
        schedule, partial = self.vc.plays(self.song.voice, self.song.tables)
        start = {}
        for name, k, a, b in schedule:
            start.setdefault(name, (k, a, b))
        v = self.song.voice.phrases
        # "on 11 v1a": the speech of v1a starts at bar 11 (128 curve ticks of 625 samples a bar).
        k, a, b = start["v1a"]
        self.assertEqual(k, 0)
        self.assertEqual(a + (v["v1a"].onset - v["v1a"].first) * 625, 11 * 128 * 625)
        self.assertEqual(b - a, (v["v1a"].last - v["v1a"].first + 1) * 625)
        # List 1 opens with a rest of 114 ticks, then the refrain's rows 1-46.
        self.assertEqual(start["quorv"][:2], (1, 114 * 625))
        self.assertEqual(sum(1 for s in schedule if s[0] == "bu1"), 6)
        self.assertEqual(
            partial, set()
        )  # list 0's part of the refrain is also played whole by list 1

    def test_the_exposed_song_keeps_only_the_carriers_and_one_curve_list(self):
        t = self.vc.exposed(self.song.tables, 2)
        lists = t.order_lists()
        self.assertEqual(t.order_words.count(0), 20)
        self.assertEqual(lists[:4], self.song.tables.order_lists()[:4])
        self.assertTrue(all(not entries for entries in lists[4:]))
        curve = t.curve_lists()
        self.assertEqual([len(e) for e, _ in curve[:2]], [0, 0])
        self.assertEqual(curve[2][1], self.song.tables.curve_lists()[2][1])

    def test_the_accompaniment_is_the_song_without_one_curve_list(self):
        t = self.vc.accompaniment(self.song.tables, 1)
        self.assertEqual(t.order_words, self.song.tables.order_words)
        curve, whole = t.curve_lists(), self.song.tables.curve_lists()
        self.assertEqual(len(curve[1][0]), 0)
        self.assertEqual([curve[0][1], curve[2][1]], [whole[0][1], whole[2][1]])

    def test_the_voice_to_accompaniment_ratio_counts_power_inside_the_bands_only(self):
        from qvxsong import speech

        fs = speech.SAMPLE_RATE
        edges = speech.band_edges([0])
        rng = np.random.default_rng(7)
        n = fs // 2
        t = np.arange(n) / fs
        voice = rng.standard_normal(n)
        # The same noise 20 dB down, plus a loud tone above band 15.
        outside = 3 * np.sin(2 * np.pi * 18000 * t)
        total, per_band, mean = self.vc.band_ratio(
            voice, 0.1 * rng.standard_normal(n) + outside, edges
        )
        self.assertAlmostEqual(total, 20, delta=0.5)
        self.assertTrue(all(abs(r - 20) < 2 for r in per_band))
        self.assertAlmostEqual(mean, 15, delta=0.01)  # every band counts at most 15 dB
        # A tone in band 6 as loud as the voice there: that band is the nearest, the rest far off.
        f6 = np.sqrt(edges[6] * edges[7])
        band_power = np.mean(voice**2) * (edges[7] - edges[6]) / (fs / 2)
        tone = np.sqrt(2 * band_power) * np.sin(2 * np.pi * f6 * t)
        total, per_band, _ = self.vc.band_ratio(voice, 0.01 * rng.standard_normal(n) + tone, edges)
        self.assertEqual(int(np.argmin(per_band)), 6)
        self.assertAlmostEqual(per_band[6], 0, delta=1.5)
        self.assertGreater(min(r for b, r in enumerate(per_band) if b != 6), 35)
        # A silent accompaniment leaves the voice alone; a silent voice is lost.
        self.assertEqual(self.vc.band_ratio(voice, np.zeros(n), edges)[0], float("inf"))
        self.assertEqual(self.vc.band_ratio(np.zeros(n), voice, edges)[2], -15)

    def test_the_report_flags_phrases_under_the_ratio_or_lost_in_the_song(self):
        voice = voicesrc.parse_voice(SMALL_VOICE, "voice")
        schedule = [("hey", 0, 0, 1000), ("hey", 0, 5000, 6000), ("ho", 2, 2000, 3000)]
        band = [None] * 15 + [4.0]

        def play(exposed, song, ratio):
            return (0, [(exposed, 0.7), (song, 0.6)], [], (ratio, band, ratio - 1))

        # hey: 4 and 1 dB, 2.5 on the mean, under 3 dB; ho: 10 dB but ESTOI 0.1 in the song.
        scored = {0: play(0.5, 0.4, 4.0), 1: play(0.5, 0.4, 1.0), 2: play(0.4, 0.1, 10.0)}
        vocoders = {("hey", 0): ((0.6, 0.8), None), ("ho", 2): ((0.6, 0.8), None)}
        lines, means = self.vc.intelligibility_report(voice, schedule, scored, vocoders, 3.0)
        rows = {line.split(" | ")[0][2:]: line for line in lines if line.startswith("| h")}
        self.assertIn("| +2.5 | +1.5 | 15: +4.0 | ratio under 3 dB |", rows["hey"])
        self.assertIn("| +10.0 | +9.0 | 15: +4.0 | ESTOI under 0.15 |", rows["ho"])
        flagged = [line for line in lines if line.startswith("- flagged")]
        self.assertEqual(len(flagged), 1)
        self.assertIn("hey (0: +2.5 dB, 0.40), ho (2: +10.0 dB, 0.10)", flagged[0])
        lines, _ = self.vc.intelligibility_report(
            voice, schedule[2:], {0: play(0.4, 0.3, 10.0)}, vocoders, 3.0
        )
        self.assertTrue(any(line.startswith("- flagged: none") for line in lines))

    def test_a_play_is_cut_where_its_speech_is_found_and_scored_on_that_cut(self):
        from qvxsong import intelligibility, speech

        source = speech.speak("here we go")
        expected, shift = 3000, 700  # the song puts the speech at 3000; it sounds 700 samples later
        exposed = np.concatenate([np.zeros(expected + shift), source, np.zeros(6000)])
        noisy = intelligibility.at_snr(exposed, intelligibility.speech_shaped_noise(exposed), 0)
        i, found, scores, cuts, ratio = self.vc._score_job(
            (5, source, exposed, noisy, expected, 1.0)
        )
        self.assertEqual(i, 5)
        self.assertLessEqual(abs(found - shift), 441)
        self.assertEqual([len(c) for c in cuts], [len(source)] * 2)
        (exposed_estoi, exposed_stoi), (noisy_estoi, noisy_stoi) = scores
        self.assertGreater(min(exposed_estoi, exposed_stoi), 0.95)
        self.assertLess(noisy_estoi, exposed_estoi - 0.2)
        self.assertLess(noisy_stoi, exposed_stoi)


if __name__ == "__main__":
    unittest.main()
