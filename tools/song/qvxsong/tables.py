"""The song's engine tables as raw bytes and words, decoded the way the player reads them."""

import struct

ROWS = 3409
LANES = 16
SAMPLES_PER_TICK = 1250
SAMPLES_PER_CURVE_ROW = 625
REST_FLAG = 0x8000


class TableError(Exception):
    pass


class Record:
    def __init__(self, offset, wait, code, args):
        self.offset = offset
        self.wait = wait
        self.code = code
        self.args = args


class PoolPattern:
    def __init__(self, position, header, records, size, wait_forms):
        self.position = position
        self.transpose, self.role, self.velocity, self.has_velocity = header
        self.records = records
        self.size = size
        self.wait_forms = wait_forms  # (wait, bytes used) of every record

    def ticks(self):
        return sum(r.wait for r in self.records)


class SongTables:
    """ORDR words, PATT bytes, CSEG bytes and CORD words of one song."""

    def __init__(self, order_words, pool, segments, curve_words):
        self.order_words = list(order_words)
        self.pool = bytes(pool)
        self.segments = bytes(segments)
        self.curve_words = list(curve_words)

    # Note tracks -----------------------------------------------------------

    def read_pattern(self, pos):
        """Decodes the pattern whose header is at pos; raises TableError past the pool's end."""
        pool = self.pool
        if pos + 4 > len(pool):
            raise TableError(f"pattern header at {pos} runs past the pool")
        header = tuple(pool[pos : pos + 4])
        i = pos + 4
        records, forms = [], []
        while True:
            if i + 1 < len(pool) and pool[i] == 0xFF and pool[i + 1] == 0xFF:
                i += 2
                break
            if i >= len(pool):
                raise TableError(f"pattern at {pos} runs past the pool")
            start = i
            b0 = pool[i]
            if b0 < 0x80:
                wait, i = b0, i + 1
            else:
                if i + 1 >= len(pool):
                    raise TableError(f"pattern at {pos} runs past the pool")
                wait, i = (b0 & 0x7F) * 256 + pool[i + 1], i + 2
            forms.append((wait, i - start))
            if i >= len(pool):
                raise TableError(f"pattern at {pos} runs past the pool")
            code = pool[i]
            i += 1
            nargs = {0: 1 + (1 if header[3] else 0), 1: 0, 2: 2, 3: 1}.get(code, 0)
            if i + nargs > len(pool):
                raise TableError(f"pattern at {pos} runs past the pool")
            records.append(Record(start, wait, code, list(pool[i : i + nargs])))
            i += nargs
        return PoolPattern(pos, header, records, i - pos, forms)

    def pool_patterns(self):
        """The patterns back to back after the opening marker."""
        patterns, pos = [], 2
        while pos < len(self.pool):
            p = self.read_pattern(pos)
            patterns.append(p)
            pos += p.size
        return patterns

    def order_lists(self):
        lists, current = [], []
        for w in self.order_words:
            if w == 0:
                lists.append(current)
                current = []
            else:
                current.append(w)
        if current:
            lists.append(current)
        return lists

    def track_events(self, entries):
        """(tick, code, args, pattern) of every event a track plays, and its length in ticks."""
        events, tick = [], 0
        for pos in entries:
            p = self.read_pattern(pos)
            for r in p.records:
                events.append((tick, r.code, r.args, p))
                tick += r.wait
        return events, tick

    # Curves ----------------------------------------------------------------

    def segment_lanes(self):
        """Per lane, the (length, target) segments; raises TableError on a malformed stream."""
        s, i, lanes = self.segments, 0, []
        for lane in range(LANES):
            segs, total = [], 0
            while total < ROWS:
                if total == 0:
                    if i >= len(s):
                        raise TableError(f"curve stream ends in lane {lane}")
                    n, t, i = 1, s[i], i + 1
                else:
                    if i + 1 >= len(s):
                        raise TableError(f"curve stream ends in lane {lane}")
                    n, t, i = s[i], s[i + 1], i + 2
                if n == 0:
                    raise TableError(f"zero segment length in lane {lane}")
                segs.append((n, t))
                total += n
            if total != ROWS:
                raise TableError(f"lane {lane} segments add up to {total}, not {ROWS}")
            lanes.append(segs)
        if i != len(s):
            raise TableError(f"{len(s) - i} curve stream bytes after lane 15")
        return lanes

    def curve_lists(self):
        """The three curve lists as (rest, count, start_row) entries plus each list's words."""
        lists, i, w = [], 0, self.curve_words
        while i < len(w) and len(lists) < 3:
            entries, start = [], i
            while True:
                if i >= len(w):
                    raise TableError(f"curve list {len(lists)} has no terminator")
                first = w[i]
                i += 1
                if first == 0:
                    break
                if first & REST_FLAG:
                    entries.append((True, first & 0x7FFF, 0))
                else:
                    if i >= len(w):
                        raise TableError(f"curve list {len(lists)} ends inside an entry")
                    entries.append((False, first, w[i]))
                    i += 1
            lists.append((entries, w[start:i]))
        if len(lists) != 3 or i != len(w):
            raise TableError("the curve lists are not exactly three terminated lists")
        return lists


# Song files ----------------------------------------------------------------


def write_song_file(tables):
    """A QVXS version 1 song file with the four required chunks."""

    def chunk(tag, payload):
        return tag + struct.pack("<I", len(payload)) + payload

    out = b"QVXS" + struct.pack("<I", 1)
    out += chunk(b"ORDR", struct.pack(f"<{len(tables.order_words)}H", *tables.order_words))
    out += chunk(b"PATT", tables.pool)
    out += chunk(b"CSEG", tables.segments)
    out += chunk(b"CORD", struct.pack(f"<{len(tables.curve_words)}H", *tables.curve_words))
    return out


def read_song_file(data):
    """Reads the four required chunks of a QVXS file (the engine's loader does the full
    validation)."""
    if data[:4] != b"QVXS" or len(data) < 8 or struct.unpack("<I", data[4:8])[0] != 1:
        raise TableError("not a QVXS version 1 song file")
    chunks, i = {}, 8
    while i < len(data):
        if i + 8 > len(data):
            raise TableError(f"truncated chunk header at byte {i}")
        tag = data[i : i + 4].decode("latin-1")
        (size,) = struct.unpack("<I", data[i + 4 : i + 8])
        if i + 8 + size > len(data):
            raise TableError(f"chunk {tag} at byte {i} is truncated")
        chunks[tag] = data[i + 8 : i + 8 + size]
        i += 8 + size
    for tag in ("ORDR", "PATT", "CSEG", "CORD"):
        if tag not in chunks:
            raise TableError(f"chunk {tag} missing")

    def words(b):
        return list(struct.unpack(f"<{len(b) // 2}H", b[: len(b) // 2 * 2]))

    return SongTables(words(chunks["ORDR"]), chunks["PATT"], chunks["CSEG"], words(chunks["CORD"]))
