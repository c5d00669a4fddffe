#!/usr/bin/python3
# A second, plain model of the whole sound path (voices, resonators, chorus,
# echo, reverb, output) in numpy single precision, written from the defined
# arithmetic rather than from the C++ code (only the tables, in
# reference_tables.py, are the engine's); it renders the scene of
# dsp-reference-scene and compares every frame bit for bit.
#
# Usage: reference_model.py SCENE_EXECUTABLE [--frames N] [--kernel NAME]
# Flush-to-zero is not modelled: the scene never comes near denormal values
# where they would change a result.
import argparse
import math
import subprocess
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

import numpy as np

# The engine's tables, as make golden last wrote them from the engine.
from reference_tables import (
    COMB_LENGTHS,
    PARAMETER_EXPONENTS,
    PROGRAM_MANTISSAS,
    RESONATOR_EXPONENTS,
    RESONATOR_SETS,
)

f32 = np.float32

getcontext().prec = 60
LN2 = sum(Decimal(1) / (Decimal(k) * (Decimal(2) ** k)) for k in range(1, 400))


def nearest_float(value):
    """The 32-bit float nearest to an exact value (Decimal or Fraction)."""
    exact = Fraction(value)
    x = f32(float(exact))
    candidates = [np.nextafter(x, f32(-np.inf)), x, np.nextafter(x, f32(np.inf))]
    return f32(min(candidates, key=lambda c: abs(Fraction(float(c)) - exact)))


SERIES = []
_factorial = 1
for _k in range(1, 17):
    _factorial *= _k
    SERIES.append(nearest_float((LN2 / 12) ** _k / Decimal(_factorial)))


def pow2(x):
    """2^x, exact, then rounded to the nearest float."""
    exact = Fraction(float(x))
    n = round(exact)
    rest = exact - n
    value = (Decimal(rest.numerator) / Decimal(rest.denominator) * LN2).exp() * (Decimal(2) ** n)
    return nearest_float(value)


def decode(mantissas, exponents):
    return [f32(math.ldexp(m, e)) for m, e in zip(mantissas, exponents)]


PROGRAMS = [decode(m, PARAMETER_EXPONENTS) for m in PROGRAM_MANTISSAS]


# minps / maxps: the first operand only where the comparison holds.
def vmin(a, b):
    return np.where(a < b, a, b).astype(f32)


def vmax(a, b):
    return np.where(a > b, a, b).astype(f32)


def semitone_ratio(x):
    total = np.ones_like(x)
    p = x.copy()
    for c in SERIES:
        total = total + c * p
        p = p * x
    return total


def binomial_power(a, b):
    one = f32(1)
    b1 = b - one
    b2 = b1 - one
    b3 = b2 - one
    t1 = b * a
    t2 = (b1 * a) * t1
    t3 = (b2 * a) * t2
    t4 = (b3 * a) * t3
    return ((t1 + t2 * f32(0.5)) + (t3 * f32(0.16666667) + t4 * f32(0.041666668))) + one


def sin_cos(x):
    x2 = x * x
    x3 = x2 * x
    x4 = x2 * x2
    x5 = x2 * x3
    x6 = x3 * x3
    x7 = x3 * x4
    sine = (x + x3 * f32(-0.16666667)) + (x5 * f32(0.008333334) + x7 * f32(-0.00019841270))
    cosine = (x2 * f32(-0.5) + f32(1)) + (x4 * f32(0.041666668) + x6 * f32(-0.0013888889))
    return sine, cosine


def zeros(shape):
    return np.zeros(shape, dtype=f32)


class Oscillator:
    def __init__(self, shape):
        self.increment, self.wrap, self.rising, self.falling, self.phase, self.output = (
            zeros(shape) for _ in range(6)
        )

    def step(self):
        p = self.phase
        out = (vmax(p, f32(0)) * self.rising + vmin(p, f32(0)) * self.falling) - f32(0.5)
        p = p + self.increment
        p = np.where(p > self.wrap, p - f32(1), p).astype(f32)
        self.phase, self.output = p, out
        return out

    def set_shape(self, index, shape):
        t = f32(shape + f32(0.5))
        self.wrap[index] = t
        self.rising[index] = f32(1) / t
        self.falling[index] = f32(1) / (t - f32(1))


class Envelope:
    def __init__(self, shape):
        self.attack, self.decay, self.sustain, self.level = (zeros(shape) for _ in range(4))
        self.decaying = np.zeros(shape, dtype=bool)

    def step(self):
        up = np.where(~self.decaying, self.attack, f32(0)).astype(f32)
        down = np.where(self.decaying & (self.sustain < self.level), self.decay, f32(0)).astype(f32)
        new = (self.level + up) + down
        self.decaying = self.decaying | (f32(1) < new)
        self.level = vmin(vmax(new, f32(0)), f32(1))
        return self.level


class Filter:
    def __init__(self, shape):
        self.s, self.c, self.real1, self.imag1, self.deviation, self.real2, self.imag2 = (
            zeros(shape) for _ in range(7)
        )

    def step(self, x):
        d = self.real1 - x
        self.deviation = d
        a = x + (d * self.c + self.imag1 * self.s)
        b = self.imag1 * self.c - d * self.s
        self.real1 = vmin(a, f32(1024))
        self.imag1 = vmin(b, f32(1024))
        d2 = self.real2 - self.real1
        a2 = self.real1 + (d2 * self.c + self.imag2 * self.s)
        b2 = self.imag2 * self.c - d2 * self.s
        self.real2 = vmin(a2, f32(1024))
        self.imag2 = vmin(b2, f32(1024))
        return self.real2, self.imag2


class DelayLine:
    def __init__(self, frames):
        self.frames = zeros((frames, 4))
        self.mask = frames * 16 - 1
        self.write_offset = 0

    def read(self, delays):
        out = zeros(4)
        for j in range(4):
            whole = int(delays[j])
            f = f32(delays[j] - f32(whole))
            g = f32(f32(1) - f)
            o0 = ((self.write_offset + 16 * whole) & 0xFFFFFFFF) & self.mask
            o1 = ((self.write_offset + 16 * whole + 16) & 0xFFFFFFFF) & self.mask
            out[j] = f32(f * self.frames[o1 // 16][j]) + f32(g * self.frames[o0 // 16][j])
        return out

    def write(self, frame):
        self.frames[self.write_offset // 16] = frame
        self.write_offset = (self.write_offset - 16) & self.mask


class Voices:
    """Five channels of four lanes as (5, 4) arrays."""

    def __init__(self):
        s = (5, 4)
        self.program = [[None] * 4 for _ in range(5)]
        self.note, self.velocity = zeros(s), zeros(s)
        self.osc = [Oscillator(s) for _ in range(3)]
        self.osc_level = [zeros(s) for _ in range(3)]
        self.osc_ratio = [zeros(s) for _ in range(3)]
        self.env = [Envelope(s) for _ in range(3)]
        self.filters = [Filter(s) for _ in range(2)]
        # cutoff, damping, key tracking, envelope depth, LFO depth, deviation, low, band gains
        self.filter_params = [[zeros(s) for _ in range(8)] for _ in range(2)]
        self.filter_output = [zeros(s), zeros(s)]
        self.glide_state, self.glide_coefficient = zeros(s), zeros(s)
        self.lfo = Oscillator(s)
        self.fade = Envelope(s)
        self.live = [zeros(s) for _ in range(11)]
        self.noise_state = 1

    def program_change(self, c, lane, number):
        if number >= 12:
            number = 0
        p = PROGRAMS[number]
        self.program[c][lane] = p
        for i in range(3):
            b = 11 + 3 * i
            self.osc_level[i][c, lane] = p[b]
            self.osc_ratio[i][c, lane] = pow2(p[b + 1])
            self.osc[i].set_shape((c, lane), p[b + 2])
        for i in range(2):
            for j in range(8):
                self.filter_params[i][j][c, lane] = p[32 + 8 * i + j]
        self.lfo.increment[c, lane] = p[48]
        self.lfo.set_shape((c, lane), p[50])
        self.lfo.phase[c, lane] = 0
        for k in range(11):
            self.live[k][c, lane] = p[k]

    def note_on(self, c, lane, note, velocity):
        p = self.program[c][lane]
        self.note[c, lane] = f32(note - 69)
        self.velocity[c, lane] = f32(f32(velocity) * f32(0.007874016))
        if p[49] == 0:
            self.fade.level[c, lane] = 1
            self.fade.decaying[c, lane] = True
        else:
            self.fade.decaying[c, lane] = False
        self.fade.attack[c, lane] = pow2(p[49])
        self.fade.sustain[c, lane] = 1
        for i in range(3):
            b = 20 + 4 * i
            self.env[i].attack[c, lane] = pow2(p[b])
            self.env[i].decay[c, lane] = -pow2(p[b + 1])
            self.env[i].sustain[c, lane] = p[b + 2]
            self.env[i].decaying[c, lane] = False

    def note_off(self, c, lane):
        p = self.program[c][lane]
        if p[49] != 0:
            self.fade.attack[c, lane] = -pow2(p[49])
            self.fade.decaying[c, lane] = False
        for i in range(3):
            self.env[i].attack[c, lane] = -pow2(p[20 + 4 * i + 3])
            self.env[i].decaying[c, lane] = False

    def set_parameter(self, c, lane, index, value):
        if index < 11:
            self.live[index][c, lane] = f32(math.ldexp(value, PARAMETER_EXPONENTS[index]))

    def next_noise(self):
        s = self.noise_state
        for _ in range(8):
            s = (s >> 1) + (((s ^ (s >> 3)) & 1) << 30)
        self.noise_state = s
        return f32(s * 2.0**-31 - 0.5)

    def render(self, noise):
        """The channel stage; gives the sends as five (right, left) pairs of 4 lanes."""
        v = self.lfo.step()
        lfo = self.fade.step() * v
        self.lfo.output = lfo
        env = [e.step() for e in self.env]
        live = self.live
        self.glide_coefficient = live[9] * live[9]
        self.glide_state = (
            self.note - self.glide_state
        ) * self.glide_coefficient + self.glide_state
        glided = self.glide_state
        pitch = ((env[2] * live[7] + lfo * live[8]) + live[6]) + glided
        base = f32(0.009977324) * semitone_ratio(pitch)
        source = zeros((5, 4))
        for i in range(3):
            self.osc[i].increment = base * self.osc_ratio[i]
            source = self.osc[i].step() * self.osc_level[i] + source
        source = noise * live[10] + source
        for i in range(2):
            (
                cutoff,
                damping,
                key,
                depth,
                lfo_depth,
                deviation_gain,
                low_gain,
                band_gain,
            ) = self.filter_params[i]
            u = ((glided * key + env[2] * depth) + lfo * lfo_depth) + cutoff
            w = f32(0.06268938) * semitone_ratio(u)
            r = binomial_power(damping, w)
            sine, cosine = sin_cos(w)
            flt = self.filters[i]
            flt.s, flt.c = sine * r, cosine * r
            low, band = flt.step(source)
            self.filter_output[i] = (
                low * low_gain + band * band_gain
            ) + flt.deviation * deviation_gain
        amplitude = (
            self.filter_output[0] * env[0] + self.filter_output[1] * env[1]
        ) * self.velocity
        right = (f32(1) - live[0]) * amplitude
        left = (f32(1) + live[0]) * amplitude
        sends = []
        for k in range(5):
            r, left_sum = zeros(4), zeros(4)
            for c in range(5):
                r = right[c] * live[1 + k][c] + r
                left_sum = left[c] * live[1 + k][c] + left_sum
            sends.append((r, left_sum))
        return sends


class Resonator:
    def __init__(self, mantissas):
        p = decode(mantissas, RESONATOR_EXPONENTS)
        w = [p[0]]
        for _ in range(15):
            w.append(f32(w[-1] * p[1]))
        w = np.array(w, dtype=f32)
        self.low_mix = np.array([p[6]] + [0] * 15, dtype=f32)
        self.band_mix = np.array([0] + p[7:22], dtype=f32)
        damping = np.array([p[2]] + [p[3]] * 15, dtype=f32)
        exciter_radius = binomial_power(damping, w)
        noise_radius = binomial_power(np.full(16, p[4], dtype=f32), w)
        sine, cosine = sin_cos(w)
        self.exciter, self.noise = Filter(16), Filter(16)
        self.exciter.s, self.exciter.c = exciter_radius * sine, exciter_radius * cosine
        self.noise.s, self.noise.c = noise_radius * sine, noise_radius * cosine
        self.follower_coefficient = np.full(16, p[5], dtype=f32)
        self.power, self.gain, self.slope = zeros(16), zeros(16), zeros(16)


class Synth:
    def __init__(self):
        self.voices = Voices()
        self.resonators = [Resonator(m) for m in RESONATOR_SETS]
        self.gate_level, self.gate_step = zeros(4), zeros(4)
        self.chorus, self.echo = DelayLine(8192), DelayLine(32768)
        self.chorus_lfo = Filter(4)
        self.chorus_lfo.s[0], self.chorus_lfo.c[0], self.chorus_lfo.real1[0] = (
            f32(0.000166696),
            1,
            1024,
        )
        self.echo_filter = Filter(4)
        self.echo_filter.s[:] = f32(0.037204351)
        self.echo_filter.c[:] = f32(0.0054722978)
        self.combs = []
        for k in range(6):
            feedback, delays = [], []
            for j in range(4):
                length = COMB_LENGTHS[4 * k + j]
                product, factor = 1.0, float(f32(0.99999))
                for _ in range(length):
                    product *= factor
                feedback.append(f32(product))
                delays.append(f32(60 * length))
            self.combs.append(
                {
                    "feedback": np.array(feedback, dtype=f32),
                    "delays": np.array(delays, dtype=f32),
                    "line": DelayLine(4096),
                    "low": zeros(4),
                    "high": zeros(4),
                }
            )

    def resonate(self, noise, sends):
        v = self.voices
        self.gate_level = vmax(vmin(self.gate_level + self.gate_step, f32(1)), f32(0))
        excitation = (v.filters[0].real2[0] * v.velocity[0]) * self.gate_level
        pan = v.live[0][0].copy()
        levels = [v.live[1 + j][0].copy() for j in range(5)]
        for k, res in enumerate(self.resonators):
            low, band = res.exciter.step(np.full(16, excitation[k], dtype=f32))
            mixed = low * res.low_mix + band * res.band_mix
            _, noise_band = res.noise.step(np.full(16, noise, dtype=f32))
            s = noise_band + mixed
            res.power = (s * s - res.power) * res.follower_coefficient + res.power
            root = np.sqrt(res.power).astype(f32)
            res.gain = res.gain + res.slope
            out = (res.gain / root) * s
            pr, pl = (f32(1) - pan[k]) * out, (f32(1) + pan[k]) * out
            for j in range(5):
                r, left = sends[j]
                for g in range(4):
                    r = pr[4 * g : 4 * g + 4] * levels[j][k] + r
                    left = pl[4 * g : 4 * g + 4] * levels[j][k] + left
                sends[j] = (r, left)

    def render_sample(self):
        noise = self.voices.next_noise()
        sends = self.voices.render(noise)
        self.resonate(noise, sends)
        folded = []
        for x, y in sends:
            r = f32(f32(x[0] + x[2]) + f32(x[1] + x[3]))
            left = f32(f32(y[0] + y[2]) + f32(y[1] + y[3]))
            folded.append(np.array([r, left, r, left], dtype=f32))
        s0, s1, s2, s3, s4 = folded
        self.chorus_lfo.step(zeros(4))
        m = f32(self.chorus_lfo.real1[0] * f32(f32(0.05) / f32(1024)))
        up, down = f32(f32(1) + m) * f32(882), f32(f32(1) - m) * f32(882)
        c = self.chorus.read(np.array([up, down, up, down], dtype=f32))
        s0 = s0 + np.array([c[0], c[1], c[0], c[1]], dtype=f32)
        s3 = s3 + np.array([c[2], c[3], c[2], c[3]], dtype=f32)
        self.chorus.write(np.array([s1[0], s1[1], s4[0], s4[1]], dtype=f32))
        echo_in = self.echo.read(np.full(4, 20000, dtype=f32))
        e, _ = self.echo_filter.step(echo_in * f32(0.4))
        s0 = e + s0
        s2 = f32(0.02) * e + s2
        w = e + s3
        self.echo.write(np.array([w[1], w[0], w[3], w[2]], dtype=f32))
        total = zeros(4)
        reverb_in = np.array([s2[0], s2[1], s2[0], s2[1]], dtype=f32)
        for comb in self.combs:
            y = comb["line"].read(comb["delays"]) * comb["feedback"]
            comb["low"] = (y - comb["low"]) * f32(0.044) + comb["low"]
            high_passed = y - comb["low"]
            comb["high"] = (high_passed - comb["high"]) * f32(0.8) + comb["high"]
            o = comb["high"]
            total = total + o
            comb["line"].write(o + reverb_in)
        right = f32(f32(total[0] + total[2]) + s0[0])
        left = f32(f32(total[1] + total[3]) + s0[1])
        return (to_pcm(right) << 16) | to_pcm(left)


def to_pcm(value):
    scaled = f32(value * f32(4000))
    limited = scaled if scaled < f32(32767) else f32(32767)
    limited = limited if limited > f32(-32768) else f32(-32768)
    return int(np.rint(limited)) & 0xFFFF


def run_scene(synth, frames):
    """The scene of dsp-reference-scene, event for event."""
    v = synth.voices
    for c, l, program, note, velocity in [
        (0, 0, 0, 45, 100),
        (0, 1, 1, 57, 100),
        (1, 0, 2, 60, 100),
        (2, 3, 7, 48, 110),
        (4, 1, 4, 64, 120),
        (3, 2, 10, 72, 127),
    ]:
        v.program_change(c, l, program)
        v.note_on(c, l, note, velocity)
    for g in range(4):
        synth.resonators[0].gain[4 * g : 4 * g + 4] = np.array([0.3, 0.1, 0.2, 0.05], dtype=f32)
        synth.resonators[1].slope[4 * g : 4 * g + 4] = f32(2e-6)
    synth.gate_step[:] = np.array([4e-05, 4e-05, -0.0011, 0], dtype=f32)
    for n in range(frames):
        if n == 1500:
            v.note_off(1, 0)
            v.set_parameter(0, 0, 4, 60)
            v.set_parameter(3, 2, 0, -90)
        if n == 2200:
            v.program_change(2, 3, 9)
            v.note_on(2, 3, 52, 80)
        yield synth.render_sample()


def main():
    parser = argparse.ArgumentParser(description="Compare the engine's frames with a plain model.")
    parser.add_argument("scene", help="path of dsp-reference-scene")
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--kernel", default="")
    args = parser.parse_args()
    if args.frames <= 0:
        print("reference_model: --frames must be positive", file=sys.stderr)
        return 2
    command = [args.scene, str(args.frames)] + ([args.kernel] if args.kernel else [])
    engine = np.frombuffer(
        subprocess.run(command, check=True, capture_output=True).stdout, dtype="<u4"
    )
    if len(engine) != args.frames:
        print(
            f"reference_model: the scene gave {len(engine)} frames, not {args.frames}",
            file=sys.stderr,
        )
        return 1
    with np.errstate(all="ignore"):
        for n, frame in enumerate(run_scene(Synth(), args.frames)):
            if frame != engine[n]:
                print(
                    f"reference_model: frame {n} differs: "
                    f"model {frame:08x}, engine {engine[n]:08x}",
                    file=sys.stderr,
                )
                return 1
    print(f"reference_model: {args.frames} frames identical")
    return 0


if __name__ == "__main__":
    sys.exit(main())
