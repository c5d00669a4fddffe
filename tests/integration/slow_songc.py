#!/usr/bin/python3
"""The song compiler, slowly where the watch test asks for it: a score that
holds the line "# compile slowly" is compiled a second late, so that the test
can save again, or end the program, while the compiler is still at work. The
program runs it in the song compiler's place (QVX_SONGC)."""

import os
import runpy
import sys
import time

SONGC = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
    "tools",
    "song",
    "songc",
)
SLOW_LINE = "# compile slowly"
DELAY_S = 1.0


def main():
    score = sys.argv[sys.argv.index("--score") + 1]
    with open(score, encoding="utf-8", errors="replace") as f:
        if SLOW_LINE in f.read().splitlines():
            time.sleep(DELAY_S)
    # The compiler runs in this process: a second interpreter's start would
    # add to every compile the test times.
    sys.argv = [SONGC] + sys.argv[1:]
    runpy.run_path(SONGC, run_name="__main__")


if __name__ == "__main__":
    main()
