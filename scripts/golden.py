#!/usr/bin/python3
"""Rewrites every pinned hash of the sound, and the reference model's tables, after a deliberate
change to the sound, and says what changed.

The files, each from a program of a build that has the change:
  tests/dsp/GoldenScene.h                    the busy scene's block hashes (kernel-check --hashes)
  tests/sequencer/golden/feature-tour.fnv1a  the fixture song's buffer hashes (quorvanthelix-render)
  tests/dsp/reference_tables.py              the engine's tables the reference model plays
                                             (dsp-reference-scene --tables)
A file is written only when its contents change; each change is printed as old -> new.

Usage: scripts/golden.py [--build DIR] [--tree DIR]   (make golden builds, rewrites and re-tests)
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import wave

GOLDEN_SCENE = "tests/dsp/GoldenScene.h"
FEATURE_TOUR = "tests/sequencer/golden/feature-tour.fnv1a"
FIXTURE_SONG = "tests/fixtures/feature-tour.qvxs"
REFERENCE_TABLES = "tests/dsp/reference_tables.py"

BUFFER_FRAMES = 5000
BLOCK_FRAMES = 20000
FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3
MASK = (1 << 64) - 1

# The busy scene's hashes: the initialiser of this array, four to a line.
SCENE_ARRAY = re.compile(
    r"(constexpr uint64_t kBusySceneHashes\[kBlocks\] = \{\n)(.*?)(\n\};)", re.DOTALL
)
TWO_DIMENSIONAL = ("PROGRAM_MANTISSAS", "RESONATOR_SETS")


class GoldenError(Exception):
    pass


def fnv1a(data):
    h = FNV_OFFSET
    for byte in data:
        h = ((h ^ byte) * FNV_PRIME) & MASK
    return h


def run(command):
    try:
        result = subprocess.run(command, capture_output=True, check=False)
    except OSError as e:
        raise GoldenError(
            f"cannot run {command[0]}: {e.strerror} (build it first: make golden does)"
        )
    if result.returncode != 0:
        message = result.stderr.decode(errors="replace").strip().splitlines()
        raise GoldenError(
            f"{' '.join(command)} failed: {message[-1] if message else result.returncode}"
        )
    return result.stdout


def wav_frames(path):
    """The sound of a WAV as file bytes: 4 a frame, 16-bit stereo as the render writes it."""
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def read(path):
    """A file's text; empty when there is none yet."""
    try:
        with open(path, "rb") as f:
            return f.read().decode()
    except FileNotFoundError:
        return ""
    except OSError as e:
        raise GoldenError(f"cannot read {path}: {e.strerror}")


def write(path, data):
    """Replaces the file whole: a temporary beside it, renamed over it."""
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".golden-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, os.stat(path).st_mode & 0o7777 if os.path.exists(path) else 0o644)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


# The busy scene


def scene_text(old_text, hashes):
    match = SCENE_ARRAY.search(old_text)
    if match is None:
        raise GoldenError(f"{GOLDEN_SCENE}: no kBusySceneHashes initialiser")
    rows = [hashes[i : i + 4] for i in range(0, len(hashes), 4)]
    body = "\n".join("    " + " ".join(f"0x{h:016x}ull," for h in row) for row in rows)
    old = [int(h, 16) for h in re.findall(r"0x([0-9a-fA-F]+)ull", match.group(2))]
    return old_text[: match.start(2)] + body + old_text[match.end(2) :], old


def scene_changes(old, new):
    lines = []
    for b in range(max(len(old), len(new))):
        was = f"0x{old[b]:016x}" if b < len(old) else "none"
        now = f"0x{new[b]:016x}" if b < len(new) else "none"
        if was != now:
            first, last = b * BLOCK_FRAMES, (b + 1) * BLOCK_FRAMES - 1
            lines.append(f"block {b} (frames {first} .. {last}): {was} -> {now}")
    return lines


def busy_scene(tree, build):
    hashes = [
        int(line, 16)
        for line in run([tool(build, "tests/kernels/kernel-check"), "--hashes"]).split()
    ]
    path = os.path.join(tree, GOLDEN_SCENE)
    old_text = read(path)
    text, old = scene_text(old_text, hashes)
    return path, old_text.encode(), text.encode(), scene_changes(old, hashes)


# The feature tour


def tour_text(frames):
    hashes = [
        fnv1a(frames[at : at + 4 * BUFFER_FRAMES])
        for at in range(0, len(frames), 4 * BUFFER_FRAMES)
    ]
    lines = [
        f"# FNV-1a 64 of each {BUFFER_FRAMES}-frame buffer of the render of {FIXTURE_SONG}",
        "# (frames as file bytes). Regenerate: make golden",
        f"# whole render: {fnv1a(frames):016x}",
    ] + [f"{i} {h:016x}" for i, h in enumerate(hashes)]
    return "\n".join(lines) + "\n"


def tour_entries(text):
    """The whole render's hash and each buffer's, by name, from the file's lines."""
    entries = {}
    for line in text.splitlines():
        if line.startswith("# whole render:"):
            entries["whole render"] = line.split(":", 1)[1].strip()
        elif line and not line.startswith("#"):
            index, value = line.split()
            entries[f"buffer {index}"] = value
    return entries


def tour_changes(old_text, new_text):
    old, new = tour_entries(old_text), tour_entries(new_text)
    lines = []
    for name in sorted(set(old) | set(new), key=lambda n: (n != "whole render", len(n), n)):
        if old.get(name) != new.get(name):
            lines.append(f"{name}: {old.get(name, 'none')} -> {new.get(name, 'none')}")
    if not lines and old_text != new_text:
        lines.append("the comment lines")
    return lines


def feature_tour(tree, build):
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "tour.wav")
        song = os.path.join(tree, FIXTURE_SONG)
        run([tool(build, "tools/render/quorvanthelix-render"), "--song", song, "-o", wav])
        text = tour_text(wav_frames(wav))
    path = os.path.join(tree, FEATURE_TOUR)
    old_text = read(path)
    return path, old_text.encode(), text.encode(), tour_changes(old_text, text)


# The reference model's tables


def parse_tables(text):
    tables = {}
    for line in text.splitlines():
        name, *values = line.split()
        tables.setdefault(name, []).append([int(v) for v in values])
    return {n: rows if n in TWO_DIMENSIONAL else rows[0] for n, rows in tables.items()}


def wrapped(values, indent):
    """Values 16 to a line, each line ending in a comma."""
    return [
        " " * indent + ", ".join(str(v) for v in values[i : i + 16]) + ","
        for i in range(0, len(values), 16)
    ]


def tables_text(tables):
    lines = [
        "# Generated by scripts/golden.py from dsp-reference-scene --tables: do not edit; make",
        "# golden rewrites it. The engine's tables, played by the model's own arithmetic.",
        "# fmt: off",
    ]
    for name, value in tables.items():
        lines.append(f"{name} = [")
        if name in TWO_DIMENSIONAL:
            for row in value:
                lines += ["    ["] + wrapped(row, 8) + ["    ],"]
        else:
            lines += wrapped(value, 4)
        lines.append("]")
    lines.append("# fmt: on")
    return "\n".join(lines) + "\n"


def old_tables(text):
    """The tables a committed module holds, read without running it."""
    tables, name, rows, row = {}, None, [], None
    for line in text.splitlines():
        head = re.match(r"([A-Z_]+) = \[$", line)
        if head:
            name, rows, row = head.group(1), [], None
        elif name is None or line.startswith("#"):
            continue
        elif line.strip() == "[":
            row = []
        elif line.strip() == "],":
            rows.append(row)
            row = None
        elif line == "]":
            tables[name] = rows
            name = None
        else:
            values = [int(v) for v in line.replace(",", " ").split()]
            (row if row is not None else rows).extend(values)
    return tables


def table_changes(old, new):
    lines = []
    for name in list(new) + [n for n in old if n not in new]:
        if name not in old or name not in new:
            lines.append(f"{name}: {'added' if name in new else 'removed'}")
        elif name in TWO_DIMENSIONAL:
            a, b = old[name], new[name]
            if len(a) != len(b):
                lines.append(f"{name}: {len(a)} -> {len(b)} rows")
            for i, (row_a, row_b) in enumerate(zip(a, b)):
                lines += element_changes(f"{name}[{i}]", row_a, row_b)
        else:
            lines += element_changes(name, old[name], new[name])
    return lines


def element_changes(name, a, b):
    if len(a) != len(b):
        return [f"{name}: {len(a)} -> {len(b)} entries"]
    return [f"{name}[{j}]: {x} -> {y}" for j, (x, y) in enumerate(zip(a, b)) if x != y]


def reference_tables(tree, build):
    tables = parse_tables(run([tool(build, "tests/dsp/dsp-reference-scene"), "--tables"]).decode())
    path = os.path.join(tree, REFERENCE_TABLES)
    old_text = read(path)
    text = tables_text(tables)
    changes = table_changes(old_tables(old_text), tables)
    if not changes and text != old_text:
        changes = ["the layout"]
    return path, old_text.encode(), text.encode(), changes


def tool(build, name):
    return os.path.join(build, name)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(
        prog="golden.py", description=" ".join(__doc__.split("\n\n")[0].split())
    )
    ap.add_argument(
        "--build", default=os.path.join(root, "build"), help="the build (default build/)"
    )
    ap.add_argument("--tree", default=root, help="the source tree to rewrite (default this one)")
    args = ap.parse_args()
    try:
        results = [
            step(args.tree, args.build) for step in (busy_scene, feature_tour, reference_tables)
        ]
        rewritten = 0
        for path, old, new, changes in results:
            name = os.path.relpath(path, args.tree)
            if old == new:
                print(f"{name}: unchanged")
                continue
            write(path, new)
            rewritten += 1
            print(f"{name}: rewritten")
            for line in changes:
                print(f"  {line}")
    except GoldenError as e:
        print(f"golden.py: {e}", file=sys.stderr)
        return 2
    if rewritten == 0:
        print("golden.py: nothing changed")
    else:
        print(f"golden.py: {rewritten} of {len(results)} files rewritten")
    return 0


if __name__ == "__main__":
    sys.exit(main())
