#!/usr/bin/python3
"""The opening comment of platform/Platform.h, which lists the backends, names
every folder under platform/ that builds something (each with a CMakeLists.txt),
so that a new backend cannot be left out of the list."""

import os
import re
import sys


def main():
    platform = os.path.join(sys.argv[1], "platform")
    folders = sorted(
        entry
        for entry in os.listdir(platform)
        if os.path.isfile(os.path.join(platform, entry, "CMakeLists.txt"))
    )
    with open(os.path.join(platform, "Platform.h")) as f:
        opening = []
        for line in f:
            if not line.startswith("//"):
                break
            opening.append(line)
    listed = set(re.findall(r"platform/(\w+)/", "".join(opening)))
    missing = [folder for folder in folders if folder not in listed]
    if missing:
        print("platform/Platform.h does not list the backends %s" % ", ".join(missing))
        return 1
    print("platform/Platform.h names all %d folders" % len(folders))
    return 0


if __name__ == "__main__":
    sys.exit(main())
