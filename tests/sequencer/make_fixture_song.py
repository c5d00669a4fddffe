#!/usr/bin/python3
"""Writes the feature-tour song file that the golden render test plays.

A short song (about 4.5 s, ending in the middle of its 40th buffer) that
touches much of what a song can do: all twelve programs and the out-of-range
program numbers, notes with and without velocity bytes, one- and two-byte
waits, unknown event codes, set-parameter events (pan, send levels, pitch
offset, an ignored index), patterns that take no time, a note never released,
events on buffer boundaries and in the middle of buffers, and three curve
tracks whose gates open and close, on a curve stream of ramps between levels
0 and 4 (level 7 once: higher levels ring the resonators into the limits).

Usage: make_fixture_song.py [OUT.qvxs]   (default: tests/fixtures/feature-tour.qvxs)
"""
import os
import struct
import sys

CURVE_ROWS = 3409


def pattern(transpose, velocity_base, has_velocity, records, spare=0):
    """records: (wait, code, *args) tuples; returns the pattern's bytes."""
    out = bytearray([transpose, spare, velocity_base, 1 if has_velocity else 0])
    for wait, *event in records:
        if wait < 0x80:
            out.append(wait)
        else:
            out += bytes([0x80 | (wait >> 8), wait & 0xFF])
        out += bytes(event)
    return bytes(out + b"\xff\xff")


NOTE_ON, NOTE_OFF, SET_PARAMETER, PROGRAM = 0, 1, 2, 3


def program(number, *extra):
    """A pattern that takes no time: a program change, then the given records."""
    return pattern(0x7F, 0x40, False, [(0, PROGRAM, number)] + list(extra))


def build_pool():
    named = {}
    pool = bytearray(b"\xff\xff")

    def add(name, data):
        named[name] = len(pool)
        pool.extend(data)

    for p in range(12):
        add("program %d" % p, program(p))
    add("program 12", program(12))
    add("program 255", program(255))
    # Pan, send level 4 and the pitch offset (F4 = -12), and an index (F4 =
    # 244) that names no parameter, all in the sample of the program change.
    add(
        "program 5 tweaked",
        program(
            5,
            (0, SET_PARAMETER, 0, 50),
            (0, SET_PARAMETER, 5, 50),
            (0, SET_PARAMETER, 6, 0xF4),
            (0, SET_PARAMETER, 0xF4, 1),
        ),
    )
    # A melody of short notes; the waits put events on and off buffer edges
    # (a buffer is 4 ticks).
    add(
        "melody",
        pattern(
            60,
            12,
            False,
            [
                (3, NOTE_ON, 0),
                (1, NOTE_OFF),
                (2, NOTE_ON, 7),
                (2, NOTE_ON, 12),
                (5, NOTE_OFF),
                (3, NOTE_ON, 10),
                (4, NOTE_ON, 3),
                (4, NOTE_OFF),
            ],
        ),
    )
    # Velocity bytes on top of the base; note bytes on top of the transpose.
    add(
        "accents",
        pattern(
            48,
            2,
            True,
            [
                (2, NOTE_ON, 0, 20),
                (2, NOTE_ON, 4, 4),
                (2, NOTE_ON, 7, 12),
                (2, NOTE_OFF),
                (4, NOTE_ON, 12, 24),
                (4, NOTE_OFF),
            ],
            spare=6,
        ),
    )
    add(
        "bass",
        pattern(
            36,
            10,
            False,
            [(16, NOTE_ON, 0), (8, NOTE_OFF), (8, NOTE_ON, 5), (0, NOTE_ON, 7), (8, NOTE_OFF)],
        ),
    )
    # Unknown event codes take only their code byte, and their waits count.
    add(
        "unknown codes",
        pattern(
            55,
            8,
            False,
            [
                (2, NOTE_ON, 0),
                (1, 4),
                (1, 0x7F),
                (3, 0xFF),
                (1, NOTE_OFF),
                (0, 9),
                (8, NOTE_ON, 5),
                (4, NOTE_OFF),
            ],
        ),
    )
    # A note that is started and never released.
    add("drone", pattern(26, 6, False, [(0, NOTE_ON, 12)]))
    add("rest 128", pattern(0x7F, 0x40, False, [(128, NOTE_OFF)]))
    add("rest 20", pattern(0x7F, 0x40, False, [(20, NOTE_OFF)]))
    add("chord", pattern(57, 10, False, [(6, NOTE_ON, 0), (6, NOTE_ON, 5), (12, NOTE_OFF)]))
    # Programs 8 and 11 ring loudly, and run away above their low register.
    add(
        "low accents",
        pattern(
            24,
            1,
            True,
            [
                (2, NOTE_ON, 0, 3),
                (2, NOTE_ON, 4, 1),
                (2, NOTE_ON, 7, 2),
                (2, NOTE_OFF),
                (4, NOTE_ON, 12, 4),
                (4, NOTE_OFF),
            ],
        ),
    )
    add("low chord", pattern(26, 2, False, [(6, NOTE_ON, 0), (6, NOTE_ON, 5), (12, NOTE_OFF)]))
    add("empty", pattern(0, 0, False, []))
    add("tail 18", pattern(0x7F, 0x40, False, [(18, NOTE_OFF)]))
    return pool, named


def long_wait_bass(pool, named):
    """The bass pattern again with its first wait stored in the two-byte form
    (80 10 is 16 ticks: two-byte waits below 128 are read the same)."""
    named["bass long wait"] = len(pool)
    data = bytearray(
        pattern(
            36,
            10,
            False,
            [(16, NOTE_ON, 0), (8, NOTE_OFF), (8, NOTE_ON, 5), (0, NOTE_ON, 7), (8, NOTE_OFF)],
        )
    )
    # header (4) then wait 16 as 80 10
    data[4:5] = b"\x80\x10"
    pool.extend(data)


def build_orders(named):
    n = named
    lists = [[] for _ in range(20)]
    lists[0] = [
        n["program 0"],
        n["melody"],
        n["melody"],
        n["chord"],
        n["melody"],
        n["melody"],
        n["melody"],
    ]
    lists[1] = [n["program 1"], n["accents"], n["empty"], n["accents"], n["rest 20"], n["accents"]]
    lists[2] = [n["program 2"], n["drone"]]
    lists[3] = []
    # The longest track: 158 ticks, so the song ends at sample 197500, inside
    # its 40th buffer.
    lists[4] = [
        n["program 3"],
        n["bass"],
        n["bass long wait"],
        n["bass"],
        n["rest 20"],
        n["tail 18"],
    ]
    lists[5] = [n["program 5 tweaked"], n["chord"], n["chord"], n["melody"], n["chord"]]
    lists[6] = [n["program 6"], n["rest 20"], n["melody"], n["melody"]]
    lists[7] = [n["program 7"], n["unknown codes"], n["unknown codes"], n["unknown codes"]]
    lists[8] = [n["program 8"], n["low accents"], n["low accents"], n["low accents"]]
    lists[9] = [n["program 9"], n["rest 20"], n["chord"], n["chord"]]
    lists[10] = [n["program 10"], n["melody"], n["empty"], n["melody"]]
    lists[11] = [n["program 11"], n["low chord"], n["low accents"]]
    lists[12] = [
        n["program 4"],
        n["melody"],
        n["program 12"],
        n["melody"],
        n["program 255"],
        n["melody"],
    ]
    lists[13] = [n["program 11"], n["rest 20"], n["low chord"]]
    lists[14] = [n["program 4"], n["chord"], n["program 10"], n["chord"]]
    lists[15] = [n["program 8"], n["drone"]]
    lists[16] = [n["program 9"], n["unknown codes"], n["unknown codes"]]
    lists[17] = [n["empty"]]
    lists[18] = []
    lists[19] = [n["program 2"], n["rest 128"], n["melody"]]
    words = []
    for entries in lists:
        words += entries + [0]
    return words


class Lcg:
    """A tiny fixed generator, so the stream never depends on Python's."""

    def __init__(self, seed):
        self.state = seed

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % n


def build_segments():
    rng = Lcg(2024)
    stream = bytearray()
    for lane in range(16):
        stream.append(0)
        total = 1
        # Lane 0 opens as the gate rules want to be seen: silent, a jump to
        # level 4 at row 16, ramps up and down through the threshold.
        if lane == 0:
            for length, target in [(14, 0), (1, 4), (4, 5), (3, 0), (6, 1), (6, 0), (2, 7), (9, 2)]:
                stream += bytes([length, target])
                total += length
        while total < CURVE_ROWS:
            length = min(1 + rng.below(88), CURVE_ROWS - total)
            stream += bytes([length, rng.below(5)])
            total += length
    return bytes(stream)


def build_curve_orders():
    lists = [
        # Track 20: rows from the start (gate opening at sample 0), a rest that
        # closes it, then stretches from far into the table.
        [(False, 40, 0), (True, 3), (False, 60, 100), (True, 1), (False, 120, 3280), (True, 2)],
        # Track 21: rest first, then rows 47 onwards.
        [(True, 7), (False, 90, 46), (True, 2), (False, 150, 1500), (True, 2)],
        # Track 22: long rests around one stretch.
        [(True, 100), (False, 30, 16), (True, 2)],
    ]
    words = []
    for entries in lists:
        for entry in entries:
            if entry[0]:
                words.append(0x8000 | entry[1])
            else:
                words += [entry[1], entry[2]]
        words.append(0)
    return words


def chunk(tag, payload):
    return tag + struct.pack("<I", len(payload)) + payload


def main():
    out = (
        sys.argv[1]
        if len(sys.argv) > 1
        else os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "feature-tour.qvxs"
        )
    )
    pool, named = build_pool()
    long_wait_bass(pool, named)
    orders = build_orders(named)
    data = b"QVXS" + struct.pack("<I", 1)
    # Chunks in an order of their own, to show that any order is read.
    data += chunk(b"CORD", struct.pack("<%dH" % len(build_curve_orders()), *build_curve_orders()))
    data += chunk(b"PATT", bytes(pool))
    data += chunk(b"ORDR", struct.pack("<%dH" % len(orders), *orders))
    data += chunk(b"CSEG", build_segments())
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
