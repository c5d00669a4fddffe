"""Objective intelligibility of degraded speech against its clean source (STOI and ESTOI), the
alignment of a render against its source, and the signals that calibrate them: an ideal noise
vocoder and speech-shaped noise.

Both measures compare short-time band envelopes. The signals are taken to 10 kHz and cut into
256-sample Hann frames at 50 % overlap (512-point FFT); the power of each frame in fifteen
one-third-octave bands from 150 Hz gives the envelopes. Frames of the clean signal more than
40 dB below its loudest are dropped from both. Envelopes are compared over segments of 30
frames (384 ms), one segment ending at every frame:

- STOI scales each band of the degraded segment to the clean one's norm, clips it at 15 dB
  below the clean envelope's signal-to-distortion, and averages the correlation of every band
  and segment.
- ESTOI normalises each band of a segment to zero mean and unit norm over time, then each
  frame's vector to zero mean and unit norm over the bands, and averages the inner products of
  the clean and degraded frames. It spreads the range that STOI squeezes (noise vocoders of few
  and many bands) and copes with modulated maskers such as music.

A stretch above 1 compares a degraded signal that plays the clean one that much faster, as the
song's phrases of a higher tempo do: the clean frames are taken that much further apart.
"""

import numpy as np
from scipy.signal import butter, hilbert, resample_poly, sosfiltfilt

RATE = 10000
FRAME = 256
HOP = FRAME // 2
FFT = 512
BANDS = 15
LOW_CENTRE = 150.0
SEGMENT = 30
SILENCE_DB = 40.0
CLIP_DB = -15.0
TINY = np.finfo(np.float64).eps

ENVELOPE_MS = 10.0  # the alignment's envelope: RMS over 10 ms, one value a millisecond


def _at_rate(x, fs):
    x = np.asarray(x, dtype=np.float64)
    if fs == RATE:
        return x
    from math import gcd

    g = gcd(int(fs), RATE)
    return resample_poly(x, RATE // g, int(fs) // g)


def _band_matrix():
    """Which FFT bins each one-third-octave band sums: band k is centred on 150 Hz x 2^(k/3)."""
    freqs = np.arange(FFT // 2 + 1) * RATE / FFT
    centres = LOW_CENTRE * 2.0 ** (np.arange(BANDS) / 3)
    low, high = centres * 2.0 ** (-1 / 6), centres * 2.0 ** (1 / 6)
    return ((freqs[None, :] >= low[:, None]) & (freqs[None, :] < high[:, None])).astype(np.float64)


_BANDS = _band_matrix()
_WINDOW = np.hanning(FRAME + 2)[1:-1]


def _frames(x, count, hop):
    """count windowed frames of x starting every hop samples (a fractional hop rounds each
    start)."""
    starts = np.round(np.arange(count) * hop).astype(np.int64)
    return x[starts[:, None] + np.arange(FRAME)[None, :]] * _WINDOW


def _frame_count(n, hop):
    return int(np.floor((n - FRAME) / hop)) + 1 if n >= FRAME else 0


def band_envelopes(clean, degraded, fs, stretch=1.0):
    """The clean and degraded band envelopes (bands x frames), the clean's silent frames dropped."""
    x, y = _at_rate(clean, fs), _at_rate(degraded, fs)
    count = min(_frame_count(len(x), HOP * stretch), _frame_count(len(y), HOP))
    if count < SEGMENT:
        raise ValueError(f"speech of {count} frames is shorter than one {SEGMENT}-frame segment")
    fx, fy = _frames(x, count, HOP * stretch), _frames(y, count, HOP)
    energy = 20 * np.log10(np.linalg.norm(fx, axis=1) + TINY)
    keep = energy > energy.max() - SILENCE_DB
    fx, fy = fx[keep], fy[keep]
    if len(fx) < SEGMENT:
        raise ValueError(
            f"speech of {len(fx)} sounding frames is shorter than one {SEGMENT}-frame segment"
        )
    ex = np.sqrt(_BANDS @ (np.abs(np.fft.rfft(fx, FFT, axis=1)) ** 2).T)
    ey = np.sqrt(_BANDS @ (np.abs(np.fft.rfft(fy, FFT, axis=1)) ** 2).T)
    return ex, ey


def _segments(e):
    """bands x segments x frames: the segment ending at every frame from the 30th on."""
    return np.lib.stride_tricks.sliding_window_view(e, SEGMENT, axis=1)


def stoi(clean, degraded, fs, stretch=1.0):
    ex, ey = band_envelopes(clean, degraded, fs, stretch)
    x, y = _segments(ex), _segments(ey)
    scale = np.linalg.norm(x, axis=2, keepdims=True) / (
        np.linalg.norm(y, axis=2, keepdims=True) + TINY
    )
    y = np.minimum(y * scale, x * (1 + 10 ** (-CLIP_DB / 20)))
    x = x - x.mean(axis=2, keepdims=True)
    y = y - y.mean(axis=2, keepdims=True)
    corr = (x * y).sum(axis=2) / (np.linalg.norm(x, axis=2) * np.linalg.norm(y, axis=2) + TINY)
    return float(corr.mean())


def _unit(v, axis):
    v = v - v.mean(axis=axis, keepdims=True)
    return v / (np.linalg.norm(v, axis=axis, keepdims=True) + TINY)


def estoi(clean, degraded, fs, stretch=1.0):
    ex, ey = band_envelopes(clean, degraded, fs, stretch)
    x = _unit(_unit(_segments(ex), 2), 0)
    y = _unit(_unit(_segments(ey), 2), 0)
    return float((x * y).sum(axis=0).mean())


# Alignment ---------------------------------------------------------------------


def envelope(x, fs, stretch=1.0):
    """Linear envelope: the RMS over 10 ms, one value a millisecond (of the degraded timing when
    stretched)."""
    x = np.asarray(x, dtype=np.float64)
    width = int(fs * ENVELOPE_MS / 1000)
    step = fs / 1000 * stretch
    power = np.concatenate([[0.0], np.cumsum(x * x)])
    count = int(np.floor((len(x) - width) / step)) + 1 if len(x) >= width else 0
    starts = np.minimum(np.round(np.arange(count) * step).astype(np.int64), len(x) - width)
    return np.sqrt((power[starts + width] - power[starts]) / width)


def align(source, render, fs, expected, window, stretch=1.0):
    """The sample of render where source begins: the best cross-correlation of their linear
    envelopes within window samples either side of expected (kept inside the render)."""
    src = envelope(source, fs, stretch)
    src = src - src.mean()
    ren = envelope(render, fs)
    per_ms = fs / 1000
    first = max(0, int(np.floor((expected - window) / per_ms)))
    last = min(len(ren) - len(src), int(np.ceil((expected + window) / per_ms)))
    if last < first:
        raise ValueError("the render is too short to hold the source around its expected place")
    best, where = -np.inf, first
    for lag in range(first, last + 1):
        part = ren[lag : lag + len(src)]
        score = np.dot(src, part - part.mean())
        if score > best:
            best, where = score, lag
    return int(round(where * per_ms))


def aligned_cut(source, render, fs, expected, window, stretch=1.0):
    """The part of render that plays source, found by align, zero-padded where the render ends."""
    start = align(source, render, fs, expected, window, stretch)
    length = int(np.ceil(len(source) / stretch))
    cut = np.asarray(render[start : start + length], dtype=np.float64)
    return np.concatenate([cut, np.zeros(length - len(cut))])


# Calibration signals --------------------------------------------------------------


def noise_vocoder(x, fs, edges, seed=1):
    """An ideal noise vocoder: each band between neighbouring edges (zero-phase 4th-order
    Butterworth) keeps its Hilbert envelope smoothed below 160 Hz, carried by noise of the same
    band at the band's own RMS."""
    x = np.asarray(x, dtype=np.float64)
    rng = np.random.default_rng(seed)
    smooth = butter(4, 160, btype="lowpass", fs=fs, output="sos")
    out = np.zeros_like(x)
    for lo, hi in zip(edges[:-1], edges[1:]):
        band = butter(4, [lo, min(hi, 0.49 * fs)], btype="bandpass", fs=fs, output="sos")
        part = sosfiltfilt(band, x)
        env = np.maximum(sosfiltfilt(smooth, np.abs(hilbert(part))), 0.0)
        carrier = sosfiltfilt(band, rng.standard_normal(len(x)))
        voiced = sosfiltfilt(band, env * carrier)
        rms = np.sqrt(np.mean(voiced**2))
        if rms > 0:
            out += voiced * (np.sqrt(np.mean(part**2)) / rms)
    return out


def log_edges(bands, low=100.0, high=8000.0):
    """Band edges spaced evenly in log frequency."""
    return np.geomspace(low, high, bands + 1)


def speech_shaped_noise(x, seed=1):
    """Noise of the same length and long-term spectrum as x (its spectrum with random phases)."""
    rng = np.random.default_rng(seed)
    spectrum = np.abs(np.fft.rfft(x)) * np.exp(2j * np.pi * rng.random(len(x) // 2 + 1))
    return np.fft.irfft(spectrum, len(x))


def at_snr(speech, noise, snr_db):
    """speech plus noise scaled so that their RMS ratio is snr_db."""
    gain = np.sqrt(np.mean(speech**2) / np.mean(noise**2)) * 10 ** (-snr_db / 20)
    return speech + gain * noise
