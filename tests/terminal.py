"""Running a tool with its standard error on a terminal, as a user sees its progress."""

import os
import subprocess


def run_on_terminal(command, timeout=60, **popen_args):
    """Runs command with its standard error on a terminal of its own; gives its
    exit status and every byte it showed there."""
    master, slave = os.openpty()
    process = subprocess.Popen(command, stderr=slave, **popen_args)
    os.close(slave)
    shown = b""
    while True:
        # Once the last holder of the other end has closed it, reading fails.
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return process.wait(timeout=timeout), shown
