#!/usr/bin/python3
"""The program and the three tools read their command lines through one parser:
each refuses the same bad words with the same line and status 2, and answers
--help and --version alike (the version naming the copyright and the licence).
Usage: four_programs_test.py PROGRAM RENDER CAPTURE STILLS"""
import os
import subprocess
import sys

COPYRIGHT = "Copyright (c) 2026-2027 the Quorvanthelix developers"

REFUSALS = [
    (["--bogus"], "unknown option '--bogus' (see --help)"),
    (["--version", "extra"], "unexpected argument 'extra' (see --help)"),
    (["--help", "extra"], "unexpected argument 'extra' (see --help)"),
    (["-h", "--bogus"], "unknown option '--bogus' (see --help)"),
]


def run(tool, args):
    # Nothing here may open a window or a sound device.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run(
        [tool] + args, capture_output=True, text=True, env=env, timeout=30, cwd="/"
    )


def main():
    failures = []
    for tool in sys.argv[1:]:
        name = os.path.basename(tool)
        for args, says in REFUSALS:
            result = run(tool, args)
            expected = "%s: %s\n" % (name, says)
            if result.returncode != 2 or result.stderr != expected or result.stdout != "":
                failures.append(
                    "%s %s: status %d, stderr %r, stdout %r (wanted status 2 and %r)"
                    % (
                        name,
                        " ".join(args),
                        result.returncode,
                        result.stderr,
                        result.stdout[:80],
                        expected,
                    )
                )
        for args in (["--help"], ["-h"]):
            result = run(tool, args)
            if result.returncode != 0 or not result.stdout.startswith("Usage: %s " % name):
                failures.append(
                    "%s %s: status %d, %r" % (name, args[0], result.returncode, result.stdout[:80])
                )
        result = run(tool, ["--version"])
        lines = result.stdout.splitlines()
        if (
            result.returncode != 0
            or not lines
            or not lines[0].startswith(name + " ")
            or lines[-2:] != [COPYRIGHT, "MIT License"]
        ):
            failures.append("%s --version: status %d, %r" % (name, result.returncode, lines))
        print("%s: the same refusals, help and version" % name)
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
