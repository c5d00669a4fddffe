"""A composer's summary of the song: pool layout, track lengths and entry counts against their
goals."""

from . import facts
from .score import TICKS_PER_BAR
from .voicesrc import CURVE_TICKS_PER_BAR


def text(song):
    s = song.score
    lines = ["pool:"]
    for p in s.pool_order():
        mark = (
            "" if p.at is None else (" (fixed)" if p.at == p.position else f" (WANTED AT {p.at})")
        )
        lines.append(
            f"  {p.position:5d} {len(p.encode()):4d} B {p.ticks():5d} ticks  {p.name}{mark}"
        )
    end = 2 + sum(len(p.encode()) for p in s.pool_order())
    lines.append(
        f"  pool {end} bytes (goal {facts.POOL_BYTES}), "
        f"{len(s.patterns)} patterns (goal {facts.PATTERN_COUNT})"
    )
    lines.append("tracks:")
    for t in s.tracks:
        ticks = t.ticks(s.patterns)
        goal_t, goal_n = facts.TRACK_TICKS[t.index], facts.ENTRIES_PER_TRACK[t.index]
        flag = "" if (ticks, len(t.entries)) == (goal_t, goal_n) else "   <--"
        lines.append(
            f"  {t.index:2d} {t.label:10s} {len(t.entries):3d}/{goal_n:3d} entries "
            f"{ticks / TICKS_PER_BAR:7.2f}/{goal_t / TICKS_PER_BAR:g} bars{flag}"
        )
    lines.append("curve lists:")
    for k in range(3):
        entries = song.voice.lists[k]
        ticks = sum(e.count for e in entries)
        rests = sum(1 for e in entries if e.rest)
        goal = facts.CURVE_LISTS[k]
        lines.append(
            f"  {k}: {rests}/{goal[0]} rests {len(entries) - rests}/{goal[1]} plays "
            f"{ticks}/{goal[3]} ticks (bar {ticks / CURVE_TICKS_PER_BAR:.2f})"
        )
    return "\n".join(lines)
