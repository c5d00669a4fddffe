"""Builds the song's tables from its three source files."""

import os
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
        problems.append(f"{curves_path}:1:1: was fitted from other phrases than {voice_path} holds: "
                        f"run tools/song/voicefit")
    pool = score.layout()
    used = set(n for t in score.tracks for n in t.entries)
    errors = []
    for p in score.pool_order():
        if p.at is not None and p.at != p.position:
            problems.append(f"{score_path}:{p.line}:{p.col}: pattern {p.name} lies at {p.position}, not at {p.at}")
        if p.name in used and p.position > MAX_PATTERN_POSITION:
            errors.append(f"{score_path}:{p.line}:{p.col}: pattern {p.name} lies at byte {p.position} of the pool: "
                          f"order entries reach only the first {MAX_PATTERN_POSITION} bytes")
    bad = [(i, n, t) for i, segs in enumerate(lanes) for n, t in segs if not (0 <= n <= 255 and 0 <= t <= 255)]
    if bad:
        errors.append(f"{curves_path}:1:1: segment (lane, length, target) {bad[0]} does not fit a byte")
    if errors:
        raise BuildError(errors)
    tables = SongTables(score.order_words(), pool, voicesrc.encode_segments(lanes),
                        voice.list_words(0) + voice.list_words(1) + voice.list_words(2))
    return Song(score, voice, lanes, tables, problems, [_rel(score_path), _rel(voice_path), _rel(curves_path)],
                score.warnings)


def write_atomic(path, data):
    """Writes data under a temporary name in the same folder, then renames it into place."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=folder, prefix=".songc-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
