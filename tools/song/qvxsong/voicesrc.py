"""Reads the voice source: the phrases of the curve table, fixed segments, and the three curve
lists."""

import hashlib
import re

from .score import ScoreError, strip_comment

ROWS = 3409
LANES = 16
CURVE_TICKS_PER_BAR = 128
REST_FLAG = 0x8000
MAX_ROW_COUNT = 0x7FFF


class Phrase:
    def __init__(self, name, first, last, bands, onset, tempo, text, line):
        self.name = name
        self.tempo = tempo  # speech samples per row, in units of 625
        self.part = None  # (first, last) 625-sample rows of the spoken text to use, or all of it
        self.gain_db = 0.0  # level of the phrase against the others
        self.voice = None  # the espeak-ng voice and speed that speak it (None: the default)
        self.speed = None
        self.pitch = None
        self.first = first  # first table row of the phrase
        self.last = last  # last table row, silent
        self.bands = bands  # resonators whose bands the analysis uses
        self.onset = onset  # row where the speech starts
        self.text = text
        self.line = line


class Pin:
    """Segments of one lane fixed ahead of the fit: (length, target) pairs from row 1."""

    def __init__(self, lane, segments, line):
        self.lane = lane
        self.segments = segments
        self.line = line


class CurveEntry:
    def __init__(self, rest, count, start_row, where):
        self.rest = rest
        self.count = count
        self.start_row = start_row  # rows start_row + 1 .. start_row + count
        self.where = where

    def words(self):
        if self.rest:
            return [REST_FLAG | self.count]
        return [self.count, self.start_row]


class VoiceSource:
    def __init__(self):
        self.phrases = {}
        self.pins = {}
        self.lists = [[], [], []]
        self.phrase_lines = []  # the lines that decide the analysis, for the currency hash

    def analysis_hash(self):
        return hashlib.sha256("\n".join(self.phrase_lines).encode()).hexdigest()[:16]

    def list_words(self, k):
        words = []
        for e in self.lists[k]:
            words += e.words()
        return words + [0]


def parse_time(text, where):
    """Curve ticks from 'tN', 'BAR', 'BAR+N' or 'BAR-N' (bars of 128 curve ticks)."""
    m = re.match(r"^t(\d+)$", text)
    if m:
        return int(m.group(1))
    m = re.match(r"^(\d+)(?:([+-])(\d+))?$", text)
    if not m:
        raise ScoreError(where, f"bad time {text!r} (tN, BAR, BAR+N or BAR-N)")
    t = int(m.group(1)) * CURVE_TICKS_PER_BAR
    if m.group(2):
        t += int(m.group(3)) * (1 if m.group(2) == "+" else -1)
    return t


def _parse_range(text, where):
    m = re.match(r"^(\d+)-(\d+)$", text)
    if not m or int(m.group(1)) > int(m.group(2)):
        raise ScoreError(where, f"bad row range {text!r}")
    return int(m.group(1)), int(m.group(2))


def _onset(src, item, first, where):
    """The row of a played item at which its speech starts."""
    name = item.split("[")[0]
    p = src.phrases.get(name)
    if p is None or not first <= p.onset:
        raise ScoreError(where, f"'on' needs a phrase whose speech start it plays: {item!r}")
    return p.onset


def _item_rows(src, item, where):
    """Rows (first, last) of a list item: a phrase, phrase[a-b] (rows of the table) or rows=a-b."""
    if item.startswith("rows="):
        return _parse_range(item[5:], where)
    m = re.match(r"^([A-Za-z_][\w]*)(?:\[(\d+-\d+)\])?$", item)
    if not m or m.group(1) not in src.phrases:
        raise ScoreError(where, f"unknown phrase {item!r}")
    p = src.phrases[m.group(1)]
    if m.group(2):
        first, last = _parse_range(m.group(2), where)
        if first < p.first or last > p.last:
            raise ScoreError(where, f"{item} reaches outside {p.name} (rows {p.first}-{p.last})")
        return first, last
    return p.first, p.last


def parse_voice(text, filename="voice"):
    """Parses the voice source. Lines:

    phrase NAME FIRST-LAST bands=K[+K] onset=ROW [tempo=T] [part=A-B] [gain=DB] [voice=V]
           [speed=S] [pitch=P]: words
    pin LANE: T0 N:T N:T ...
    list K
        at TIME ITEM     rest until TIME, then play ITEM
        on TIME ITEM     play ITEM so that its speech starts at TIME
        until TIME ITEM  play ITEM so that it ends at TIME
        after N ITEM | play ITEM | rest N   (any number per line)
    """
    src = VoiceSource()
    current_list = None
    clock = [0, 0, 0]
    for line_no, raw in enumerate(text.splitlines(), 1):
        where = f"{filename}:{line_no}:{len(raw) - len(raw.lstrip()) + 1}"
        line = strip_comment(raw)
        if not line.strip():
            continue
        words = line.split()
        if line[0] not in " \t":
            current_list = None
            if words[0] == "phrase":
                head, colon, spoken = line.partition(":")
                hw = head.split()
                if not colon or len(hw) < 3:
                    raise ScoreError(
                        where, "expected 'phrase NAME FIRST-LAST [bands=..] [onset=..]: words'"
                    )
                name = hw[1]
                if name in src.phrases:
                    raise ScoreError(where, f"phrase {name} defined twice")
                first, last = _parse_range(hw[2], where)
                bands, onset, tempo, part, gain_db = [0], first, 1.0, None, 0.0
                voice, speed, pitch = None, None, None
                for opt in hw[3:]:
                    key, _, value = opt.partition("=")
                    if key == "bands":
                        bands = [int(b) for b in value.split("+")]
                        if any(b not in (0, 1, 2) for b in bands):
                            raise ScoreError(where, "bands are resonators 0, 1 or 2")
                    elif key == "onset":
                        onset = int(value)
                    elif key == "gain":
                        gain_db = float(value)
                    elif key == "part":
                        part = _parse_range(value, where)
                    elif key == "tempo":
                        tempo = float(value)
                        if not 0.5 <= tempo <= 2.0:
                            raise ScoreError(where, "tempo is 0.5 to 2")
                    elif key == "voice":
                        if not re.fullmatch(r"[A-Za-z0-9_-]+(\+[A-Za-z0-9_-]+)?", value):
                            raise ScoreError(
                                where, f"voice {value!r} is not an espeak-ng voice name"
                            )
                        voice = value
                    elif key == "speed":
                        if not value.isdigit() or not 80 <= int(value) <= 450:
                            raise ScoreError(where, "speed is 80 to 450 words a minute")
                        speed = int(value)
                    elif key == "pitch":
                        if not value.isdigit() or not 0 <= int(value) <= 99:
                            raise ScoreError(where, "pitch is 0 to 99")
                        pitch = int(value)
                    else:
                        raise ScoreError(where, f"unknown phrase option {key!r}")
                if not 1 <= first <= last <= ROWS or not first <= onset <= last:
                    raise ScoreError(
                        where, f"phrase {name} rows {first}-{last} onset {onset} outside the table"
                    )
                src.phrases[name] = Phrase(
                    name, first, last, bands, onset, tempo, spoken.strip(), line_no
                )
                src.phrases[name].part = part
                src.phrases[name].gain_db = gain_db
                src.phrases[name].voice = voice
                src.phrases[name].speed = speed
                src.phrases[name].pitch = pitch
                src.phrase_lines.append(" ".join(line.split()))
            elif words[0] == "pin":
                head, colon, segs = line.partition(":")
                hw = head.split()
                if not colon or len(hw) != 2:
                    raise ScoreError(where, "expected 'pin LANE: T0 N:T ...'")
                lane = int(hw[1])
                toks = segs.split()
                if not toks or ":" in toks[0]:
                    raise ScoreError(where, "a pin starts with the target of row 1")
                segments = [(1, int(toks[0]))]
                for tok in toks[1:]:
                    n, _, t = tok.partition(":")
                    segments.append((int(n), int(t)))
                src.pins[lane] = Pin(lane, segments, line_no)
                src.phrase_lines.append(" ".join(line.split()))
            elif words[0] == "list":
                if len(words) != 2 or words[1] not in ("0", "1", "2"):
                    raise ScoreError(where, "expected 'list 0', 'list 1' or 'list 2'")
                current_list = int(words[1])
                if src.lists[current_list]:
                    raise ScoreError(where, f"list {current_list} defined twice")
            else:
                raise ScoreError(where, f"expected 'phrase', 'pin' or 'list', found {words[0]!r}")
            continue
        if current_list is None:
            raise ScoreError(where, "indented line outside a list")
        k = current_list
        entries = src.lists[k]
        i = 0
        while i < len(words):
            op = words[i]
            if op in ("at", "on", "until", "after") and i + 2 < len(words):
                arg, item = words[i + 1], words[i + 2]
                first, last = _item_rows(src, item, where)
                if op == "after":
                    gap = int(arg)
                else:
                    start = parse_time(arg, where)
                    if op == "on":
                        start -= _onset(src, item, first, where) - first
                    elif op == "until":
                        start -= last - first + 1
                    gap = start - clock[k]
                    if gap < 0:
                        raise ScoreError(
                            where,
                            f"list {k}: '{op} {arg} {item}' starts at tick {start}, {-gap} ticks "
                            f"before the end of the previous entry (tick {clock[k]})",
                        )
                _add_rest(entries, gap, where)
                clock[k] += gap
                entries.append(CurveEntry(False, last - first + 1, first - 1, where))
                clock[k] += last - first + 1
                i += 3
            elif op == "play" and i + 1 < len(words):
                first, last = _item_rows(src, words[i + 1], where)
                entries.append(CurveEntry(False, last - first + 1, first - 1, where))
                clock[k] += last - first + 1
                i += 2
            elif op == "rest" and i + 1 < len(words):
                n = int(words[i + 1])
                if n < 1:
                    raise ScoreError(where, "a rest lasts at least one tick")
                _add_rest(entries, n, where)
                clock[k] += n
                i += 2
            else:
                raise ScoreError(
                    where,
                    f"expected 'at TIME ITEM', 'after N ITEM', 'play ITEM' or 'rest N' at {op!r}",
                )
    return src


def _add_rest(entries, n, where):
    while n > 0:
        part = min(n, MAX_ROW_COUNT)
        entries.append(CurveEntry(True, part, 0, where))
        n -= part


def parse_segments(text, filename="curves"):
    """Reads the fitted segment file: a hash line, then 'lane N: T0 N:T ...' per lane."""
    lanes = [None] * LANES
    stamp = None
    for line_no, raw in enumerate(text.splitlines(), 1):
        where = f"{filename}:{line_no}:{len(raw) - len(raw.lstrip()) + 1}"
        m = re.match(r"^#.*analysis (\w+)", raw)
        if m:
            stamp = m.group(1)
            continue
        line = strip_comment(raw).strip()
        if not line:
            continue
        m = re.match(r"^lane (\d+):(.*)$", line)
        if not m or not 0 <= int(m.group(1)) < LANES:
            raise ScoreError(where, "expected 'lane N: T0 N:T ...'")
        lane = int(m.group(1))
        if lanes[lane] is not None:
            raise ScoreError(where, f"lane {lane} given twice")
        toks = m.group(2).split()
        try:
            segs = [(1, int(toks[0]))]
            for tok in toks[1:]:
                n, t = tok.split(":")
                segs.append((int(n), int(t)))
        except (ValueError, IndexError):
            raise ScoreError(where, f"bad segment list of lane {lane}") from None
        lanes[lane] = segs
    missing = [i for i, segs in enumerate(lanes) if segs is None]
    if missing:
        raise ScoreError(f"{filename}:1:1", f"lanes missing: {missing}")
    return lanes, stamp


def format_segments(lanes, stamp, source_name):
    lines = [
        f"# Curve segments fitted by tools/song/voicefit from {source_name}: do not edit.",
        f"# analysis {stamp}",
    ]
    for i, segs in enumerate(lanes):
        toks = [str(segs[0][1])] + [f"{n}:{t}" for n, t in segs[1:]]
        lines.append(f"lane {i}: " + " ".join(toks))
    return "\n".join(lines) + "\n"


def encode_segments(lanes):
    out = bytearray()
    for segs in lanes:
        out.append(segs[0][1])
        for n, t in segs[1:]:
            out += bytes([n, t])
    return bytes(out)
