#!/usr/bin/python3
"""Watches the copy of the program that the watch mode forks to run ahead
through the song: under a private Xvfb with SDL's disk audio driver, it starts
`quorvanthelix --song SCORE --watch [--from T]`, and tells how long the copy
lives, the processor time it takes, the memory of the program and of the copy
(resident, and of that the shared region's pages), and the gaps in the live
sound (runs of silence after the sound has begun) while the copy runs.

  ahead_probe.py --program build/shell/quorvanthelix [--from 120] [--runs 5]
      [--seconds 8] [--save AFTER:local|whole|broken ...]
      [--shim build/tests/integration/libswap_clock.so]

--save saves the watched copy of the score AFTER seconds of sound: with a part
rested from a bar shortly before the moment (local), every pattern at another
velocity (whole, a song that changes from its first bar), or a note name that
does not compile (broken). Each save that compiles ends the copy and forks a
new one once the way to the moment is over (a whole one forks its copy at
once, on the new song, while the old song plays on); the time from the save to the
"changed" line and to the new sound (the first after a silence of 5 ms or
more, or none), and the longest silence from the save to five seconds after
it (or to the next save), are told. --shim (swap_clock.c, preloaded) times every
frame shown: the longest gap between two from half a second before the save
to three seconds after it (or to the next save) is told, beside the median one.
`taskset -c A,B ahead_probe.py ...` confines the program, its copy and the
X server to two processors.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import SAMPLE_RATE  # noqa: E402

SCORE = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
    "songs",
    "quorvanthelix.score",
)
BAR_S = 80000 / SAMPLE_RATE
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def status_kb(pid, field):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def private_kb(pid):
    """Memory of the process's own: its pages that no other process shares."""
    total = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Private_"):
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    except (OSError, IndexError):
        return None


# Parts rested from a bar on, as the watch test saves them: (bar, old, new).
LOCAL_EDITS = [
    (17, "@17 bI4 bI4 @25", "@17 rest8 @25"),
    (41, "@41 bG bA bB bD bG bA bB bB @49", "@41 rest8 @49"),
    (65, "@65\n    aB setup aB setup aG setup aG setup @73", "@65\n    rest8 @73"),
    (121, "@121 bB bB", "@121 rest2"),
]


def saved_text(text, kind, moment_s):
    """The score after a save: one part rested from the latest bar of the table
    before the moment, or every pattern at another velocity (the song changes
    from its first bar)."""
    if kind == "whole":
        return text.replace("velocity=16", "velocity=40")
    if kind == "broken":
        return text.replace("p2 d5:6,2 b4:6,2", "p2 d5:6,2 h4:6,2", 1)
    edits = [e for e in LOCAL_EDITS if e[0] * BAR_S < moment_s]
    headless.check(edits, "no part to rest before %.1f s" % moment_s)
    _, old, new = edits[-1]
    return text.replace(old, new)


def saves_frames(log, saved_at, until):
    """The longest gap between two frames shown from half a second before the
    save to three seconds after it (or to until), in seconds, and the median
    gap of the run."""
    try:
        with open(log) as f:
            times = [float(line) for line in f if line.strip()]
    except OSError:
        return None, None
    gaps = sorted(b - a for a, b in zip(times, times[1:]))
    near = [
        b - a
        for a, b in zip(times, times[1:])
        if saved_at - 0.5 <= a and b <= min(saved_at + 3, until)
    ]
    if not gaps or not near:
        return None, None
    return max(near), gaps[len(gaps) // 2]


def probe(args, ws, run):
    with open(SCORE, encoding="utf-8") as f:
        score = f.read()
    copy = ws.path("probe-%d.score" % run)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(score)
    audio_file = ws.path("probe-%d.raw" % run)
    env = dict(ws.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio_file)
    swap_log = ws.path("probe-%d.swaps" % run)
    if args.shim:
        env.update(LD_PRELOAD=os.path.abspath(args.shim), QVX_SWAP_LOG=swap_log)
    options = ["--song", copy, "--watch"] + (["--from", args.start] if args.start else [])
    stderr_file = ws.path("probe-%d.stderr" % run)
    stderr = open(stderr_file, "wb")
    program = subprocess.Popen(
        [args.program] + options, env=env, stdout=subprocess.DEVNULL, stderr=stderr
    )
    copies = {}  # pid: [first seen, last seen, cpu, rss, shared]
    peak_parent = 0
    peak_own = 0
    next_walk = 0.0
    saves = []
    pending = sorted(args.save)
    text = score
    started = time.monotonic()
    sound_at = None
    try:
        end = started + 60
        while time.monotonic() < end:
            headless.check(program.poll() is None, "the program ended with %s" % program.poll())
            now = time.monotonic()
            if sound_at is None and headless.file_size(audio_file) > 0:
                with open(audio_file, "rb") as f:
                    if f.read().count(0) != headless.file_size(audio_file):
                        sound_at = now
                        end = now + args.seconds
            if sound_at is not None and pending and now >= sound_at + pending[0][0]:
                after, kind = pending.pop(0)
                moment = float(args.start or 0) + now - sound_at
                saved = saved_text(text, kind, moment)
                # The next save starts from the last one that compiles.
                text = text if kind == "broken" else saved
                growth = [(time.monotonic(), headless.file_size(audio_file))]
                with open(copy, "w", encoding="utf-8") as f:
                    f.write(saved)
                saves.append(
                    {"at": time.monotonic(), "growth": growth, "moment": moment, "kind": kind}
                )
            if saves:
                saves[-1]["growth"].append((time.monotonic(), headless.file_size(audio_file)))
                if "changed_at" not in saves[-1]:
                    with open(stderr_file, "rb") as f:
                        said = f.read().count(b"changed: the new song plays from")
                    if said > sum(1 for s in saves[:-1] if s["kind"] != "broken"):
                        saves[-1]["changed_at"] = time.monotonic()
            peak_parent = max(peak_parent, status_kb(program.pid, "VmRSS"))
            # Walking the program's page tables takes a while: twice a second.
            if now >= next_walk:
                next_walk = now + 0.5
                peak_own = max(peak_own, private_kb(program.pid))
            for c in headless.children(program.pid):
                # The song compiler at a save is a child too.
                if headless.comm(c) != headless.comm(program.pid):
                    continue
                seen = copies.setdefault(c, [now, now, 0.0, 0, 0, 0, 0.0])
                seen[1] = now
                cpu = cpu_seconds(c)
                if cpu is not None:
                    seen[2] = cpu
                seen[3] = max(seen[3], status_kb(c, "VmRSS"))
                seen[4] = max(seen[4], status_kb(c, "RssShmem"))
                if now >= seen[6]:
                    seen[6] = now + 0.1
                    seen[5] = max(seen[5], private_kb(c))
            time.sleep(0.005)
        parent_now = status_kb(program.pid, "VmRSS")
        own_now = private_kb(program.pid)
    finally:
        ws.stop(program)
    with open(audio_file, "rb") as f:
        played = f.read()
    report = []
    # The song compiler's process before its exec has the program's name too:
    # a copy is one that touched the shared region.
    made = [c for _, c in sorted(copies.items()) if c[4] > 0]
    for n, (first, last, cpu, rss, shared, own, _) in enumerate(made):
        report.append(
            "copy %d: lived %.2f s (%.2f s of processor), resident %.1f MB: %.1f MB of the"
            " shared region, %.1f MB its own"
            % (n, last - first, cpu, rss / 1024.0, shared / 1024.0, own / 1024.0)
        )
    for n, saved in enumerate(saves):
        since = saved["growth"][0][1] - saved["growth"][0][1] % 4
        until = since + SAMPLE_RATE * 4 * 5
        if n + 1 < len(saves):
            until = min(until, saves[n + 1]["growth"][0][1])
        data = played[since:]
        silence = data.find(b"\0" * (SAMPLE_RATE // 200) * 4)
        heard = None
        if silence >= 0:
            _, zeros = headless.skip_silence(data[silence - silence % 4 :])
            start = since + silence - silence % 4 + zeros * 4
            heard = next((t for t, size in saved["growth"] if size > start), None)
        near = played[since:until]
        runs = headless.silence_runs_after_sound(near, 1)
        longest = max((r[1] for r in runs), default=0)
        frame_gap, median_gap = None, None
        if args.shim:
            next_at = saves[n + 1]["at"] if n + 1 < len(saves) else saved["at"] + 3
            frame_gap, median_gap = saves_frames(swap_log, saved["at"], next_at)
        report.append(
            'save (%s) at %.1f s: "changed" %s after it, the new sound (after a silence)'
            " reached the device %s after it; longest silence around it %.1f ms%s"
            % (
                saved["kind"],
                saved["moment"],
                "%.3f s" % (saved["changed_at"] - saved["at"])
                if "changed_at" in saved
                else "never",
                "never" if heard is None else "%.3f s" % (heard - saved["at"]),
                1000.0 * longest / SAMPLE_RATE,
                ""
                if frame_gap is None
                else "; longest frame gap around it %.1f ms (median %.1f ms)"
                % (1000 * frame_gap, 1000 * median_gap),
            )
        )
    sound, _ = headless.skip_silence(played)
    offset = len(played) - len(sound)
    gaps = headless.silence_runs_after_sound(sound)
    for saved in saves:
        # The silence of the way after a save is not a gap.
        cut = (saved["growth"][0][1] - offset) // 4
        gaps = [g for g in gaps if g[0] < cut or g[0] > cut + SAMPLE_RATE * 4]
    if args.shim:
        try:
            with open(swap_log) as f:
                shown = [float(line) for line in f if line.strip()]
        except OSError:
            shown = []
        # Away from the saves: from a second after the first frame, a second
        # before each save to four seconds after it left out.
        away = [
            b - a
            for a, b in zip(shown, shown[1:])
            if a > shown[0] + 1 and all(b < s["at"] - 1 or a > s["at"] + 4 for s in saves)
        ]
        report.append(
            "frames: the longest gap away from the saves %s"
            % ("%.1f ms" % (1000 * max(away)) if away else "?")
        )
    report.append(
        "program: resident %.1f MB at most, %.1f MB at the end (its own %.1f MB at most, %.1f MB"
        " at the end); %.1f s of sound, %d gaps%s"
        % (
            peak_parent / 1024.0,
            parent_now / 1024.0,
            peak_own / 1024.0,
            own_now / 1024.0,
            len(sound) / 4.0 / SAMPLE_RATE,
            len(gaps),
            "".join(" (%d frames at %.2f s)" % (g[1], g[0] / SAMPLE_RATE) for g in gaps[:5]),
        )
    )
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the quorvanthelix binary")
    parser.add_argument("--from", dest="start", help="the moment the run starts from")
    parser.add_argument("--seconds", type=float, default=8.0, help="sound to listen to")
    parser.add_argument(
        "--save",
        action="append",
        default=[],
        type=lambda v: (float(v.split(":")[0]), v.split(":")[1]),
        help="AFTER:KIND, a save AFTER seconds of sound: local (a part rested) or whole",
    )
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--shim", help="libswap_clock.so, to time the frames shown")
    parser.add_argument("--keep", action="store_true", help="keep the workspace")
    args = parser.parse_args()
    with headless.Workspace(keep=args.keep) as ws:
        ws.start_xvfb()
        for run in range(args.runs):
            for line in probe(args, ws, run):
                print("run %d: %s" % (run, line))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
