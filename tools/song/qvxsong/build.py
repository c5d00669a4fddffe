"""Builds the song's tables from its three source files."""

import os
import tempfile

from . import score as score_mod
from . import voicesrc
from .tables import SongTables

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


class BuildError(Exception):
    pass


class Song:
    def __init__(self, score, voice, lanes, tables, problems, source_names):
        self.score = score
        self.voice = voice
        self.lanes = lanes
        self.tables = tables
        self.problems = problems
        self.source_names = source_names


def _read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise BuildError(f"{path}: {e.strerror}") from None


def _rel(path):
    return os.path.relpath(os.path.abspath(path), ROOT)


def build_song(score_path, voice_path, curves_path):
    try:
        score = score_mod.parse_score(_read(score_path), _rel(score_path))
        voice = voicesrc.parse_voice(_read(voice_path), _rel(voice_path))
        lanes, stamp = voicesrc.parse_segments(_read(curves_path), _rel(curves_path))
    except score_mod.ScoreError as e:
        raise BuildError(str(e)) from None
    problems = []
    if stamp != voice.analysis_hash():
        problems.append(f"{_rel(curves_path)} was fitted from other phrases than {_rel(voice_path)} holds: "
                        f"run tools/song/voicefit")
    pool = score.layout()
    for p in score.pool_order():
        if p.at is not None and p.at != p.position:
            problems.append(f"pattern {p.name} lies at {p.position}, not at {p.at}")
    bad = [(i, n, t) for i, segs in enumerate(lanes) for n, t in segs if not (0 <= n <= 255 and 0 <= t <= 255)]
    if bad:
        raise BuildError(f"{_rel(curves_path)}: segment (lane, length, target) {bad[0]} does not fit a byte")
    tables = SongTables(score.order_words(), pool, voicesrc.encode_segments(lanes),
                        voice.list_words(0) + voice.list_words(1) + voice.list_words(2))
    return Song(score, voice, lanes, tables, problems, [_rel(score_path), _rel(voice_path), _rel(curves_path)])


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
