"""Turns band levels into curve levels and fits each lane with piecewise-linear segments."""

import numpy as np

ROWS = 3409
LEVELS = 8
MAX_LENGTH = 88

# The engine's fixed curve bases and steps (semitones): a level L of lane i plays the value
# 2^((L * step + base) / 12) - 2^(base / 12), divided by 4000.
CURVE_BASES = [
    69.6721649,
    82.4938049,
    69.9298019,
    61.5534401,
    61.1642914,
    55.1392899,
    62.1001282,
    61.1030045,
    57.3829308,
    53.1815758,
    60.6329994,
    63.3471146,
    63.2378922,
    70.9487076,
    75.4016495,
    78.6438675,
]
CURVE_STEPS = [
    10.5021639,
    10.5021648,
    10.5021648,
    10.5021639,
    10.5021639,
    10.5021639,
    10.5021648,
    10.5021639,
    10.5021639,
    10.5021648,
    10.5021629,
    10.5021629,
    10.5021639,
    10.5021629,
    10.5021639,
    10.5021639,
]


def level_value(level, lane):
    b, s = CURVE_BASES[lane], CURVE_STEPS[lane]
    return (2.0 ** ((np.asarray(level) * s + b) / 12) - 2.0 ** (b / 12)) / 4000


def value_level(value, lane):
    """The fractional level whose value is the given gain (0 for gains at or below 0)."""
    b, s = CURVE_BASES[lane], CURVE_STEPS[lane]
    v = np.maximum(np.asarray(value, dtype=np.float64), 0.0)
    return (12 * np.log2(v * 4000 + 2.0 ** (b / 12)) - b) / s


def weakest_lane():
    return int(np.argmin([level_value(7, i) for i in range(16)]))


def _prefix(y):
    idx = np.arange(len(y), dtype=np.float64)
    return (
        np.concatenate([[0.0], np.cumsum(y)]),
        np.concatenate([[0.0], np.cumsum(idx * y)]),
        np.concatenate([[0.0], np.cumsum(y * y)]),
    )


def fit_lane(target, zero_rows, floor_rows, cost, start):
    """Least-squares fit with knots on integer levels 0..7 and a fixed cost per segment.

    target[r] is the wanted (fractional) level of row r for r = 1..len(target) - 1 (index 0 unused).
    zero_rows[r]: row r must play exactly 0; floor_rows[r]: row r must play level 1 or more.
    start: (row, level, segments) of the knot the fit starts from (row 1 level 0 after the
    first one-row segment, or the end of fixed segments). Returns the (length, target) list
    of the segments after the start knot.
    """
    y = np.asarray(target, dtype=np.float64)
    rows = len(y) - 1
    p0, p1, p2 = _prefix(y)
    zc = np.concatenate([[0], np.cumsum(zero_rows.astype(np.int64))])
    fc = np.concatenate([[0], np.cumsum(floor_rows.astype(np.int64))])
    lv = np.arange(LEVELS, dtype=np.float64)
    a = lv[None, :, None]
    b = lv[None, None, :]
    r0, l0, _ = start
    inf = np.inf
    best = np.full((rows + 1, LEVELS), inf)
    best[r0, l0] = 0.0
    back_n = np.zeros((rows + 1, LEVELS), dtype=np.int32)
    back_a = np.zeros((rows + 1, LEVELS), dtype=np.int32)
    level_ok_zero = lv == 0
    level_ok_floor = lv >= 1
    for r in range(r0 + 1, rows + 1):
        nmax = min(MAX_LENGTH, r - r0)
        n = np.arange(1, nmax + 1, dtype=np.float64)
        s = r - np.arange(1, nmax + 1)
        # Sums over rows s+1 .. r (target index i is the row number).
        sy = p0[r + 1] - p0[s + 1]
        siy = p1[r + 1] - p1[s + 1]
        syy = p2[r + 1] - p2[s + 1]
        sjy = siy - s * sy
        nn = n[:, None, None]
        c = (b - a) / nn
        sse = (
            syy[:, None, None]
            - 2 * (a * sy[:, None, None] + c * sjy[:, None, None])
            + nn * a * a
            + a * c * nn * (nn + 1)
            + c * c * nn * (nn + 1) * (2 * nn + 1) / 6
        )
        total = best[s][:, :, None] + sse + cost
        # A segment that passes over a row that must be silent is flat at 0; one that passes
        # over a row that must keep the gate open stays at level 1 or more.
        inner_zero = (zc[r] - zc[s + 1]) > 0
        inner_floor = (fc[r] - fc[s + 1]) > 0
        bad = np.zeros(total.shape, dtype=bool)
        if inner_zero.any():
            flat0 = level_ok_zero[:, None] & level_ok_zero[None, :]
            bad |= inner_zero[:, None, None] & ~flat0[None]
        if inner_floor.any():
            above = level_ok_floor[:, None] & level_ok_floor[None, :]
            bad |= inner_floor[:, None, None] & ~above[None]
        if zero_rows[r]:
            bad |= ~level_ok_zero[None, None, :]
        if floor_rows[r]:
            bad |= ~level_ok_floor[None, None, :]
        total[bad] = inf
        flat = total.reshape(nmax * LEVELS, LEVELS)
        k = np.argmin(flat, axis=0)
        best[r] = flat[k, np.arange(LEVELS)]
        back_n[r] = k // LEVELS + 1
        back_a[r] = k % LEVELS
    segs = []
    r, lvl = rows, int(np.argmin(best[rows]))
    if not np.isfinite(best[rows, lvl]):
        raise RuntimeError("no fit meets the silent and gate rows")
    while r > r0:
        n, prev = int(back_n[r, lvl]), int(back_a[r, lvl])
        segs.append((n, lvl))
        r, lvl = r - n, prev
    segs.reverse()
    return segs


def curve_levels(segs):
    """The level of every row (index 0 unused) that a segment list plays, in the level domain."""
    out = np.zeros(sum(n for n, _ in segs) + 1)
    row, v = 0, 0.0
    for n, t in segs:
        for j in range(1, n + 1):
            out[row + j] = v + (t - v) * j / n
        row += n
        v = float(t)
    return out


def fit_exact(target, zero_rows, floor_rows, pin, count):
    """Fits a lane with exactly `count` segments (the pinned ones included).

    The cost per segment is bisected until the fit uses at most `count` segments; flat
    segments are then split, which leaves the curve as it was, until the count is exact."""
    start_row = sum(n for n, _ in pin)
    start = (start_row, pin[-1][1], len(pin))
    lo, hi = 1e-4, 1e3
    best = None
    for _ in range(40):
        mid = np.sqrt(lo * hi)
        segs = fit_lane(target, zero_rows, floor_rows, mid, start)
        total = len(pin) + len(segs)
        if total > count:
            lo = mid
        else:
            hi = mid
            best = segs
            if total == count:
                break
        if hi / lo < 1.0005:
            break
    if best is None:
        raise RuntimeError(f"even the coarsest fit needs more than {count} segments")
    segs = list(pin) + best
    while len(segs) < count:
        i = _longest_flat(segs)
        if i is None:
            raise RuntimeError("no flat segment left to split")
        n, t = segs[i]
        segs[i : i + 1] = [(n - n // 2, t), (n // 2, t)]
    return segs


def _longest_flat(segs):
    best, where, prev = 1, None, None
    for i, (n, t) in enumerate(segs):
        if i > 0 and prev == t and n > best:
            best, where = n, i
        prev = t
    return where


def stretch_flat_run(lanes):
    """Makes sure some segment is MAX_LENGTH rows long by redistributing a run of flat segments
    of one level (the curve stays the same). Returns the lane changed or None."""
    if any(n == MAX_LENGTH for segs in lanes for n, _ in segs[1:]):
        return None
    for li, segs in enumerate(lanes):
        i = 1
        while i < len(segs):
            j = i
            while j < len(segs) and segs[j][1] == segs[i - 1][1]:
                j += 1
            run = segs[i:j]
            total = sum(n for n, _ in run)
            if len(run) >= 2 and total >= MAX_LENGTH + len(run) - 1:
                rest = total - MAX_LENGTH
                k = len(run) - 1
                parts = [rest // k + (1 if q < rest % k else 0) for q in range(k)]
                if all(1 <= p <= MAX_LENGTH for p in parts):
                    t = segs[i - 1][1]
                    segs[i:j] = [(MAX_LENGTH, t)] + [(p, t) for p in parts]
                    return li
            i = max(j, i + 1)
    return None
