"""Speaks phrases with espeak-ng and measures them in the bands of the bus resonators."""

import io
import subprocess
import wave

import numpy as np
from scipy.signal import resample_poly

SAMPLE_RATE = 44100
ROW_SAMPLES = 625
VOICE = "en-us+f5"
SPEED = 150
TRIM_DB = -50.0
WINDOW = 1024
SILENT_TAIL_ROWS = 2  # every phrase ends with this many rows of all lanes at 0

# Mode 0 angle (radians per sample) and mode-to-mode ratio of the three bus resonators.
RESONATORS = [(70 / 1024, 79 / 64), (42 / 1024, 81 / 64), (50 / 1024, 78 / 64)]


def mode_frequencies(k):
    """The sixteen mode frequencies of resonator k in Hz, stepped in 32-bit floats as the set-up
    does."""
    w = np.float32(RESONATORS[k][0])
    ratio = np.float32(RESONATORS[k][1])
    out = []
    for _ in range(16):
        out.append(float(w) * SAMPLE_RATE / (2 * np.pi))
        w = np.float32(w * ratio)
    return np.array(out)


def band_edges(resonators):
    """Band edges at the geometric midpoints of the modes; rows that several resonators play use
    the geometric mean of their modes. Band 0 starts at 100 Hz, band 15 ends half a step above its
    mode.
    """
    f = np.exp(np.mean([np.log(mode_frequencies(k)) for k in resonators], axis=0))
    mids = np.sqrt(f[:-1] * f[1:])
    top = f[-1] * np.sqrt(f[-1] / f[-2])
    return np.concatenate([[100.0], mids, [top]])


def speak(text, voice=None, speed=None, pitch=None):
    """The phrase as float samples at 44100 Hz, silence below -50 dB trimmed from both ends."""
    command = ["espeak-ng", "-v", voice or VOICE, "-s", str(speed or SPEED)]
    if pitch is not None:
        command += ["-p", str(pitch)]
    try:
        wav = subprocess.run(command + ["--stdout", text], check=True, capture_output=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise RuntimeError(f"espeak-ng failed on {text!r}: {e}") from None
    with wave.open(io.BytesIO(wav)) as w:
        rate = w.getframerate()
        x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    if rate != SAMPLE_RATE:
        from math import gcd

        g = gcd(SAMPLE_RATE, rate)
        x = resample_poly(x, SAMPLE_RATE // g, rate // g)
    peak = np.max(np.abs(x)) if len(x) else 0.0
    if peak == 0:
        return x
    loud = np.nonzero(np.abs(x) >= peak * 10 ** (TRIM_DB / 20))[0]
    return x[loud[0] : loud[-1] + 1]


def phrase_speech(phrase):
    """The speech a phrase sings: its words spoken, cut to its part when it has one."""
    x = speak(phrase.text, phrase.voice, phrase.speed, phrase.pitch)
    if phrase.part:
        a, b = phrase.part
        x = x[a * ROW_SAMPLES : (b + 1) * ROW_SAMPLES]
    return x


def speech_rows(phrase, samples):
    """Rows of the phrase the speech takes, and the rows there is room for from its onset."""
    need = -(-len(samples) // (ROW_SAMPLES * phrase.tempo))
    return int(need), phrase.last - SILENT_TAIL_ROWS - phrase.onset + 1


def band_power(samples, rows, edges, tempo=1.0):
    """Band power per row: a Hann window of 1024 samples centred where each row's ramp ends.

    Row j (0-based from the phrase onset) ends (j + 1) * 625 samples after the speech starts;
    a tempo above 1 takes the rows further apart in the speech, which speaks it faster."""
    hop = ROW_SAMPLES * tempo
    padded = np.concatenate(
        [np.zeros(WINDOW), samples, np.zeros(WINDOW + int(rows * hop) + WINDOW)]
    )
    window = np.hanning(WINDOW)
    freqs = np.fft.rfftfreq(WINDOW, 1 / SAMPLE_RATE)
    which = np.searchsorted(edges, freqs, side="right") - 1
    out = np.zeros((rows, 16))
    for j in range(rows):
        centre = WINDOW + int(round((j + 1) * hop))
        frame = padded[centre - WINDOW // 2 : centre + WINDOW // 2] * window
        spectrum = np.abs(np.fft.rfft(frame)) ** 2
        for b in range(16):
            out[j, b] = spectrum[which == b].sum()
    return out
