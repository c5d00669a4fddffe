#!/usr/bin/python3
"""Times quorvanthelix-capture on the cases docs/performance.md's capture table gives.

    /usr/bin/python3 tools/capture/capture_bench.py \
        --capture build/tools/capture/quorvanthelix-capture
    /usr/bin/python3 tools/capture/capture_bench.py --capture ... --cases 1080p,2cores

Each case: the wall time, that time over the length of the piece captured, the
processor time of the capture and all its processes (user and system) and so
the processors busy on average, the load average before and after (other work
on the machine slows a capture), the processors the capture may use, and the
largest resident memory of one capture process, of one ffmpeg, and of all of
them together, sampled from /proc every 0.1 s. The video goes to a temporary
folder and is removed. Prints one Markdown table row per case.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

CASES = {
    # name: (taskset cores or None, size, extra options); the length captured
    # is the video's own
    "1080p": (None, "1920x1080", []),
    "2160p-30s": (None, "3840x2160", ["--to", "30"]),
    "2160p": (None, "3840x2160", []),
    "720p": (None, "1280x720", []),
    "2cores": ("0,1", "1920x1080", []),
}


def descendants(root):
    """Process ids below root, from /proc's parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, frontier = [], [root]
    while frontier:
        below = children.get(frontier.pop(), [])
        found += below
        frontier += below
    return found


def rss_and_name(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            fields = dict(line.split(":", 1) for line in f if ":" in line)
        return int(fields.get("VmRSS", "0 kB").split()[0]) * 1024, fields["Name"].strip()
    except (OSError, KeyError, ValueError):
        return 0, ""


def run_case(capture, name, folder):
    cores, size, extra = CASES[name]
    command = ([] if cores is None else ["taskset", "-c", cores]) + [
        capture,
        "-o",
        os.path.join(folder, name + ".mp4"),
        "--size",
        size,
        *extra,
    ]
    load_before = os.getloadavg()[0]
    used_before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    process = subprocess.Popen(command, stderr=subprocess.PIPE)
    peak = {"capture": 0, "ffmpeg": 0, "total": 0}
    while process.poll() is None:
        total = 0
        for pid in [process.pid] + descendants(process.pid):
            rss, pname = rss_and_name(pid)
            total += rss
            kind = "ffmpeg" if pname == "ffmpeg" else "capture"
            peak[kind] = max(peak[kind], rss)
        peak["total"] = max(peak["total"], total)
        time.sleep(0.1)
    wall = time.monotonic() - start
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (used.ru_utime - used_before.ru_utime) + (used.ru_stime - used_before.ru_stime)
    stderr = process.stderr.read().decode(errors="replace")
    load_after = os.getloadavg()[0]
    if process.returncode != 0:
        sys.exit("%s failed: %s" % (" ".join(command), stderr.strip()))
    video = os.path.join(folder, name + ".mp4")
    seconds = float(
        subprocess.run(
            [
                "ffprobe",
                "-v",
                "error",
                "-select_streams",
                "v:0",
                "-show_entries",
                "stream=duration",
                "-of",
                "csv=p=0",
                video,
            ],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
    )
    os.remove(video)
    processors = len(os.sched_getaffinity(0)) if cores is None else len(cores.split(","))

    def mb(b):
        return "%d MB" % (b // 1000000)

    return (
        "| %s, %.1f s | %d | %.1f s | %.2f | %.0f s | %.1f | %.1f / %.1f | %s | %s | %s |"
        % (
            size,
            seconds,
            processors,
            wall,
            wall / seconds,
            cpu,
            cpu / wall,
            load_before,
            load_after,
            mb(peak["capture"]),
            mb(peak["ffmpeg"]),
            mb(peak["total"]),
        ),
        " ".join(command),
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--capture", required=True, help="the quorvanthelix-capture to time")
    parser.add_argument(
        "--cases", default="1080p,2160p-30s,2cores", help="among: " + ", ".join(CASES)
    )
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="capture-bench-")
    try:
        print(
            "| capture | processors | wall | wall / length | processor time | processors busy "
            "| load before / after | capture RSS | ffmpeg RSS | all RSS |"
        )
        print("|---|---|---|---|---|---|---|---|---|---|")
        for name in args.cases.split(","):
            row, command = run_case(args.capture, name, folder)
            print(row, flush=True)
            print("    " + command, file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
