"""Loudness of a render: K-weighted, gated mean power in decibels (LUFS), as broadcast meters
measure it."""

import math

import numpy as np
from scipy.signal import lfilter


def _biquad_shelf(fs):
    gain_db, q, fc = 3.99984385397, 0.7071752369554193, 1681.9744509555319
    a = 10 ** (gain_db / 40)
    w0 = 2 * math.pi * fc / fs
    alpha = math.sin(w0) / (2 * q)
    c = math.cos(w0)
    b = [
        a * ((a + 1) + (a - 1) * c + 2 * math.sqrt(a) * alpha),
        -2 * a * ((a - 1) + (a + 1) * c),
        a * ((a + 1) + (a - 1) * c - 2 * math.sqrt(a) * alpha),
    ]
    d = [
        (a + 1) - (a - 1) * c + 2 * math.sqrt(a) * alpha,
        2 * ((a - 1) - (a + 1) * c),
        (a + 1) - (a - 1) * c - 2 * math.sqrt(a) * alpha,
    ]
    return [x / d[0] for x in b], [x / d[0] for x in d]


def _biquad_highpass(fs):
    q, fc = 0.5003270373238773, 38.13547087602444
    w0 = 2 * math.pi * fc / fs
    alpha = math.sin(w0) / (2 * q)
    a0 = 1 + alpha
    return [1 / a0, -2 / a0, 1 / a0], [1, -2 * math.cos(w0) / a0, (1 - alpha) / a0]


def k_weighted(x, fs=44100):
    b, a = _biquad_shelf(fs)
    y = lfilter(b, a, x, axis=0)
    b, a = _biquad_highpass(fs)
    return lfilter(b, a, y, axis=0)


def lufs(x, fs=44100):
    """Gated loudness of stereo samples in -1..1 (400 ms blocks, 75 % overlap, -70 and -10
    gates)."""
    y = k_weighted(x, fs)
    block, hop = int(0.4 * fs), int(0.1 * fs)
    if len(y) < block:
        return -math.inf
    sq = np.cumsum(np.concatenate([np.zeros((1, y.shape[1])), y * y]), axis=0)
    starts = np.arange(0, len(y) - block + 1, hop)
    z = ((sq[starts + block] - sq[starts]) / block).sum(axis=1)
    level = -0.691 + 10 * np.log10(z + 1e-30)
    z = z[level > -70]
    if len(z) == 0:
        return -math.inf
    gate = -0.691 + 10 * np.log10(z.mean()) - 10
    z = z[-0.691 + 10 * np.log10(z) > gate]
    return -0.691 + 10 * np.log10(z.mean())
