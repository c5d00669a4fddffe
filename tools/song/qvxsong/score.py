"""Reads the text score (patterns and order lists) and encodes it as pool bytes and order words.

Every defect is reported as PATH:LINE:COLUMN: what is wrong, at the note, option or track entry at
fault; the reader goes on after one, so that a score with several shows them all (up to a limit).
"""

import re

TICKS_PER_BAR = 64

# Header byte 1 is not read by the player; the score uses it to say what a pattern is for.
ROLES = {"control": 0, "voice": 1, "drums": 2, "bass": 3, "chords": 4, "lead": 5, "effect": 6}

NOTE_OFFSETS = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}
NOTE_RE = re.compile(r"^([a-g])(#|b)?(-?\d)$")
END_OF_PATTERN = b"\xff\xff"
MAX_WAIT = 32766
# The player knows programs 0 to 11 and live parameters 0 to 10; others do nothing or select
# program 0.
PROGRAM_COUNT = 12
LIVE_PARAMETERS = 11
# Errors shown before the reader gives up on a score.
ERROR_LIMIT = 20


COMMENT_RE = re.compile(r"(^|\s)#.*$")


def strip_comment(raw):
    """The line without its comment: a '#' at the start or after a space (c#4 is a note)."""
    return COMMENT_RE.sub("", raw).rstrip()


class ScoreError(Exception):
    """A defect in a source file, with the file, line and column it was found at."""

    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


class ScoreErrors(ScoreError):
    """Every defect found in a score, one message a line, each once."""

    def __init__(self, messages):
        Exception.__init__(self, "\n".join(messages))
        self.messages = list(messages)


class Diagnostics:
    """Errors and warnings of one score, in the order found, each message once."""

    def __init__(self, path):
        self.path = path
        self.errors = []
        self.warnings = []

    def where(self, line, col):
        return f"{self.path}:{line}:{col}"

    def error(self, line, col, message):
        text = f"{self.where(line, col)}: {message}"
        if text not in self.errors and len(self.errors) < ERROR_LIMIT:
            self.errors.append(text)

    def add(self, e):
        text = str(e)
        if text not in self.errors and len(self.errors) < ERROR_LIMIT:
            self.errors.append(text)

    def warning(self, line, col, message):
        text = f"{self.where(line, col)}: warning: {message}"
        if text not in self.warnings:
            self.warnings.append(text)

    def full(self):
        return len(self.errors) >= ERROR_LIMIT


def note_number(name):
    """MIDI-style number of a note name: c4 is 60, a4 is 69 (440 Hz)."""
    m = NOTE_RE.match(name)
    if not m:
        return None
    letter, accidental, octave = m.groups()
    n = NOTE_OFFSETS[letter] + (1 if accidental == "#" else -1 if accidental == "b" else 0)
    return n + 12 * (int(octave) + 1)


def note_name(number):
    names = ["c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"]
    return f"{names[number % 12]}{number // 12 - 1}"


def encode_wait(ticks):
    """A wait below 128 takes one byte; longer ones two, high byte first with bit 7 set."""
    if ticks < 128:
        return bytes([ticks])
    return bytes([0x80 | (ticks >> 8), ticks & 0xFF])


class Event:
    """One record of a pattern: an event, then a wait in ticks before the next record.

    line and col are where the score writes it, text the event as written (c#6, p5).
    """

    def __init__(self, kind, args, wait, line, col=1, text=""):
        self.kind = kind  # "on", "off", "set", "prog"
        self.args = args
        self.wait = wait
        self.line = line
        self.col = col
        self.text = text


class Pattern:
    def __init__(self, name, line, col=1):
        self.name = name
        self.line = line
        self.col = col
        self.role = None
        self.transpose = None
        self.transpose_col = col
        self.velocity = 64
        self.velocity_col = col
        self.offset = 0  # pitch offset of the program that plays it: names are heard pitches
        self.at = None
        self.events = []
        self.position = None
        self.broken = False  # a record whose length could not be read: its ticks are unknown

    def ticks(self):
        return sum(e.wait for e in self.events)

    def notes(self):
        return [e.args[0] for e in self.events if e.kind == "on"]

    def encode(self):
        out = bytearray([self.transpose, self.role, self.velocity, 0])
        for e in self.events:
            out += encode_wait(e.wait)
            if e.kind == "on":
                out += bytes([0, e.args[0] - self.transpose])
            elif e.kind == "off":
                out += bytes([1])
            elif e.kind == "set":
                out += bytes([2, e.args[0], e.args[1] & 0xFF])
            else:
                out += bytes([3, e.args[0]])
        out += END_OF_PATTERN
        return bytes(out)


class Track:
    def __init__(self, index, label, line):
        self.index = index
        self.label = label
        self.line = line
        self.entries = []  # pattern names
        self.places = []  # (line, col) of each entry

    def ticks(self, patterns):
        return sum(patterns[n].ticks() for n in self.entries)


class Score:
    def __init__(self):
        self.patterns = {}  # name -> Pattern, in pool order
        self.tracks = [None] * 20
        self.sections = []  # (first bar, last bar, name): the form, for reports
        self.warnings = []  # PATH:LINE:COLUMN: warning: ... lines

    def pool_order(self):
        return list(self.patterns.values())

    def layout(self):
        """Pool bytes with every pattern's position filled in."""
        pool = bytearray(END_OF_PATTERN)
        for p in self.pool_order():
            p.position = len(pool)
            pool += p.encode()
        return bytes(pool)

    def order_words(self):
        words = []
        for t in self.tracks:
            for name in t.entries:
                words.append(self.patterns[name].position)
            words.append(0)
        return words

    def bar_seconds(self):
        return TICKS_PER_BAR * 1250 / 44100


def _split_tokens(text, first_col=1):
    """The tokens of a line with the column each starts at."""
    return [
        (m.group(0), m.start() + first_col) for m in re.finditer(r"\(|\)(?:\*\d+)?|[^\s()]+", text)
    ]


def _expand_groups(tokens, line, d):
    """Expands (a b)*3 and a*3 into plain (token, column) lists; None when the brackets do not
    match."""
    stack = [[]]
    opened = []
    for tok, col in tokens:
        if tok == "(":
            stack.append([])
            opened.append(col)
        elif tok.startswith(")"):
            if len(stack) == 1:
                d.error(line, col, "')' without '('")
                return None
            group = stack.pop()
            opened.pop()
            count = int(tok[2:]) if tok.startswith(")*") else 1
            stack[-1].extend(group * count)
        else:
            m = re.match(r"^(.+)\*(\d+)$", tok)
            if m and not tok.startswith("@"):
                stack[-1].extend([(m.group(1), col)] * int(m.group(2)))
            else:
                stack[-1].append((tok, col))
    if len(stack) != 1:
        d.error(line, opened[-1], "'(' without ')'")
        return None
    return stack[0]


def _parse_int(text, where, what):
    try:
        return int(text, 0)
    except ValueError:
        raise ScoreError(where, f"{what} is not a number: {text!r}") from None


def _parse_event_token(tok, col, pattern, line, d, cursor):
    """Parses one event token of a pattern body, appends its records and gives the new tick.

    Forms: NOTE[:wait] or NOTE:on,off (note on, wait, note off, wait); off[:wait];
    pN[:wait] (program change); sI=V[:wait] (set a live parameter); | checks a bar line.
    A token whose waits read but whose event does not still counts its waits, so that one
    wrong note does not move every bar line after it.
    """
    where = d.where(line, col)
    if tok == "|":
        if cursor % TICKS_PER_BAR and not pattern.broken:
            d.error(line, col, f"bar line at tick {cursor}, not on a bar ({TICKS_PER_BAR} ticks)")
        return cursor
    head, _, waits = tok.partition(":")
    wait_parts = waits.split(",") if waits else ["0"]
    try:
        if len(wait_parts) > 2:
            raise ScoreError(where, f"too many waits in {tok!r}")
        wait_values = [_parse_int(w, where, "wait") for w in wait_parts]
        for w in wait_values:
            if not 0 <= w <= MAX_WAIT:
                raise ScoreError(where, f"wait {w} outside 0..{MAX_WAIT}")
    except ScoreError as e:
        d.add(e)
        pattern.broken = True
        return cursor
    number = note_number(head)
    if number is not None:
        number -= pattern.offset
        pattern.events.append(Event("on", [number], wait_values[0], line, col, head))
        if len(wait_values) == 2:
            pattern.events.append(Event("off", [], wait_values[1], line, col, head))
    elif re.match(r"^[a-zA-Z][#b]?-?\d+$", head) and not re.match(r"^[ps]\d+", head):
        d.error(
            line, col, f"unknown note name {head!r} (notes are c4, c#4, db4 with octaves -1 to 9)"
        )
        pattern.events.append(Event("off", [], sum(wait_values), line, col, head))
    elif len(wait_values) == 2:
        d.error(line, col, f"only a note takes two waits: {tok!r}")
        pattern.events.append(Event("off", [], sum(wait_values), line, col, head))
    elif head == "off":
        pattern.events.append(Event("off", [], wait_values[0], line, col, head))
    elif re.match(r"^p\d+$", head):
        program = int(head[1:])
        if program > 255:
            d.error(line, col, f"program {program} does not fit a byte")
            program = 0
        pattern.events.append(Event("prog", [program], wait_values[0], line, col, head))
    elif re.match(r"^s\d+=-?\d+$", head):
        index, value = (int(x) for x in head[1:].split("="))
        if index > 255 or not -128 <= value <= 127:
            d.error(
                line,
                col,
                f"parameter {index}={value} does not fit the record "
                "(index 0 to 255, value -128 to 127)",
            )
            index, value = 0, 0
        pattern.events.append(Event("set", [index, value], wait_values[0], line, col, head))
    else:
        d.error(line, col, f"unknown event {head!r} (a note such as c#4, off, pN or sI=V)")
        pattern.events.append(Event("off", [], sum(wait_values), line, col, head))
    return cursor + sum(wait_values)


def _parse_pattern_header(words, line, d):
    """The pattern a header line opens; its bad options are reported and left at their defaults."""
    if len(words) < 2:
        d.error(line, 1, "pattern needs a name")
        return None
    cols = [c for _, c in words]
    p = Pattern(words[1][0], line, cols[1])
    for opt, col in words[2:]:
        key, eq, value = opt.partition("=")
        where = d.where(line, col)
        try:
            if not eq:
                raise ScoreError(where, f"pattern option {opt!r} is not key=value")
            if key == "role":
                p.role = 0
                if value not in ROLES:
                    raise ScoreError(where, f"unknown role {value!r} (one of {', '.join(ROLES)})")
                p.role = ROLES[value]
            elif key == "transpose":
                p.transpose_col = col
                n = note_number(value)
                p.transpose = n if n is not None else _parse_int(value, where, "transpose")
                if not 0 <= p.transpose <= 255:
                    p.transpose = None
                    raise ScoreError(
                        where, f"transpose {value} does not fit a byte (0 to 255, c-1 to b9 and on)"
                    )
            elif key == "velocity":
                p.velocity_col = col
                p.velocity = _parse_int(value, where, "velocity")
                if not 0 <= p.velocity <= 255:
                    p.velocity = 64
                    raise ScoreError(where, f"velocity {value} does not fit a byte (0 to 255)")
            elif key == "at":
                p.at = _parse_int(value, where, "position")
            elif key == "offset":
                p.offset = _parse_int(value, where, "offset")
            else:
                raise ScoreError(where, f"unknown pattern option {key!r}")
        except ScoreError as e:
            d.add(e)
    if p.role is None:
        d.error(line, cols[0], f"pattern {p.name} needs a role (role=ROLE)")
        p.role = 0
    return p


def _finish_pattern(p, d):
    """Chooses the transpose and checks that every note fits the bytes of its record."""
    lowest, highest = note_name(p.offset), note_name(255 + p.offset)
    fits = []
    for e in p.events:
        if e.kind != "on":
            continue
        if not 0 <= e.args[0] <= 255:
            side = (
                f"the lowest note of this pattern is {lowest}"
                if e.args[0] < 0
                else f"the highest note of this pattern is {highest}"
            )
            d.error(e.line, e.col, f"note {e.text} does not fit a byte: {side}")
            e.args[0] = max(0, min(255, e.args[0]))
        fits.append(e)
    if p.transpose is None:
        notes = [e.args[0] for e in fits]
        p.transpose = min(notes) if notes else 127
    for e in fits:
        if e.args[0] < p.transpose:
            d.error(
                e.line,
                e.col,
                f"note {e.text} is below the transpose "
                f"{note_name(p.transpose + p.offset)} of {p.name}",
            )
            e.args[0] = p.transpose
        elif e.args[0] - p.transpose > 255:
            d.error(
                e.line,
                e.col,
                f"note {e.text} lies more than 255 semitones above the transpose of {p.name}",
            )
            e.args[0] = p.transpose


def parse_score(text, filename="score"):
    """Parses the score text; raises ScoreErrors with every defect found. Sections:

    pattern NAME role=ROLE [transpose=N] [velocity=V] [offset=N] [at=POS]
      (with offset=N the note names are the pitches heard from a program that shifts by N)
        event tokens on indented lines
    track N [label]: entries...   (continued on indented lines)
    section FIRST-LAST name         (the form, bars counted from 0)
    """
    d = Diagnostics(filename)
    score = Score()
    current_pattern = None
    current_track = None
    cursor = 0
    for line_no, raw in enumerate(text.splitlines(), 1):
        if d.full():
            break
        line = strip_comment(raw)
        if not line.strip():
            continue
        indented = line[0] in " \t"
        words = line.split()
        indent = len(line) - len(line.lstrip()) + 1
        try:
            if not indented:
                if current_pattern is not None:
                    _finish_pattern(current_pattern, d)
                current_pattern = None
                current_track = None
                if words[0] == "pattern":
                    p = _parse_pattern_header(_split_tokens(line), line_no, d)
                    if p is None:
                        continue
                    if p.name in score.patterns:
                        d.error(
                            line_no,
                            p.col,
                            f"pattern {p.name} defined twice (first on line "
                            f"{score.patterns[p.name].line})",
                        )
                    else:
                        score.patterns[p.name] = p
                    current_pattern = p
                    cursor = 0
                elif words[0] == "section":
                    m = re.match(r"^section\s+(\d+)-(\d+)\s+(.+)$", line)
                    if not m or int(m.group(1)) > int(m.group(2)):
                        raise ScoreError(d.where(line_no, 1), "expected 'section FIRST-LAST name'")
                    score.sections.append((int(m.group(1)), int(m.group(2)), m.group(3).strip()))
                elif words[0] == "track":
                    head, colon, rest = line.partition(":")
                    hw = _split_tokens(head)
                    if not colon or len(hw) < 2:
                        raise ScoreError(d.where(line_no, 1), "expected 'track N [label]: entries'")
                    where = d.where(line_no, hw[1][1])
                    index = _parse_int(hw[1][0], where, "track")
                    if not 0 <= index < 20:
                        raise ScoreError(where, f"note track {index} outside 0..19")
                    current_track = Track(index, " ".join(w for w, _ in hw[2:]), line_no)
                    if score.tracks[index] is not None:
                        d.error(
                            line_no,
                            hw[1][1],
                            f"track {index} defined twice (first on line "
                            f"{score.tracks[index].line})",
                        )
                    else:
                        score.tracks[index] = current_track
                    _add_track_tokens(current_track, rest, line_no, len(head) + 2, d)
                else:
                    raise ScoreError(
                        d.where(line_no, 1),
                        f"expected 'pattern', 'track' or 'section', found {words[0]!r}",
                    )
            elif current_pattern is not None:
                tokens = _expand_groups(_split_tokens(line), line_no, d)
                if tokens is None:
                    current_pattern.broken = True
                    continue
                for tok, col in tokens:
                    cursor = _parse_event_token(tok, col, current_pattern, line_no, d, cursor)
            elif current_track is not None:
                _add_track_tokens(current_track, line, line_no, 1, d)
            else:
                raise ScoreError(
                    d.where(line_no, indent), "indented line outside a pattern or track"
                )
        except ScoreError as e:
            d.add(e)
    if current_pattern is not None:
        _finish_pattern(current_pattern, d)
    for i, t in enumerate(score.tracks):
        if t is None:
            score.tracks[i] = Track(i, "", 0)
    _resolve_tracks(score, d)
    if d.errors:
        raise ScoreErrors(d.errors)
    _warn(score, d)
    score.warnings = d.warnings
    return score


def _add_track_tokens(track, text, line, first_col, d):
    tokens = _expand_groups(_split_tokens(text, first_col), line, d)
    for tok, col in tokens or []:
        if tok != "|":
            track.entries.append((tok, line, col))
    if tokens is None:
        track.entries.append((None, line, first_col))


def _resolve_tracks(score, d):
    """Checks the names and bar marks (@BAR) of every order list, and that each ends on a bar.

    After an unknown pattern or one whose length could not be read, the track's later marks are
    not checked: its ticks are not known.
    """
    for t in score.tracks:
        names, places = [], []
        ticks = offset = 0
        known = True
        last = None
        for tok, line, col in t.entries:
            if tok is None:
                known = False
                continue
            if tok.startswith("@"):
                try:
                    bar = _parse_int(tok[1:], d.where(line, col), "bar")
                except ScoreError as e:
                    d.add(e)
                    continue
                if known and ticks != bar * TICKS_PER_BAR:
                    d.error(
                        line,
                        col,
                        f"track {t.index} reaches {tok} at tick {ticks} "
                        f"(bar {ticks / TICKS_PER_BAR:g}), not at bar {bar}",
                    )
                # Later marks are checked from this one, so that one missing entry is one error.
                ticks_at_mark = bar * TICKS_PER_BAR
                offset += ticks_at_mark - ticks
                ticks = ticks_at_mark
                known = True
                continue
            last = (line, col)
            if tok not in score.patterns:
                d.error(line, col, f"track {t.index} names unknown pattern {tok!r}")
                known = False
                continue
            p = score.patterns[tok]
            known = known and not p.broken
            names.append(tok)
            places.append((line, col))
            ticks += p.ticks()
        ticks -= offset
        if known and last is not None and ticks % TICKS_PER_BAR:
            d.error(
                last[0],
                last[1],
                f"track {t.index} ends at tick {ticks} (bar {ticks / TICKS_PER_BAR:g}), "
                f"not on a bar line",
            )
        t.entries = names
        t.places = places


def _warn(score, d):
    """What compiles but is likely not meant: a pattern no track plays, notes no program sounds."""
    used = set(n for t in score.tracks for n in t.entries)
    for p in score.pool_order():
        if p.name not in used:
            d.warning(p.line, p.col, f"pattern {p.name} is not played by any track")
    for t in score.tracks:
        has_program = warned = False
        for name in t.entries:
            for e in score.patterns[name].events:
                if e.kind == "prog":
                    has_program = True
                    if e.args[0] >= PROGRAM_COUNT:
                        d.warning(
                            e.line,
                            e.col,
                            f"program {e.args[0]} is not one of the {PROGRAM_COUNT} programs: "
                            f"program 0 plays",
                        )
                elif e.kind == "on" and not has_program and not warned:
                    d.warning(
                        e.line,
                        e.col,
                        f"no channel sounds {e.text} on track {t.index}: the track has had "
                        f"no program yet (pN)",
                    )
                    warned = True
                elif e.kind == "set" and e.args[0] >= LIVE_PARAMETERS:
                    d.warning(
                        e.line,
                        e.col,
                        f"parameter {e.args[0]} is not live (0 to {LIVE_PARAMETERS - 1}): "
                        f"it does nothing",
                    )
