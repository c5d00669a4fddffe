"""Builds the song's tables from its three source files."""

import errno
import os
import stat
import tempfile

from . import score as score_mod
from . import voicesrc
from .tables import SongTables

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

# Order entries are 16-bit pool positions: a pattern that a track plays must begin below this.
MAX_PATTERN_POSITION = 0xFFFF


class BuildError(Exception):
    """The sources do not make a song; messages holds one PATH:LINE:COLUMN: line per defect."""

    def __init__(self, messages):
        if isinstance(messages, str):
            messages = [messages]
        super().__init__("\n".join(messages))
        self.messages = list(messages)


class Song:
    def __init__(self, score, voice, lanes, tables, problems, source_names, warnings=()):
        self.score = score
        self.voice = voice
        self.lanes = lanes
        self.tables = tables
        # What the built-in song must not show but any other song may: a pattern away from its at=,
        # curves fitted from other phrases. Warnings for a song of one's own.
        self.problems = problems
        self.source_names = source_names
        self.warnings = list(warnings)


def _read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise BuildError(f"{path}: {e.strerror}") from None
    except UnicodeDecodeError as e:
        raise BuildError(f"{path}: not UTF-8 text ({e.reason} at byte {e.start})") from None


def _rel(path):
    return os.path.relpath(os.path.abspath(path), ROOT)


def build_song(score_path, voice_path, curves_path):
    """The song of these sources. Messages name each file as it was given."""
    try:
        score = score_mod.parse_score(_read(score_path), score_path)
        voice = voicesrc.parse_voice(_read(voice_path), voice_path)
        lanes, stamp = voicesrc.parse_segments(_read(curves_path), curves_path)
    except score_mod.ScoreErrors as e:
        raise BuildError(e.messages) from None
    except score_mod.ScoreError as e:
        raise BuildError(str(e)) from None
    problems = []
    if stamp != voice.analysis_hash():
        problems.append(
            f"{curves_path}:1:1: was fitted from other phrases than {voice_path} holds: "
            f"run tools/song/voicefit"
        )
    pool = score.layout()
    used = set(n for t in score.tracks for n in t.entries)
    errors = []
    for p in score.pool_order():
        if p.at is not None and p.at != p.position:
            problems.append(
                f"{score_path}:{p.line}:{p.col}: "
                f"pattern {p.name} lies at {p.position}, not at {p.at}"
            )
        if p.name in used and p.position > MAX_PATTERN_POSITION:
            errors.append(
                f"{score_path}:{p.line}:{p.col}: "
                f"pattern {p.name} lies at byte {p.position} of the pool: "
                f"order entries reach only the first {MAX_PATTERN_POSITION} bytes"
            )
    bad = [
        (i, n, t)
        for i, segs in enumerate(lanes)
        for n, t in segs
        if not (0 <= n <= 255 and 0 <= t <= 255)
    ]
    if bad:
        errors.append(
            f"{curves_path}:1:1: segment (lane, length, target) {bad[0]} does not fit a byte"
        )
    if errors:
        raise BuildError(errors)
    tables = SongTables(
        score.order_words(),
        pool,
        voicesrc.encode_segments(lanes),
        voice.list_words(0) + voice.list_words(1) + voice.list_words(2),
    )
    return Song(
        score,
        voice,
        lanes,
        tables,
        problems,
        [_rel(score_path), _rel(voice_path), _rel(curves_path)],
        score.warnings,
    )


def output_problem(path, inputs=()):
    """Why a tool may not write `path`, as one line, or None: it is one of its
    inputs (the same name, or one file under two names through .. or a link),
    or a file already there that the user could not open for writing (as a
    plain write would refuse it; root may write anything)."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    for p in inputs:
        if p and os.path.exists(p) and os.path.samefile(path, p):
            return f"{printable_name(path)}: the output would replace the input {printable_name(p)}"
    if stat.S_ISREG(st.st_mode) and not os.access(
        path, os.W_OK, effective_ids=os.access in os.supports_effective_ids
    ):
        return f"cannot write {printable_name(path)}: {os.strerror(errno.EACCES)}"
    return None


def printable_name(path):
    """A file name as a one-line message shows it: control characters as \\n,
    \\t, \\r or \\xNN."""
    named = {"\n": "\\n", "\t": "\\t", "\r": "\\r"}
    return "".join(c if " " <= c != "\x7f" else named.get(c, "\\x%02X" % ord(c)) for c in str(path))


def write_atomic(path, data):
    """Writes data under a temporary name beside the file, then renames it into
    place. A link is followed and stays; a file replaced keeps its mode (and
    its owner and group where the user may set them), a new one gets the mode
    the umask leaves; a FIFO or a device is written directly."""
    target = os.path.realpath(path)
    try:
        st = os.stat(target)
    except FileNotFoundError:
        st = None
    if st is not None and not stat.S_ISREG(st.st_mode):
        with open(target, "wb") as f:
            f.write(data)
        return
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(target), prefix=".songc-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            if st is not None:
                try:
                    os.fchown(f.fileno(), st.st_uid, st.st_gid)
                except OSError:
                    try:
                        os.fchown(f.fileno(), -1, st.st_gid)
                    except OSError:
                        pass  # only root gives files away: the user's own they stay
                os.fchmod(f.fileno(), stat.S_IMODE(st.st_mode))
            else:
                umask = os.umask(0)
                os.umask(umask)
                os.fchmod(f.fileno(), 0o666 & ~umask)
        os.replace(tmp, target)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
