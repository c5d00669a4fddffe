#!/usr/bin/python3
"""Measures the real program's frame pace under a private Xvfb: the time of
every buffer swap, logged by a preloaded shim, over a run of the given length.
Usage: pace_probe.py --program BIN --shim libswap_clock.so [--seconds 20]"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--seconds", type=float, default=20.0)
    args = parser.parse_args()
    with headless.Workspace() as ws:
        ws.start_xvfb()
        env = dict(ws.env)
        env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=ws.path("played.raw"),
                   QVX_SWAP_LOG=ws.path("swaps.log"), LD_PRELOAD=os.path.abspath(args.shim))
        program = subprocess.Popen([args.program], env=env, stderr=subprocess.DEVNULL)
        time.sleep(args.seconds)
        program.terminate()
        program.wait(10)
        with open(ws.path("swaps.log")) as f:
            times = [float(line) for line in f if line.strip()]
    if len(times) < 3:
        print("pace_probe: only %d frames were drawn" % len(times))
        return 1
    gaps = sorted(1000.0 * (b - a) for a, b in zip(times, times[1:]))
    span = times[-1] - times[0]
    print("%d frames in %.2f s: %.3f frames/s (28.3125 ms pace = 35.320 frames/s)"
          % (len(times), span, (len(times) - 1) / span))
    print("frame gap: median %.2f ms, p1 %.2f ms, p99 %.2f ms, worst %.2f ms"
          % (gaps[len(gaps) // 2], gaps[len(gaps) // 100], gaps[len(gaps) * 99 // 100], gaps[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
