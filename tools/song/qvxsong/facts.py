"""Every fact the built-in song must hold, checked on its raw tables; each failure is named."""

from .tables import ROWS, SAMPLES_PER_CURVE_ROW, SAMPLES_PER_TICK, TableError

POOL_BYTES = 2437
PATTERN_COUNT = 45
PATTERN_BYTES = (9, 209)
ENTRIES_PER_TRACK = [54, 17, 1, 0, 67, 66, 55, 16, 55, 13, 2, 13, 13, 13, 78, 17, 8, 0, 0, 0]
TRACK_TICKS = [
    6976,
    8000,
    0,
    0,
    7872,
    7872,
    7744,
    7744,
    7744,
    6720,
    7744,
    7744,
    7744,
    7744,
    7744,
    7744,
    5696,
    0,
    0,
    0,
]
ORDER_WORDS = 508
NOTE_RANGE = (24, 115)
VELOCITIES = {64, 48, 16}
ROLE_RANGE = (0, 6)
PROGRAMS = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11}
PARAMETER_PAIRS = {(0, 0), (5, 0), (5, 50), (6, -12)}
WAIT_RANGE = (0, 1024)
LAST_TRACK, LAST_TICK = 1, 8000
BUFFER_FRAMES = 5000
RUN_BUFFERS = 2001

# Positions and bytes of the pool's telling rows; None stands for "any bytes follow".
TELLING_ROWS = [
    (0, "FF FF"),
    (2, "7F 00 40 00 00 03 02 40 01 FF FF"),
    (13, "7F 00 40 00 84 00 01 FF FF"),
    (22, "7F 00 40 00 82 00 01 FF FF"),
    (31, "7F 00 40 00 81 00 01 FF FF"),
    (40, "7F 00 40 00 80 80 01 FF FF"),
    (175, "30 02 40 00 02 00 00 06 01"),
    (521, "26 00 40 00 00 03 00 00 00 00 FF FF"),
    (2214, "7F 00 40 00 40 03 04 00 02 00 00 00 02 06 F4 FF FF"),
]
TRACK2_PATTERN = 521

SEGMENT_BYTES = 17940
SEGMENTS_PER_LANE = [598, 486, 528, 553, 524, 597, 549, 595, 608, 636, 591, 535, 655, 550, 514, 459]
SEGMENT_LENGTHS = (1, 88)
SEGMENT_TARGETS = (0, 7)
LANE0_OPENING = "00 0E 00 01 04 04 05 03 00"

# Per curve list: entries (rest, rows), words with terminator, ticks, end sample, first words.
CURVE_LISTS = [
    (57, 56, 170, 13922, 8_701_250, [0x84D1, 0x0028, 0x0000, 0x8002, 0x0030, 0x002E]),
    (59, 58, 176, 15596, 9_747_500, [0x8072, 0x002E, 0x0000, 0x800C, 0x003E, 0x002E]),
    (11, 10, 32, 14413, 9_008_125, [0x86D5, 0x0076, 0x0107, 0x80A7, 0x0059, 0x017D]),
]
CURVE_LAST_WORDS = [0x8002, 0x0000]
LIST1_STRETCHES = {(0, 46), (46, 62)}  # (startRow, rowCount)
LIST2_ROWS = [(264, 470), (2503, 2584)]
LIST0_LAST_ROW = ROWS


def _hex(text):
    return bytes(int(x, 16) for x in text.split())


def _span(values):
    return (min(values), max(values)) if values else None


class FactCheck:
    def __init__(self, tables):
        self.t = tables
        self.failures = []

    def fact(self, name, holds, detail=""):
        if not holds:
            self.failures.append(f"{name}: {detail}" if detail else name)

    def run(self):
        try:
            self.pool_facts()
        except TableError as e:
            self.failures.append(f"pattern pool is readable: {e}")
        try:
            self.track_facts()
        except TableError as e:
            self.failures.append(f"order lists name readable patterns: {e}")
        try:
            self.segment_facts()
        except TableError as e:
            self.failures.append(f"curve segment stream is well formed: {e}")
        try:
            self.curve_list_facts()
        except TableError as e:
            self.failures.append(f"curve lists are well formed: {e}")
        return self.failures

    # Pattern pool ------------------------------------------------------------

    def pool_facts(self):
        t = self.t
        self.fact(
            f"pattern pool is {POOL_BYTES} bytes", len(t.pool) == POOL_BYTES, f"it is {len(t.pool)}"
        )
        for pos, text in TELLING_ROWS:
            want = _hex(text)
            got = t.pool[pos : pos + len(want)]
            self.fact(
                f"pool bytes at {pos} are {text}", got == want, f"found {got.hex(' ').upper()}"
            )
        patterns = t.pool_patterns()
        self.fact(
            f"pool holds {PATTERN_COUNT} patterns",
            len(patterns) == PATTERN_COUNT,
            f"it holds {len(patterns)}",
        )
        sizes = [p.size for p in patterns]
        self.fact(
            f"patterns are {PATTERN_BYTES[0]} to {PATTERN_BYTES[1]} bytes",
            _span(sizes) == PATTERN_BYTES,
            f"they are {_span(sizes)}",
        )
        self.fact("patterns fill the pool exactly", 2 + sum(sizes) == len(t.pool))
        named = set(w for w in t.order_words if w)
        unnamed = [p.position for p in patterns if p.position not in named]
        self.fact("every pattern is named by an order list", not unnamed, f"unnamed at {unnamed}")
        starts = set(p.position for p in patterns)
        stray = sorted(named - starts)
        self.fact("every order entry is a pattern header", not stray, f"entries {stray}")
        self.fact("hasVelocity is 0 in every pattern", all(p.has_velocity == 0 for p in patterns))
        velocities = set(p.velocity for p in patterns)
        self.fact(
            f"velocity bases are {sorted(VELOCITIES)}",
            velocities == VELOCITIES,
            f"they are {sorted(velocities)}",
        )
        roles = [p.role for p in patterns]
        self.fact(
            f"header byte 1 holds {ROLE_RANGE[0]} to {ROLE_RANGE[1]}",
            _span(roles) == ROLE_RANGE,
            f"it holds {_span(roles)}",
        )
        notes = [p.transpose + r.args[0] for p in patterns for r in p.records if r.code == 0]
        self.fact(
            f"notes are {NOTE_RANGE[0]} to {NOTE_RANGE[1]}",
            _span(notes) == NOTE_RANGE,
            f"they are {_span(notes)}",
        )
        programs = set(r.args[0] for p in patterns for r in p.records if r.code == 3)
        self.fact(
            f"programs used are {sorted(PROGRAMS)}",
            programs == PROGRAMS,
            f"they are {sorted(programs)}",
        )
        pairs = set(
            (r.args[0], r.args[1] - 256 if r.args[1] > 127 else r.args[1])
            for p in patterns
            for r in p.records
            if r.code == 2
        )
        self.fact(
            f"setParameter pairs are {sorted(PARAMETER_PAIRS)}",
            pairs == PARAMETER_PAIRS,
            f"they are {sorted(pairs)}",
        )
        codes = set(r.code for p in patterns for r in p.records)
        self.fact("event codes are 0 to 3", codes <= {0, 1, 2, 3}, f"found {sorted(codes)}")
        waits = [w for p in patterns for w, _ in p.wait_forms]
        self.fact(
            f"waits are {WAIT_RANGE[0]} to {WAIT_RANGE[1]} ticks",
            _span(waits) == WAIT_RANGE,
            f"they are {_span(waits)}",
        )
        long_short = [w for p in patterns for w, n in p.wait_forms if w < 128 and n != 1]
        self.fact(
            "waits below 128 use the one-byte form", not long_short, f"two-byte waits {long_short}"
        )

    # Order lists and tracks -----------------------------------------------

    def track_facts(self):
        t = self.t
        self.fact(
            f"order lists are {ORDER_WORDS} words",
            len(t.order_words) == ORDER_WORDS,
            f"they are {len(t.order_words)}",
        )
        lists = t.order_lists()
        ended = bool(t.order_words) and t.order_words[-1] == 0
        self.fact(
            "there are 20 terminated order lists", len(lists) == 20 and ended, f"found {len(lists)}"
        )
        if len(lists) != 20:
            return
        counts = [len(e) for e in lists]
        self.fact(
            "entries per track are " + ", ".join(map(str, ENTRIES_PER_TRACK)),
            counts == ENTRIES_PER_TRACK,
            "they are " + ", ".join(map(str, counts)),
        )
        lengths, firsts = [], []
        for k, entries in enumerate(lists):
            events, ticks = t.track_events(entries)
            lengths.append(ticks)
            if events:
                first_code = events[0][1]
                self.fact(
                    f"track {k} begins with a programChange",
                    first_code == 3,
                    f"it begins with code {first_code}",
                )
            firsts.append(events)
        self.fact(
            "track lengths in ticks are " + ", ".join(map(str, TRACK_TICKS)),
            lengths == TRACK_TICKS,
            "they are " + ", ".join(map(str, lengths)),
        )
        self.fact(
            f"track 2 plays only the pattern at {TRACK2_PATTERN}",
            lists[2] == [TRACK2_PATTERN],
            f"it plays {lists[2]}",
        )
        last = max(lengths)
        self.fact(
            f"track {LAST_TRACK} alone ends last, at tick {LAST_TICK}",
            last == LAST_TICK and lengths.index(last) == LAST_TRACK and lengths.count(last) == 1,
            f"the last end is tick {last} "
            f"on tracks {[i for i, x in enumerate(lengths) if x == last]}",
        )
        end_sample = last * SAMPLES_PER_TICK
        buffers = end_sample // BUFFER_FRAMES + 1
        self.fact(f"the run is {RUN_BUFFERS} buffers", buffers == RUN_BUFFERS, f"it is {buffers}")

    # Curve segments ------------------------------------------------------------

    def segment_facts(self):
        t = self.t
        self.fact(
            f"curve stream is {SEGMENT_BYTES} bytes",
            len(t.segments) == SEGMENT_BYTES,
            f"it is {len(t.segments)}",
        )
        want = _hex(LANE0_OPENING)
        got = t.segments[: len(want)]
        self.fact(
            f"lane 0 begins {LANE0_OPENING}", got == want, f"it begins {got.hex(' ').upper()}"
        )
        lanes = t.segment_lanes()
        counts = [len(s) for s in lanes]
        self.fact(
            "segments per lane are " + ", ".join(map(str, SEGMENTS_PER_LANE)),
            counts == SEGMENTS_PER_LANE,
            "they are " + ", ".join(map(str, counts)),
        )
        lengths = [n for s in lanes for n, _ in s[1:]]
        self.fact(
            f"segment lengths are {SEGMENT_LENGTHS[0]} to {SEGMENT_LENGTHS[1]}",
            _span(lengths) == SEGMENT_LENGTHS,
            f"they are {_span(lengths)}",
        )
        targets = [x for s in lanes for _, x in s]
        self.fact(
            f"segment targets are {SEGMENT_TARGETS[0]} to {SEGMENT_TARGETS[1]}",
            _span(targets) == SEGMENT_TARGETS,
            f"they are {_span(targets)}",
        )
        nonzero = [i for i, s in enumerate(lanes) if s[0][1] != 0]
        self.fact("every lane's first target is 0", not nonzero, f"lanes {nonzero}")

    # Curve lists ----------------------------------------------------------------

    def curve_list_facts(self):
        lists = self.t.curve_lists()
        for k, ((entries, words), (rests, plays, nwords, ticks, end, first)) in enumerate(
            zip(lists, CURVE_LISTS)
        ):
            r = sum(1 for e in entries if e[0])
            p = len(entries) - r
            self.fact(
                f"curve list {k} has {rests + plays} entries ({rests} rests, {plays} rows)",
                (r, p) == (rests, plays),
                f"it has {r + p} ({r}, {p})",
            )
            self.fact(
                f"curve list {k} is {nwords} words", len(words) == nwords, f"it is {len(words)}"
            )
            total = sum(e[1] for e in entries)
            self.fact(f"curve list {k} lasts {ticks} ticks", total == ticks, f"it lasts {total}")
            self.fact(
                f"curve list {k} ends at sample {end:,}",
                total * SAMPLES_PER_CURVE_ROW == end,
                f"it ends at {total * SAMPLES_PER_CURVE_ROW:,}",
            )
            got = words[: len(first)]
            self.fact(
                f"curve list {k} begins " + " ".join(f"{w:04X}" for w in first),
                got == first,
                "it begins " + " ".join(f"{w:04X}" for w in got),
            )
            self.fact(
                f"curve list {k} ends 8002 0000",
                words[-2:] == CURVE_LAST_WORDS,
                "it ends " + " ".join(f"{w:04X}" for w in words[-2:]),
            )
            bad = [(s, n) for rest, n, s in entries if not rest and (n < 1 or s + n > ROWS)]
            empty = [e for e in entries if e[1] < 1]
            self.fact(
                f"curve list {k} plays rows 1 to {ROWS} only",
                not bad and not empty,
                f"entries {bad or empty}",
            )
        plays = [[(s, n) for rest, n, s in entries if not rest] for entries, _ in lists]
        odd = sorted(set(plays[1]) - LIST1_STRETCHES)
        self.fact(
            "curve list 1 plays only rows 1 to 46 and 47 to 108",
            not odd and set(plays[1]) == LIST1_STRETCHES,
            f"it plays {[(s + 1, s + n) for s, n in odd]}",
        )
        outside = [
            (s + 1, s + n)
            for s, n in plays[2]
            if not any(lo <= s + 1 and s + n <= hi for lo, hi in LIST2_ROWS)
        ]
        covered = set(r for s, n in plays[2] for r in range(s + 1, s + n + 1))
        wanted = set(r for lo, hi in LIST2_ROWS for r in range(lo, hi + 1))
        self.fact(
            "curve list 2 plays only rows 264 to 470 and 2503 to 2584",
            not outside and covered == wanted,
            f"it plays {outside or sorted(wanted - covered)[:5]}",
        )
        top = max((s + n for s, n in plays[0]), default=0)
        self.fact(
            f"curve list 0 plays up to row {LIST0_LAST_ROW}",
            top == LIST0_LAST_ROW,
            f"its last row is {top}",
        )
        covered0 = set(r for s, n in plays[0] for r in range(s + 1, s + n + 1))
        self.fact(
            "curve list 0 plays from all over the table",
            all(any(lo <= r <= lo + 499 for r in covered0) for lo in range(1, ROWS, 500)),
        )
        late = [
            k
            for k, (entries, _) in enumerate(lists)
            if sum(e[1] for e in entries) * SAMPLES_PER_CURVE_ROW >= LAST_TICK * SAMPLES_PER_TICK
        ]
        self.fact("every curve list ends before the last note track", not late, f"lists {late}")


def check(tables):
    """The names of the facts that do not hold (empty when the song holds them all)."""
    return FactCheck(tables).run()
