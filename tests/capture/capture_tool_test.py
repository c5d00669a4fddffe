#!/usr/bin/python3
# quorvanthelix-capture end to end: the streams of a short video, black stills
# in the blank first scene, the same bytes from the same command, --from that
# does not seek, the same frames and sound from three processes as from one,
# progress over the whole capture, outputs to standard output and a FIFO, and
# failures (bad options, ffmpeg missing or failing, a signal, a failed process)
# that leave no file behind, or that a later run clears away when the capture
# was killed outright.
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from terminal import run_on_terminal  # noqa: E402

TOOL = None  # set from the command line

FRAME_MS = 28.3125


def first_frame_at(seconds):
    """The first frame whose time is at or after `seconds` (frames are 453/16 ms apart)."""
    us = round(seconds * 1000000)
    return -(-us * 16 // 453000)


def frame_sample(frame):
    """The sample at a frame's time, rounded to the nearest."""
    return (frame * 199773 + 80) // 160


def read_png(path):
    """(width, height, rgb bytes) of an 8-bit RGB PNG, checking every CRC and the zlib stream."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG signature"
    at = 8
    chunks = []
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind = data[at + 4 : at + 8]
        body = data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC in " + kind.decode()
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1][0] == b"IEND"
    width, height, depth, colour, method, filtering, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1]
    )
    assert (depth, colour, method, filtering, interlace) == (8, 2, 0, 0, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    row = width * 3
    assert len(raw) == (row + 1) * height
    rgb = bytearray()
    for y in range(height):
        assert raw[y * (row + 1)] == 0, "unexpected row filter"
        rgb += raw[y * (row + 1) + 1 : (y + 1) * (row + 1)]
    return width, height, bytes(rgb)


def probe(path):
    out = subprocess.run(
        [
            "ffprobe",
            "-v",
            "error",
            "-count_frames",
            "-show_streams",
            "-show_format",
            "-of",
            "json",
            path,
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(out)


def frame_hashes(path, stream):
    """ffmpeg's framemd5 lines of one stream (v or a) as decoded: timestamps, sizes, hashes."""
    out = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-map", "0:" + stream, "-f", "framemd5", "-"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return [line for line in out.splitlines() if not line.startswith("#")]


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def flipped(rgb, width, height):
    row = width * 3
    return b"".join(rgb[(height - 1 - y) * row : (height - y) * row] for y in range(height))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def processes_naming(text):
    """The live processes whose command line contains text."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if text.encode() in f.read() and process_alive(int(entry)):
                    found.append(int(entry))
        except (ValueError, OSError):
            pass
    return found


def outputs_in(folder):
    """Options that write the video, the sound and the stills, all three in folder."""
    return [
        "-o",
        os.path.join(folder, "v.mp4"),
        "--wav",
        os.path.join(folder, "v.wav"),
        "--stills",
        os.path.join(folder, "st"),
    ]


def wait_for_stills(folder, timeout=60):
    """Waits until more than three stills stand in folder/st, or for timeout seconds."""
    stills = os.path.join(folder, "st")
    deadline = time.time() + timeout
    while time.time() < deadline and not (os.path.isdir(stills) and len(os.listdir(stills)) > 3):
        time.sleep(0.05)


def process_alive(pid):
    """True while the process exists and is not yet a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class CaptureTool(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="capture-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def fake_ffmpeg(self, script):
        """Puts a shell script named ffmpeg in a folder of its own; gives the folder."""
        fake = self.path("bin")
        os.makedirs(fake, exist_ok=True)
        with open(os.path.join(fake, "ffmpeg"), "w") as f:
            f.write("#!/bin/sh\n" + script)
        os.chmod(os.path.join(fake, "ffmpeg"), 0o755)
        return fake

    def capture(self, *args, env=None, expect=0):
        result = subprocess.run([TOOL, *args], capture_output=True, text=True, env=env, timeout=600)
        self.assertEqual(result.returncode, expect, result.stderr)
        return result

    def test_short_capture_has_the_expected_streams_and_frames(self):
        video = self.path("short.mp4")
        self.capture(
            "-o",
            video,
            "--wav",
            self.path("short.wav"),
            "--stills",
            self.path("st"),
            "--every",
            "50",
            "--size",
            "320x180",
            "--from",
            "1",
            "--to",
            "4",
        )
        first, end = first_frame_at(1), first_frame_at(4)
        self.assertEqual((first, end), (36, 142))
        info = probe(video)
        kinds = sorted(s["codec_type"] for s in info["streams"])
        self.assertEqual(kinds, ["audio", "video"])
        v = next(s for s in info["streams"] if s["codec_type"] == "video")
        a = next(s for s in info["streams"] if s["codec_type"] == "audio")
        self.assertEqual(
            (v["codec_name"], v["pix_fmt"], v["width"], v["height"]), ("h264", "yuv420p", 320, 180)
        )
        self.assertEqual(v["r_frame_rate"], "16000/453")
        self.assertEqual(v["avg_frame_rate"], "16000/453")
        self.assertEqual(int(v["nb_read_frames"]), end - first)
        self.assertAlmostEqual(float(v["duration"]), (end - first) * FRAME_MS / 1000, delta=0.001)
        self.assertEqual((a["codec_name"], int(a["sample_rate"]), a["channels"]), ("aac", 44100, 2))
        self.assertAlmostEqual(float(a["duration"]), (end - first) * FRAME_MS / 1000, delta=0.03)
        self.assertEqual(sorted(os.listdir(self.dir)), ["short.mp4", "short.wav", "st"])

        # The sound alone spans exactly the kept frames.
        with open(self.path("short.wav"), "rb") as f:
            wav = f.read()
        self.assertEqual(wav[:4] + wav[8:16], b"RIFFWAVEfmt ")
        self.assertEqual(struct.unpack("<HHIIHH", wav[20:36]), (1, 2, 44100, 176400, 4, 16))
        self.assertEqual(len(wav) - 44, (frame_sample(end) - frame_sample(first)) * 4)

        # Stills are numbered from the start of the piece, upright like the video.
        self.assertEqual(
            sorted(os.listdir(self.path("st"))), ["frame-000050.png", "frame-000100.png"]
        )
        width, height, still = read_png(self.path("st/frame-000100.png"))
        frame_bytes = width * height * 3
        decoded = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            check=True,
            capture_output=True,
        ).stdout
        shown = decoded[(100 - first) * frame_bytes : (101 - first) * frame_bytes]
        self.assertGreater(
            mean_difference(still, bytes(frame_bytes)), 1.0, "the title frame is drawn"
        )
        self.assertLess(mean_difference(still, shown), 3.0)
        self.assertLess(
            mean_difference(still, shown) * 3, mean_difference(flipped(still, width, height), shown)
        )

    def test_the_first_second_is_the_blank_scene(self):
        stills = self.path("st")
        self.capture("--stills", stills, "--every", "7", "--size", "160x90", "--to", "3")
        names = sorted(os.listdir(stills))
        self.assertEqual(names, ["frame-%06d.png" % k for k in range(0, first_frame_at(3), 7)])
        for name in names:
            k = int(name[6:12])
            width, height, rgb = read_png(os.path.join(stills, name))
            self.assertEqual((width, height), (160, 90))
            if k * FRAME_MS < 1000:
                self.assertEqual(rgb.count(0), len(rgb), name + " should be black")
        # After the blank entry's 16 buffers the title is drawn.
        self.assertNotEqual(
            read_png(os.path.join(stills, "frame-000084.png"))[2].count(0), 160 * 90 * 3
        )

    def test_the_same_command_gives_the_same_bytes(self):
        outputs = []
        for run in ("a", "b"):
            self.capture(
                "-o",
                self.path(run + ".mp4"),
                "--wav",
                self.path(run + ".wav"),
                "--stills",
                self.path(run),
                "--every",
                "9",
                "--size",
                "160x90",
                "--from",
                "2.5",
                "--to",
                "4.5",
            )
            files = {"mp4": self.path(run + ".mp4"), "wav": self.path(run + ".wav")}
            for name in os.listdir(self.path(run)):
                files[name] = os.path.join(self.path(run), name)
            outputs.append({key: read_bytes(p) for key, p in files.items()})
        self.assertEqual(sorted(outputs[0]), sorted(outputs[1]))
        self.assertGreater(len(outputs[0]), 5)
        for key in outputs[0]:
            self.assertEqual(outputs[0][key], outputs[1][key], key + " differs between the runs")

    def test_from_drops_output_but_runs_the_piece_from_its_start(self):
        # The title's bolts take noise from about 3.2 s on, so the sound after that
        # depends on every frame drawn before it.
        self.capture(
            "--wav",
            self.path("whole.wav"),
            "--stills",
            self.path("whole"),
            "--every",
            "10",
            "--size",
            "160x90",
            "--to",
            "5",
        )
        self.capture(
            "--wav",
            self.path("part.wav"),
            "--stills",
            self.path("part"),
            "--every",
            "10",
            "--size",
            "160x90",
            "--from",
            "2",
            "--to",
            "5",
        )
        whole = read_bytes(self.path("whole.wav"))[44:]
        part = read_bytes(self.path("part.wav"))[44:]
        first = first_frame_at(2)
        start = frame_sample(first)
        self.assertEqual(len(part), (frame_sample(first_frame_at(5)) - start) * 4)
        self.assertEqual(part, whole[start * 4 : start * 4 + len(part)])
        names = sorted(os.listdir(self.path("part")))
        self.assertEqual(names, ["frame-%06d.png" % k for k in range(80, first_frame_at(5), 10)])
        for name in names:
            self.assertEqual(
                read_bytes(os.path.join(self.path("part"), name)),
                read_bytes(os.path.join(self.path("whole"), name)),
                name,
            )

    def test_three_processes_give_the_frames_and_sound_of_one(self):
        # Five groups of pictures from the title scene, cut into three stretches:
        # two of them start from a moment reached by drawing idle.
        args = ["--size", "160x90", "--from", "3", "--to", "14", "--stills"]
        first, end = first_frame_at(3), first_frame_at(14)
        runs = {}
        for jobs in ("1", "3"):
            video, wav, stills = (
                self.path(jobs + ".mp4"),
                self.path(jobs + ".wav"),
                self.path("st" + jobs),
            )
            self.capture("-o", video, "--wav", wav, *args, stills, "--every", "25", "--jobs", jobs)
            info = probe(video)
            v = next(s for s in info["streams"] if s["codec_type"] == "video")
            runs[jobs] = {
                "frames": frame_hashes(video, "v"),
                "sound": frame_hashes(video, "a"),
                "wav": read_bytes(wav),
                "stills": {n: read_bytes(os.path.join(stills, n)) for n in os.listdir(stills)},
                "stream": (
                    int(v["nb_read_frames"]),
                    v["r_frame_rate"],
                    v["avg_frame_rate"],
                    v["duration"],
                ),
            }
        one, three = runs["1"], runs["3"]
        self.assertEqual(len(one["frames"]), end - first)
        self.assertEqual(one["stream"][:3], (end - first, "16000/453", "16000/453"))
        self.assertAlmostEqual(
            float(one["stream"][3]), (end - first) * FRAME_MS / 1000, delta=0.001
        )
        self.assertEqual(len(one["wav"]) - 44, (frame_sample(end) - frame_sample(first)) * 4)
        self.assertEqual(len(one["stills"]), len(range(-(-first // 25) * 25, end, 25)))
        for key in one:
            self.assertEqual(one[key], three[key], key + " differs between one process and three")

    def test_progress_counts_the_frames_of_the_whole_capture(self):
        status, shown = run_on_terminal(
            [
                TOOL,
                "--stills",
                self.path("st"),
                "--every",
                "1000",
                "--size",
                "64x36",
                "--from",
                "3",
                "--to",
                "14",
                "--jobs",
                "3",
            ],
            stdout=subprocess.DEVNULL,
        )
        self.assertEqual(status, 0)
        counts = [(int(d), int(t)) for d, t in re.findall(r"(\d+)/(\d+) frames", shown.decode())]
        self.assertTrue(counts, shown)
        self.assertEqual({t for d, t in counts}, {first_frame_at(14) - first_frame_at(3)})
        self.assertEqual([d for d, t in counts], sorted(d for d, t in counts))
        # The bar is cleared at the end.
        self.assertTrue(shown.endswith(b"\r\x1b[K"), shown[-40:])

    def test_a_failed_process_stops_the_others_and_leaves_nothing(self):
        # The third group's encoder to start fails at once; the others, and the
        # joins, are the real ones.
        fake = self.fake_ffmpeg(
            "for a; do out=$a; done\n"
            'case "$out" in *part.partial-*.mp4)\n'
            '  i=0; while ! mkdir "$STARTED/$i" 2>/dev/null; do i=$((i+1)); done\n'
            '  if [ $i -eq 2 ]; then echo "No space left on device" >&2; exit 1; fi;;\n'
            "esac\n"
            'exec /usr/bin/ffmpeg "$@"\n'
        )
        out = self.path("out")
        os.mkdir(out)
        os.mkdir(self.path("started"))
        env = dict(os.environ, PATH=fake + ":/usr/bin:/bin", STARTED=self.path("started"))
        result = subprocess.run(
            [TOOL, *outputs_in(out), "--size", "64x36", "--from", "3", "--to", "14", "--jobs", "3"],
            capture_output=True,
            text=True,
            env=env,
            timeout=120,
        )
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn("ffmpeg failed (exit status 1): No space left on device", result.stderr)
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(processes_naming(out), [])

    def test_refusals_say_one_line_and_leave_nothing(self):
        fake = self.path("bin")
        os.mkdir(fake)
        out = self.path("out")
        os.mkdir(out)
        base = [*outputs_in(out), "--size", "64x36", "--to", "1"]
        cases = [
            ("ffmpeg missing", None, "cannot run ffmpeg: not found"),
            (
                "fails at once",
                'echo "Unknown encoder libx264" >&2\nexit 1\n',
                "ffmpeg failed (exit status 1): Unknown encoder libx264",
            ),
            (
                "fails at the end",
                'cat >/dev/null\necho "Conversion failed!" >&2\nexit 3\n',
                "ffmpeg failed (exit status 3): Conversion failed!",
            ),
            ("killed", "kill -9 $$\n", "ffmpeg failed (killed by signal 9)"),
        ]
        for what, script, says in cases:
            with self.subTest(what):
                env = dict(os.environ, PATH=fake + ":/usr/bin:/bin")
                if script is None:
                    env["PATH"] = fake
                    if os.path.exists(os.path.join(fake, "ffmpeg")):
                        os.remove(os.path.join(fake, "ffmpeg"))
                else:
                    self.fake_ffmpeg(script)
                result = subprocess.run(
                    [TOOL, *base], capture_output=True, text=True, env=env, timeout=120
                )
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn(says, result.stderr)
                self.assertEqual(os.listdir(out), [])

        for args, says in [
            (["-o"], "needs a value"),
            (["--wav", "x.wav", "--from", "soon"], "--from"),
            ([], "nothing to write"),
            (["-o", "x.avi"], "-o x.avi: the file is MP4, so its name must end in .mp4"),
            (["--wav", "x.MP3"], "--wav x.MP3: the file is WAV, so its name must end in .wav"),
            (["--wav", ".", "--to", "1"], "cannot write .: it is a folder"),
            (["-o", "v", "--wav", "./v", "--to", "1"], "-o and --wav name the same file"),
            # Refused before any work, as the program refuses it.
            (["--wav", "x.wav", "--from", "300"], "--from: the piece ends at 226.87 s"),
            (["--wav", "x\n.wav", "--from", "300"], "--from: the piece ends at 226.87 s"),
        ]:
            result = subprocess.run([TOOL, *args], capture_output=True, text=True, cwd=out)
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stdout, "")
            self.assertEqual(result.stderr.count("\n"), 1)
            self.assertIn(says, result.stderr)
        self.assertEqual(os.listdir(out), [])

        help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True)
        self.assertEqual(help_text.returncode, 0)
        self.assertIn("Usage: quorvanthelix-capture -o", help_text.stdout)
        version = subprocess.run([TOOL, "--version"], capture_output=True, text=True)
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith("quorvanthelix-capture "))

    def test_a_replaced_file_keeps_its_mode_and_a_read_only_one_is_refused(self):
        wav = self.path("sound.wav")
        with open(wav, "w") as f:
            f.write("old")
        os.chmod(wav, 0o600)
        self.capture("--wav", wav, "--to", "0.2")
        self.assertEqual(os.stat(wav).st_mode & 0o7777, 0o600)
        with open(wav, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        # Root may replace anything: the refusal is tried as nobody, on a file
        # of its own in a folder it may write to.
        as_user = []
        if os.geteuid() == 0:
            as_user = ["/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            os.chmod(self.dir, 0o777)
            os.chown(wav, 65534, 65534)
            if (
                subprocess.run(
                    as_user
                    + ["/bin/sh", "-c", 'test -x "$1" && test -w "$2"', "probe", TOOL, self.dir]
                ).returncode
                != 0
            ):
                self.skipTest(
                    "nobody cannot reach the tool or the test folder: a read-only file is not tried"
                )
        os.chmod(wav, 0o444)
        result = subprocess.run(
            as_user + [TOOL, "--wav", wav, "--to", "0.2"],
            capture_output=True,
            text=True,
            timeout=120,
        )
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(
            result.stderr, "quorvanthelix-capture: cannot write %s: Permission denied\n" % wav
        )
        with open(wav, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        self.assertEqual(os.listdir(self.dir), ["sound.wav"])

    def test_standard_output_and_a_fifo_get_the_same_bytes_as_files(self):
        args = ["--size", "64x36", "--from", "0.5", "--to", "1.5"]
        self.capture("-o", self.path("v.mp4"), "--wav", self.path("v.wav"), *args)
        fifo = self.path("sound.wav")
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo, "rb") as f:
                got.append(f.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        result = subprocess.run(
            [TOOL, "-o", "-", "--wav", fifo, *args], capture_output=True, timeout=600
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        reader.join(60)
        with open(self.path("v.mp4"), "rb") as f:
            self.assertEqual(result.stdout, f.read())
        with open(self.path("v.wav"), "rb") as f:
            wav = f.read()
        # The stream gets the header with the whole length first.
        self.assertEqual(got, [wav])
        self.assertEqual(struct.unpack("<I", wav[40:44])[0], len(wav) - 44)
        self.assertEqual(sorted(os.listdir(self.dir)), ["sound.wav", "v.mp4", "v.wav"])

    def test_a_killed_capture_is_cleared_away_by_the_next(self):
        out = self.path("out")
        os.mkdir(out)
        outputs = outputs_in(out)
        process = subprocess.Popen([TOOL, *outputs, "--size", "64x36"], stderr=subprocess.DEVNULL)
        wait_for_stills(out)
        process.kill()
        process.wait()
        # The encoder notices its input is gone and stops.
        deadline = time.time() + 30
        while time.time() < deadline and processes_naming(out):
            time.sleep(0.05)
        # What the muxer would write is left behind, hidden, and so are the
        # parts of the video that a finished process had handed over; the
        # processes still running removed their own, and the sound, which the
        # capture writes itself, left no name.
        left = [n for n in os.listdir(out) if n != "st"]
        self.assertIn(".v.mp4.partial-%d-0.mp4" % process.pid, left)
        self.assertTrue(
            all(
                re.match(r"\.(v\.mp4|qvx-capture-part)\.partial-\d+-\d+\.(mp4|m4a)$", n)
                for n in left
            ),
            left,
        )
        self.assertTrue(all(n.startswith(".frame-") for n in os.listdir(os.path.join(out, "st"))))
        self.capture(*outputs, "--size", "64x36", "--to", "0.1")
        self.assertEqual(sorted(os.listdir(out)), ["st", "v.mp4", "v.wav"])
        self.assertEqual(
            sorted(os.listdir(os.path.join(out, "st"))),
            ["frame-%06d.png" % k for k in range(first_frame_at(0.1))],
        )

    def test_an_interrupted_capture_leaves_nothing(self):
        # The second encoder behaves as ffmpeg may when asked to stop before it has
        # opened its output: it goes on and writes the file by name.
        fake = self.fake_ffmpeg(
            'echo $$ >> "$ENCODER_PID"\nfor a; do out=$a; done\n'
            "trap ': > \"${out#file:}\"; exit 255' TERM\nwhile :; do sleep 0.01; done\n"
        )
        real = os.environ["PATH"]
        for what, path, jobs, stop in [
            ("ffmpeg", real, "1", signal.SIGTERM),
            ("writes when stopped", fake + ":/usr/bin:/bin", "1", signal.SIGTERM),
            ("three processes", real, "3", signal.SIGTERM),
            ("three processes, SIGINT", real, "3", signal.SIGINT),
            ("three processes, writes when stopped", fake + ":/usr/bin:/bin", "3", signal.SIGTERM),
        ]:
            with self.subTest(what):
                out = self.path("out-" + what.replace(" ", "-").replace(",", ""))
                os.mkdir(out)
                pid_file = self.path("encoder.pid")
                env = dict(os.environ, PATH=path, ENCODER_PID=pid_file)
                process = subprocess.Popen(
                    [TOOL, *outputs_in(out), "--size", "64x36", "--jobs", jobs],
                    stderr=subprocess.PIPE,
                    env=env,
                )
                # Wait until stills are being written, then stop it.
                wait_for_stills(out)
                process.send_signal(stop)
                process.communicate(timeout=60)
                self.assertEqual(process.returncode, -stop)
                if os.path.exists(pid_file):
                    # An encoder outlives the tool when it was only asked to stop.
                    with open(pid_file) as f:
                        encoders = [int(line) for line in f.read().split()]
                    os.remove(pid_file)
                    deadline = time.time() + 10
                    while time.time() < deadline and any(process_alive(e) for e in encoders):
                        time.sleep(0.02)
                self.assertEqual(os.listdir(out), [])
                # The tool's own processes are gone with it.
                self.assertEqual(processes_naming(out), [])


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()
