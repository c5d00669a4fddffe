"""Reads the text score (patterns and order lists) and encodes it as pool bytes and order words."""

import re

TICKS_PER_BAR = 64

# Header byte 1 is not read by the player; the score uses it to say what a pattern is for.
ROLES = {"control": 0, "voice": 1, "drums": 2, "bass": 3, "chords": 4, "lead": 5, "effect": 6}

NOTE_OFFSETS = {"c": 0, "d": 2, "e": 4, "f": 5, "g": 7, "a": 9, "b": 11}
NOTE_RE = re.compile(r"^([a-g])(#|b)?(-?\d)$")
END_OF_PATTERN = b"\xff\xff"
MAX_WAIT = 32766


COMMENT_RE = re.compile(r"(^|\s)#.*$")


def strip_comment(raw):
    """The line without its comment: a '#' at the start or after a space (c#4 is a note)."""
    return COMMENT_RE.sub("", raw).rstrip()


class ScoreError(Exception):
    """A defect in a source file, with the file and line it was found on."""

    def __init__(self, where, message):
        super().__init__(f"{where}: {message}")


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
    """One record of a pattern: an event, then a wait in ticks before the next record."""

    def __init__(self, kind, args, wait, line):
        self.kind = kind  # "on", "off", "set", "prog"
        self.args = args
        self.wait = wait
        self.line = line


class Pattern:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.role = None
        self.transpose = None
        self.velocity = 64
        self.offset = 0  # pitch offset of the program that plays it: names are heard pitches
        self.at = None
        self.events = []
        self.position = None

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

    def ticks(self, patterns):
        return sum(patterns[n].ticks() for n in self.entries)


class Score:
    def __init__(self):
        self.patterns = {}  # name -> Pattern, in pool order
        self.tracks = [None] * 20
        self.sections = []  # (first bar, last bar, name): the form, for reports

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


def _split_tokens(text):
    return re.findall(r"\(|\)(?:\*\d+)?|[^\s()]+", text)


def _expand_groups(tokens, where):
    """Expands (a b)*3 and a*3 into plain token lists."""
    stack = [[]]
    for tok in tokens:
        if tok == "(":
            stack.append([])
        elif tok.startswith(")"):
            if len(stack) == 1:
                raise ScoreError(where, "')' without '('")
            group = stack.pop()
            count = int(tok[2:]) if tok.startswith(")*") else 1
            stack[-1].extend(group * count)
        else:
            m = re.match(r"^(.+)\*(\d+)$", tok)
            if m and not tok.startswith("@"):
                stack[-1].extend([m.group(1)] * int(m.group(2)))
            else:
                stack[-1].append(tok)
    if len(stack) != 1:
        raise ScoreError(where, "'(' without ')'")
    return stack[0]


def _parse_int(text, where, what):
    try:
        return int(text, 0)
    except ValueError:
        raise ScoreError(where, f"{what} is not a number: {text!r}") from None


def _parse_event_token(tok, pattern, where, cursor):
    """Parses one event token of a pattern body and appends its records.

    Forms: NOTE[:wait] or NOTE:on,off (note on, wait, note off, wait); off[:wait];
    pN[:wait] (program change); sI=V[:wait] (set a live parameter); | checks a bar line.
    """
    if tok == "|":
        if cursor % TICKS_PER_BAR:
            raise ScoreError(where, f"bar line at tick {cursor}, not on a bar ({TICKS_PER_BAR} ticks)")
        return cursor
    head, _, waits = tok.partition(":")
    wait_parts = waits.split(",") if waits else ["0"]
    if len(wait_parts) > 2:
        raise ScoreError(where, f"too many waits in {tok!r}")
    wait_values = [_parse_int(w, where, "wait") for w in wait_parts]
    for w in wait_values:
        if not 0 <= w <= MAX_WAIT:
            raise ScoreError(where, f"wait {w} outside 0..{MAX_WAIT}")
    line = where
    number = note_number(head)
    if number is not None:
        number -= pattern.offset
        pattern.events.append(Event("on", [number], wait_values[0], line))
        if len(wait_values) == 2:
            pattern.events.append(Event("off", [], wait_values[1], line))
    elif len(wait_values) == 2:
        raise ScoreError(where, f"only a note takes two waits: {tok!r}")
    elif head == "off":
        pattern.events.append(Event("off", [], wait_values[0], line))
    elif re.match(r"^p\d+$", head):
        program = int(head[1:])
        if program > 255:
            raise ScoreError(where, f"program {program} does not fit a byte")
        pattern.events.append(Event("prog", [program], wait_values[0], line))
    elif re.match(r"^s\d+=-?\d+$", head):
        index, value = (int(x) for x in head[1:].split("="))
        if index > 255 or not -128 <= value <= 127:
            raise ScoreError(where, f"parameter {index}={value} does not fit the record")
        pattern.events.append(Event("set", [index, value], wait_values[0], line))
    else:
        raise ScoreError(where, f"unknown event {tok!r}")
    return cursor + sum(wait_values)


def _parse_pattern_header(words, where, line_no):
    if len(words) < 2:
        raise ScoreError(where, "pattern needs a name")
    p = Pattern(words[1], line_no)
    for opt in words[2:]:
        key, eq, value = opt.partition("=")
        if not eq:
            raise ScoreError(where, f"pattern option {opt!r} is not key=value")
        if key == "role":
            if value not in ROLES:
                raise ScoreError(where, f"unknown role {value!r} (one of {', '.join(ROLES)})")
            p.role = ROLES[value]
        elif key == "transpose":
            p.transpose = note_number(value) if note_number(value) is not None else _parse_int(value, where, "transpose")
        elif key == "velocity":
            p.velocity = _parse_int(value, where, "velocity")
        elif key == "at":
            p.at = _parse_int(value, where, "position")
        elif key == "offset":
            p.offset = _parse_int(value, where, "offset")
        else:
            raise ScoreError(where, f"unknown pattern option {key!r}")
    if p.role is None:
        raise ScoreError(where, f"pattern {p.name} needs a role")
    return p


def _finish_pattern(p, where):
    if p.transpose is None:
        notes = p.notes()
        p.transpose = min(notes) if notes else 127
    for e in p.events:
        if e.kind == "on" and not 0 <= e.args[0] - p.transpose <= 255:
            raise ScoreError(f"{where}:{e.line}", f"note {e.args[0]} is below the transpose {p.transpose} of {p.name}")
    if not 0 <= p.transpose <= 255 or not 0 <= p.velocity <= 255:
        raise ScoreError(f"{where}:{p.line}", f"transpose or velocity of {p.name} does not fit a byte")


def parse_score(text, filename="score"):
    """Parses the score text. Sections:

    pattern NAME role=ROLE [transpose=N] [velocity=V] [offset=N] [at=POS]
      (with offset=N the note names are the pitches heard from a program that shifts by N)
        event tokens on indented lines
    track N [label]: entries...   (continued on indented lines)
    section FIRST-LAST name         (the form, bars counted from 0)
    """
    score = Score()
    current_pattern = None
    current_track = None
    cursor = 0
    for line_no, raw in enumerate(text.splitlines(), 1):
        where = f"{filename}:{line_no}"
        line = strip_comment(raw)
        if not line.strip():
            continue
        indented = line[0] in " \t"
        words = line.split()
        if not indented:
            if current_pattern is not None:
                _finish_pattern(current_pattern, filename)
            current_pattern = None
            current_track = None
            if words[0] == "pattern":
                p = _parse_pattern_header(words, where, line_no)
                if p.name in score.patterns:
                    raise ScoreError(where, f"pattern {p.name} defined twice")
                score.patterns[p.name] = p
                current_pattern = p
                cursor = 0
            elif words[0] == "section":
                m = re.match(r"^section\s+(\d+)-(\d+)\s+(.+)$", line)
                if not m or int(m.group(1)) > int(m.group(2)):
                    raise ScoreError(where, "expected 'section FIRST-LAST name'")
                score.sections.append((int(m.group(1)), int(m.group(2)), m.group(3).strip()))
            elif words[0] == "track":
                head, colon, rest = line.partition(":")
                hw = head.split()
                if not colon or len(hw) < 2:
                    raise ScoreError(where, "expected 'track N [label]: entries'")
                index = _parse_int(hw[1], where, "track")
                if not 0 <= index < 20:
                    raise ScoreError(where, f"note track {index} outside 0..19")
                if score.tracks[index] is not None:
                    raise ScoreError(where, f"track {index} defined twice")
                current_track = Track(index, " ".join(hw[2:]), line_no)
                score.tracks[index] = current_track
                _add_track_tokens(current_track, rest, where)
            else:
                raise ScoreError(where, f"expected 'pattern', 'track' or 'section', found {words[0]!r}")
        elif current_pattern is not None:
            for tok in _expand_groups(_split_tokens(line), where):
                cursor = _parse_event_token(tok, current_pattern, where, cursor)
        elif current_track is not None:
            _add_track_tokens(current_track, line, where)
        else:
            raise ScoreError(where, "indented line outside a pattern or track")
    if current_pattern is not None:
        _finish_pattern(current_pattern, filename)
    for i, t in enumerate(score.tracks):
        if t is None:
            score.tracks[i] = Track(i, "", 0)
    _resolve_tracks(score, filename)
    return score


def _add_track_tokens(track, text, where):
    for tok in _expand_groups(_split_tokens(text), where):
        if tok != "|":
            track.entries.append((tok, where))


def _resolve_tracks(score, filename):
    """Checks the names and bar marks (@BAR) of every order list."""
    for t in score.tracks:
        names = []
        ticks = 0
        for tok, where in t.entries:
            if tok.startswith("@"):
                bar = _parse_int(tok[1:], where, "bar")
                if ticks != bar * TICKS_PER_BAR:
                    raise ScoreError(where, f"track {t.index} reaches {tok} at tick {ticks} "
                                            f"(bar {ticks / TICKS_PER_BAR:g}), not at bar {bar}")
                continue
            if tok not in score.patterns:
                raise ScoreError(where, f"track {t.index} names unknown pattern {tok!r}")
            names.append(tok)
            ticks += score.patterns[tok].ticks()
        t.entries = names
