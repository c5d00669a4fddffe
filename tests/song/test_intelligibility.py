#!/usr/bin/python3
"""Tests of the intelligibility measures against what they must rank: the source itself, espeak-ng
speech under ever louder speech-shaped noise, noise vocoders of ever more bands, and the envelope
alignment finding a delayed copy."""

import os
import sys
import unittest

import numpy as np
from scipy.signal import butter, sosfiltfilt

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "song"))

from qvxsong import intelligibility as intel  # noqa: E402
from qvxsong import speech  # noqa: E402

FS = speech.SAMPLE_RATE
SENTENCES = [
    "the light is calling me through the storm",
    "can you feel the thunder in my heart tonight",
]


class Measures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        pause = np.zeros(FS // 10)
        cls.speech = np.concatenate([np.concatenate([speech.speak(s), pause]) for s in SENTENCES])
        cls.noise = intel.speech_shaped_noise(cls.speech)

    def test_the_source_against_itself_scores_one(self):
        self.assertAlmostEqual(intel.estoi(self.speech, self.speech, FS), 1.0, places=9)
        self.assertAlmostEqual(intel.stoi(self.speech, self.speech, FS), 1.0, places=9)

    def test_louder_speech_shaped_noise_scores_lower_step_by_step(self):
        scores = [
            (intel.estoi(self.speech, y, FS), intel.stoi(self.speech, y, FS))
            for y in (intel.at_snr(self.speech, self.noise, snr) for snr in (10, 0, -5, -10))
        ]
        for measure, values in zip(("ESTOI", "STOI"), zip(*scores)):
            with self.subTest(measure=measure, values=values):
                self.assertTrue(all(a > b + 0.03 for a, b in zip(values, values[1:])))
                self.assertLess(values[0], 1.0)
        # The noise is speech-shaped: at -10 dB little is left to ESTOI.
        self.assertLess(scores[-1][0], 0.25)

    def test_noise_vocoders_of_more_bands_score_higher(self):
        scores = [
            (intel.estoi(self.speech, y, FS), intel.stoi(self.speech, y, FS))
            for y in (
                intel.noise_vocoder(self.speech, FS, intel.log_edges(n)) for n in (2, 4, 8, 16)
            )
        ]
        for measure, values in zip(("ESTOI", "STOI"), zip(*scores)):
            with self.subTest(measure=measure, values=values):
                self.assertTrue(all(a < b for a, b in zip(values, values[1:])))
        # ESTOI spreads the band counts more widely than STOI does.
        estoi, stoi = zip(*scores)
        self.assertGreater(estoi[-1] - estoi[0], stoi[-1] - stoi[0])

    def test_a_delayed_copy_is_found_within_ten_milliseconds(self):
        vocoded = intel.noise_vocoder(self.speech, FS, intel.log_edges(8))
        window = FS // 10
        for name, copy in (
            ("noisy", intel.at_snr(self.speech, self.noise, 0)),
            ("vocoded", vocoded),
        ):
            for delay_ms, expected_ms in ((23, 0), (61, 40), (-30, 0)):
                lead = FS // 5
                delay = lead + delay_ms * FS // 1000
                render = np.concatenate([np.zeros(delay), copy, np.zeros(FS // 5)])
                found = intel.align(
                    self.speech, render, FS, lead + expected_ms * FS // 1000, window
                )
                with self.subTest(copy=name, delay_ms=delay_ms):
                    self.assertLessEqual(abs(found - delay), FS // 100)

    def test_a_faster_render_is_compared_on_its_own_timing(self):
        # Six noise bands, each with its own deep slow envelope; the fast one plays the envelopes
        # twice as fast on other noise. The stretch puts the clean frames twice as far apart, and
        # then the fast one scores as high as the same envelopes on other noise at the same speed.
        rng = np.random.default_rng(3)
        t = np.arange(4 * FS) / FS
        edges = intel.log_edges(6, 200, 4000)
        clean, same, fast = np.zeros(len(t)), np.zeros(len(t)), np.zeros(len(t) // 2)
        for k, (lo, hi) in enumerate(zip(edges[:-1], edges[1:])):
            rate, phase = 1.5 + k * 0.5, rng.random() * 6.3

            def env(u):
                return np.exp(
                    2 * np.sin(2 * np.pi * rate * u + phase) * np.sin(2 * np.pi * 0.7 * u + k)
                )

            band = butter(4, [lo, hi], btype="bandpass", fs=FS, output="sos")
            clean += sosfiltfilt(band, rng.standard_normal(len(t))) * env(t)
            same += sosfiltfilt(band, rng.standard_normal(len(t))) * env(t)
            fast += sosfiltfilt(band, rng.standard_normal(len(fast))) * env(2 * t[: len(fast)])
        reference = intel.estoi(clean, same, FS)
        self.assertGreater(reference, 0.6)
        self.assertAlmostEqual(intel.estoi(clean, fast, FS, stretch=2.0), reference, delta=0.05)
        self.assertLess(intel.estoi(clean, fast, FS), 0.2)

    def test_speech_shorter_than_a_segment_is_refused(self):
        with self.assertRaises(ValueError):
            intel.estoi(self.speech[: FS // 4], self.speech[: FS // 4], FS)


if __name__ == "__main__":
    unittest.main()
