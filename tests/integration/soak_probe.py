#!/usr/bin/python3
"""Runs the real program under a private Xvfb with its sound recorded (SDL's
disk driver, paced in real time) and the time of every buffer swap logged by a
preloaded shim, and counts what a listener and a viewer would notice: gaps in
the sound, late frames, and the frame interval per scene kind.

  soak_probe.py --program build/shell/quorvanthelix \\
      --shim build/tests/integration/libswap_clock.so [--seconds 60] \\
      [--busy N] [--resizes N --resize-from S --resize-seconds S] [--runs N] \\
      [--scene-script build/tests/integration/scene-script]

Without --seconds the song plays to its end and the program ends by itself.
--busy starts N busy processes beside the program for the whole run (they run
wherever the probe may run, so `taskset -c 0,1 soak_probe.py` confines all of
it to two cores). --resizes resizes the window N times, alternating between two
sizes, spread evenly over --resize-seconds from --resize-from on. The scene of
each buffer comes from the scene-script tool (by default the one beside the
shim), which prints the scene script as the program's timeline plays it.

A gap is a run of silence after the song's sound has begun (the song itself is
never silent from then on); a frame is late when it is shown more than one
frame period after its due time, the due times being the 28.3125 ms grid that
the earliest frame sets.
"""

import argparse
import os
import re
import subprocess
import sys
import time

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import BUFFER_FRAMES, SAMPLE_RATE  # noqa: E402

FRAME_PERIOD_S = 0.0283125
TITLE = "Quorvanthelix"
ENTRY_LINE = re.compile(r"(\d+) 0x[0-9A-F]{4} (\S+)")
END_LINE = re.compile(r"(\d+) end")


def scene_kinds(scene_script):
    """The scene kind of every buffer the script covers, buffer 1 first, as the
    scene-script tool prints the program's own script."""
    printed = subprocess.run([scene_script], check=True, stdout=subprocess.PIPE, text=True)
    return read_scene_script(printed.stdout)


def read_scene_script(text):
    """The kind of every buffer, read from the scene-script tool's lines (each entry's first
    buffer, flags word and kind, then the buffer from which the last entry stays).
    Raises ValueError on any line it cannot read or entries that do not follow
    each other, rather than give later buffers the wrong scene."""
    entries = []
    end = None
    for number, line in enumerate(text.splitlines(), 1):
        entry = ENTRY_LINE.fullmatch(line)
        last = END_LINE.fullmatch(line)
        if end is not None or not (entry or last):
            raise ValueError("scene script line %d is not an entry: %r" % (number, line))
        if entry:
            entries.append((int(entry.group(1)), entry.group(2)))
        else:
            end = int(last.group(1))
    if end is None or not entries:
        raise ValueError("the scene script has no entries or no end line")
    if entries[0][0] != 1:
        raise ValueError("the scene script begins at buffer %d, not 1" % entries[0][0])
    kinds = []
    for (start, kind), (following, _) in zip(entries, entries[1:] + [(end, None)]):
        if following <= start:
            raise ValueError("the entry at buffer %d is followed at buffer %d" % (start, following))
        kinds += [kind] * (following - start)
    return kinds


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * p / 100))]


def resize_storm(display_name, window_id, count, seconds):
    from Xlib import display as xdisplay

    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        started = time.monotonic()
        for i in range(count):
            size = (1280, 720) if i % 2 else (1024, 576)
            window.configure(width=size[0], height=size[1])
            d.flush()
            wait = started + seconds * (i + 1) / count - time.monotonic()
            if wait > 0:
                time.sleep(wait)
        d.sync()
    finally:
        d.close()


def one_run(args):
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    try:
        with headless.Workspace() as ws:
            ws.start_xvfb()
            env = dict(ws.env)
            env.update(
                SDL_AUDIODRIVER="disk",
                SDL_DISKAUDIOFILE=ws.path("played.raw"),
                QVX_SWAP_LOG=ws.path("swaps.log"),
                LD_PRELOAD=os.path.abspath(args.shim),
            )
            started = time.monotonic()
            program = subprocess.Popen([args.program], env=env, stderr=subprocess.DEVNULL)
            try:
                if args.resizes:
                    window = headless.find_window(ws.env["DISPLAY"], TITLE, timeout=20)
                    headless.check(window is not None, "no window appeared")
                    time.sleep(max(0.0, started + args.resize_from - time.monotonic()))
                    resize_storm(ws.env["DISPLAY"], window, args.resizes, args.resize_seconds)
                if args.seconds:
                    time.sleep(max(0.0, started + args.seconds - time.monotonic()))
                    program.terminate()
                status = program.wait(timeout=600)
            finally:
                ws.stop(program)
            with open(ws.path("swaps.log")) as f:
                swaps = [float(line) for line in f if line.strip()]
            with open(ws.path("played.raw"), "rb") as f:
                played = f.read()
            return status, swaps, played
    finally:
        for process in busy:
            process.kill()
            process.wait()


def report(swaps, played, kinds):
    """Prints the run's figures; returns (gaps, gap seconds, minutes of sound, late frames)."""
    gaps = headless.silence_runs_after_sound(played)
    sound = headless.skip_silence(played)[0]
    minutes = len(sound) / headless.FRAME_BYTES / SAMPLE_RATE / 60.0
    gap_frames = sum(length for _, length in gaps)
    print(
        "sound: %.1f s played from the first sound on; %d gaps, %.0f ms of silence in all "
        "(%.2f gaps per minute); longest %.0f ms"
        % (
            minutes * 60,
            len(gaps),
            1000.0 * gap_frames / SAMPLE_RATE,
            len(gaps) / minutes if minutes else 0.0,
            1000.0 * max([length for _, length in gaps] or [0]) / SAMPLE_RATE,
        )
    )
    if len(swaps) < 3:
        print("frames: only %d drawn" % len(swaps))
        return len(gaps), gap_frames / SAMPLE_RATE, minutes, 0
    t = numpy.array(swaps)
    n = numpy.arange(len(t))
    # The due grid is set by the frame least behind it.
    lateness = (t - n * FRAME_PERIOD_S) - numpy.min(t - n * FRAME_PERIOD_S)
    late = int(numpy.sum(lateness > FRAME_PERIOD_S))
    span = t[-1] - t[0]
    print(
        "frames: %d in %.1f s (%.3f frames/s, 35.320 asked); %d late by more than a period, "
        "the latest by %.0f ms" % (len(t), span, (len(t) - 1) / span, late, 1000.0 * lateness.max())
    )
    # Each interval belongs to the scene of the buffer playing when it ended,
    # counting the buffers from the first frame.
    intervals = {}
    for i in range(1, len(t)):
        buffer = int((t[i] - t[0]) * SAMPLE_RATE / BUFFER_FRAMES)
        kind = kinds[buffer] if buffer < len(kinds) else kinds[-1]
        intervals.setdefault(kind, []).append(1000.0 * (t[i] - t[i - 1]))
    names = list(dict.fromkeys(kinds))
    intervals["all"] = [v for kind in names for v in intervals.get(kind, [])]
    for kind in names + ["all"]:
        values = sorted(intervals.get(kind, []))
        if values:
            print(
                "  %-6s %5d intervals: p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, worst %.1f ms"
                % (
                    kind,
                    len(values),
                    percentile(values, 50),
                    percentile(values, 95),
                    percentile(values, 99),
                    values[-1],
                )
            )
    return len(gaps), gap_frames / SAMPLE_RATE, minutes, late


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog=__doc__,
    )
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True, help="libswap_clock.so")
    parser.add_argument("--seconds", type=float, help="stop the program after this long")
    parser.add_argument("--busy", type=int, default=0, help="busy processes beside the program")
    parser.add_argument("--resizes", type=int, default=0)
    parser.add_argument("--resize-from", type=float, default=3.0)
    parser.add_argument("--resize-seconds", type=float, default=10.0)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--scene-script", help="the scene-script tool (default: beside --shim)")
    args = parser.parse_args()
    kinds = scene_kinds(
        args.scene_script
        or os.path.join(os.path.dirname(os.path.abspath(args.shim)), "scene-script")
    )
    totals = [0, 0.0, 0.0, 0]
    for run in range(args.runs):
        if args.runs > 1:
            print("run %d of %d" % (run + 1, args.runs))
        status, swaps, played = one_run(args)
        print("exit status %d" % status)
        for i, value in enumerate(report(swaps, played, kinds)):
            totals[i] += value
    if args.runs > 1:
        print(
            "all %d runs: %d gaps, %.0f ms of silence, %.2f gaps per minute; %d late frames"
            % (
                args.runs,
                totals[0],
                1000.0 * totals[1],
                totals[0] / totals[2] if totals[2] else 0.0,
                totals[3],
            )
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
