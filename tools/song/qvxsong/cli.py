"""Command-line conventions shared by the song tools: one-line errors, progress only on a
terminal."""

import argparse
import sys


class ArgumentParser(argparse.ArgumentParser):
    """Refuses bad options with one line on stderr and status 2."""

    def error(self, message):
        print(f"{self.prog}: {message}", file=sys.stderr)
        sys.exit(2)


def summary(doc):
    """A tool's first paragraph, for its --help."""
    return " ".join(doc.strip().split("\n\n")[0].split())


def progress(message):
    """Progress for a person watching: shown only when stderr is a terminal."""
    if sys.stderr.isatty():
        print(message, file=sys.stderr)
