#!/usr/bin/python3
# Where the tools' output paths lead, through quorvanthelix-render: a folder is
# refused, a FIFO, a device and standard output are written in place and never
# replaced, a symbolic link stays and its target gets the file, a write error
# names the path asked for on a line of its own, a killed run leaves nothing and
# a later run removes what an older killed one left. No output replaces the
# song it is made from, a replaced file keeps its mode and owner, and one the
# user could not write is refused. Also the bound on song files: a file larger
# than any song is refused without being read.
import os
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from terminal import run_on_terminal  # noqa: E402

RENDER = None  # set from the command line
FIXTURE = None

FIXTURE_FRAMES = 200000
MAX_SONG_BYTES = 16 << 20


def wav_frames(data):
    """The frame count a WAV header declares, checking that it matches the data."""
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", "not a WAV header"
    assert struct.unpack("<HHIIHH", data[20:36]) == (1, 2, 44100, 176400, 4, 16)
    (riff,) = struct.unpack("<I", data[4:8])
    (size,) = struct.unpack("<I", data[40:44])
    assert data[36:40] == b"data" and riff == size + 36, "inconsistent header sizes"
    assert size == len(data) - 44, "the header declares %d data bytes, %d follow" % (
        size,
        len(data) - 44,
    )
    return size // 4


def dead_pid():
    """The id of a process that has just ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class OutputPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.reference = os.path.join(tempfile.mkdtemp(prefix="output-ref-"), "fixture.wav")
        subprocess.run([RENDER, "--song", FIXTURE, "-o", cls.reference], check=True)
        with open(cls.reference, "rb") as f:
            cls.expected = f.read()
        assert wav_frames(cls.expected) == FIXTURE_FRAMES

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="output-test-")

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.dir])

    def path(self, name):
        return os.path.join(self.dir, name)

    def render(self, *args, expect=0, stdout=subprocess.PIPE):
        result = subprocess.run(
            [RENDER, "--song", FIXTURE, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=120
        )
        self.assertEqual(result.returncode, expect, result.stderr)
        if expect != 0:
            self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
        return result

    def test_in_place_outputs_get_the_render_and_stay_what_they_are(self):
        # Standard output: the header with the length first, then every frame.
        result = self.render("-o", "-")
        self.assertEqual(result.stdout, self.expected)
        self.assertEqual(os.listdir(self.dir), [])
        # The same through the kernel's link to it, whether it is a pipe or a file.
        result = self.render("-o", "/dev/stdout")
        self.assertEqual(result.stdout, self.expected)
        with open(self.path("redirected.wav"), "wb") as f:
            self.render("-o", "/dev/stdout", stdout=f)
        with open(self.path("redirected.wav"), "rb") as f:
            self.assertEqual(f.read(), self.expected)
        self.assertTrue(os.path.islink("/dev/stdout"))
        os.remove(self.path("redirected.wav"))

        # A FIFO is written as the render goes, not replaced by a file.
        fifo = self.path("pipe.wav")
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo, "rb") as f:
                got.append(f.read())

        reader = threading.Thread(target=read)
        reader.start()
        self.render("-o", fifo)
        reader.join(60)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(got, [self.expected])

        # A character device.
        self.render("-o", "/dev/null")
        self.assertTrue(stat.S_ISCHR(os.lstat("/dev/null").st_mode))

        # A link stays a link, pointing where it did, and its target gets the
        # file, also through a link to a link and to a target not made yet.
        os.mkdir(self.path("sub"))
        os.symlink("sub/real.wav", self.path("link.wav"))
        os.symlink("link.wav", self.path("link2.wav"))
        for name in ("link2.wav", "link.wav"):
            self.render("-o", self.path(name))
            self.assertEqual(os.readlink(self.path("link.wav")), "sub/real.wav")
            self.assertEqual(os.readlink(self.path("link2.wav")), "link.wav")
            with open(self.path("sub/real.wav"), "rb") as f:
                self.assertEqual(f.read(), self.expected)
        self.assertEqual(sorted(os.listdir(self.dir)), ["link.wav", "link2.wav", "pipe.wav", "sub"])
        self.assertEqual(os.listdir(self.path("sub")), ["real.wav"])

        # The exported song goes the same ways.
        result = self.render("--export-song", "-")
        self.render("--export-song", self.path("song.qvxs"))
        with open(self.path("song.qvxs"), "rb") as f:
            self.assertEqual(result.stdout, f.read())

    def test_refusals_name_the_path_asked_for_and_change_nothing(self):
        os.mkdir(self.path("folder"))
        cases = [
            (
                "a folder",
                ["-o", self.path("folder")],
                "cannot write %s: it is a folder" % self.path("folder"),
            ),
            (
                "a folder to export to",
                ["-o", self.path("x.wav"), "--export-song", self.path("folder")],
                "it is a folder",
            ),
            (
                "a full device",
                ["-o", "/dev/full"],
                "cannot write /dev/full: No space left on device",
            ),
            (
                "a missing folder",
                ["-o", self.path("none/x.wav")],
                "cannot write %s: No such file" % self.path("none/x.wav"),
            ),
            (
                "one file by two names",
                ["-o", self.path("x.wav"), "--export-song", self.path("folder/../x.wav")],
                "-o and --export-song name the same file",
            ),
            (
                "standard output by two names",
                ["-o", "-", "--export-song", "/dev/stdout"],
                "-o and --export-song name the same file",
            ),
            (
                "a name with control characters",
                ["-o", self.path("new\nline\x1b[2J/x.wav")],
                "cannot write %s/new\\nline\\x1B[2J/x.wav: No such file" % self.dir,
            ),
        ]
        for what, args, says in cases:
            with self.subTest(what):
                result = self.render(*args, expect=2)
                self.assertIn(says, result.stderr.decode())
                self.assertEqual(os.listdir(self.dir), ["folder"])
                self.assertEqual(os.listdir(self.path("folder")), [])
        self.assertTrue(stat.S_ISCHR(os.lstat("/dev/full").st_mode))

    def test_no_output_replaces_the_song_it_is_made_from(self):
        with open(FIXTURE, "rb") as f:
            song = f.read()
        os.mkdir(self.path("sub"))
        for name in ("song.qvxs", "sub/other.qvxs"):
            with open(self.path(name), "wb") as f:
                f.write(song)
        os.symlink("song.qvxs", self.path("link.qvxs"))
        os.link(self.path("song.qvxs"), self.path("hard.qvxs"))
        names = sorted(os.listdir(self.dir))
        s, link = self.path("song.qvxs"), self.path("link.qvxs")
        cases = [
            ("the song itself", ["--song", s, "-o", s], "-o and --song"),
            (
                "the song through ..",
                ["--song", s, "-o", self.path("sub/../song.qvxs")],
                "-o and --song",
            ),
            ("a link to the song", ["--song", s, "-o", link], "-o and --song"),
            ("the song read through a link", ["--song", link, "-o", s], "-o and --song"),
            (
                "a hard link to the song",
                ["--song", s, "-o", self.path("hard.qvxs")],
                "-o and --song",
            ),
            (
                "the song as the export",
                ["--song", s, "--export-song", link],
                "--export-song and --song",
            ),
            (
                "the song as the export beside a render",
                ["--song", s, "-o", self.path("x.wav"), "--export-song", s],
                "--export-song and --song",
            ),
        ]
        for what, args, says in cases:
            with self.subTest(what):
                result = subprocess.run([RENDER, *args], capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(
                    result.stderr.decode(), "quorvanthelix-render: %s name the same file\n" % says
                )
                with open(s, "rb") as f:
                    self.assertEqual(f.read(), song)
                self.assertEqual(sorted(os.listdir(self.dir)), names)
                self.assertTrue(os.path.islink(link))
        # Another song file of the same name elsewhere is not the song.
        self.render("--export-song", self.path("sub/song.qvxs"))

    def test_a_replaced_file_keeps_its_mode_and_one_that_cannot_be_written_is_refused(self):
        for mode in (0o600, 0o640, 0o755):
            with self.subTest(mode=oct(mode)):
                out = self.path("out-%o.wav" % mode)
                with open(out, "w") as f:
                    f.write("old")
                os.chmod(out, mode)
                self.render("-o", out)
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), self.expected)
        # Through a link, the file it leads to keeps its mode; a new file gets
        # the mode the umask leaves.
        os.symlink("out-600.wav", self.path("link.wav"))
        self.render("--export-song", self.path("link.wav"))
        self.assertEqual(stat.S_IMODE(os.stat(self.path("out-600.wav")).st_mode), 0o600)
        self.assertTrue(os.path.islink(self.path("link.wav")))
        umask = os.umask(0o027)
        try:
            self.render("-o", self.path("new.wav"))
        finally:
            os.umask(umask)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("new.wav")).st_mode), 0o640)

        # Root may replace anything, so the refusal is tried as an unprivileged
        # user: nobody, in a folder it may write to, on a file of its own.
        as_user = []
        if os.geteuid() == 0:
            setpriv = "/usr/bin/setpriv"
            if not os.path.exists(setpriv):
                self.skipTest(
                    "running as root without setpriv: cannot try a read-only file as a user"
                )
            as_user = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]
            os.chmod(self.dir, 0o777)
            if (
                subprocess.run(
                    as_user
                    + ["/bin/sh", "-c", 'test -x "$1" && test -w "$2"', "probe", RENDER, self.dir]
                ).returncode
                != 0
            ):
                self.skipTest(
                    "nobody cannot reach the tool or the test folder: a read-only file is not tried"
                )
            # The fixture may lie where nobody cannot read it.
            shutil.copy(FIXTURE, self.path("song.qvxs"))
            os.chmod(self.path("song.qvxs"), 0o644)
        song = self.path("song.qvxs") if as_user else FIXTURE
        for what, options in (("-o", ["-o"]), ("--export-song", ["--export-song"])):
            with self.subTest("a read-only file for " + what):
                out = self.path("read-only.out")
                with open(out, "w") as f:
                    f.write("old")
                if as_user:
                    os.chown(out, 65534, 65534)
                os.chmod(out, 0o444)
                before = sorted(os.listdir(self.dir))
                result = subprocess.run(
                    as_user + [RENDER, "--song", song, *options, out],
                    capture_output=True,
                    timeout=60,
                )
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(
                    result.stderr.decode(),
                    "quorvanthelix-render: cannot write %s: Permission denied\n" % out,
                )
                with open(out) as f:
                    self.assertEqual(f.read(), "old")
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o444)
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                os.remove(out)

    def test_a_replaced_file_keeps_its_owner_and_group_where_root_may_set_them(self):
        if os.geteuid() != 0:
            self.skipTest("only root may give a file to another owner")
        out = self.path("theirs.wav")
        with open(out, "w") as f:
            f.write("old")
        os.chown(out, 65534, 65534)
        os.chmod(out, 0o640)
        self.render("-o", out)
        st = os.stat(out)
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (65534, 65534, 0o640))
        # Root replaces a read-only file, as a plain write by root would, and it
        # stays read-only.
        os.chmod(out, 0o444)
        self.render("-o", out)
        self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o444)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), self.expected)

    def test_a_write_error_after_progress_stands_on_its_own_line(self):
        # A file size limit makes the write fail part way, with progress shown
        # on a terminal; the message names the file, not a temporary.
        out = self.path("out.wav")
        limit = 300000

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        status, said = run_on_terminal([RENDER, "--song", FIXTURE, "-o", out], preexec_fn=limited)
        self.assertEqual(status, 2)
        text = said.decode()
        self.assertIn("rendering: buffer", text)
        self.assertTrue(
            text.endswith(
                "\r\x1b[Kquorvanthelix-render: cannot write %s: File too large\r\n" % out
            ),
            text,
        )
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_killed_render_leaves_nothing_and_stale_temporaries_go(self):
        out = self.path("out.wav")
        # The built-in song is long enough to be killed while it renders.
        process = subprocess.Popen([RENDER, "-o", out, "--export-song", self.path("song.qvxs")])
        deadline = time.time() + 60
        writing = False
        while time.time() < deadline and not writing and process.poll() is None:
            try:
                links = [
                    os.readlink("/proc/%d/fd/%s" % (process.pid, fd))
                    for fd in os.listdir("/proc/%d/fd" % process.pid)
                ]
            except OSError:
                links = []
            # The render is written to a file with no name in the output folder.
            writing = any(
                link.startswith(self.dir + "/") and link.endswith("(deleted)") for link in links
            )
            time.sleep(0.01)
        process.kill()
        process.wait()
        self.assertTrue(writing, "the render was not seen writing an unnamed file")
        self.assertEqual(process.returncode, -signal.SIGKILL)
        self.assertEqual(os.listdir(self.dir), [])

        # Named temporaries (from file systems without unnamed files) of a
        # process that is gone are removed by the next run for the same output;
        # a live process's, and other outputs', are left alone.
        gone, alive = dead_pid(), os.getpid()
        stale = ".out.wav.partial-%d-0" % gone
        kept = [
            ".out.wav.partial-%d-3" % alive,
            ".other.wav.partial-%d-0" % gone,
            ".out.wav.partial-x-0",
        ]
        for name in [stale] + kept:
            open(self.path(name), "w").close()
        self.render("-o", out)
        self.assertEqual(sorted(os.listdir(self.dir)), sorted(kept + ["out.wav"]))
        # A stream's temporaries are in the temporary folder, named after it.
        tmp = self.path("tmp")
        os.mkdir(tmp)
        open(os.path.join(tmp, ".stdout.partial-%d-0.mp4" % gone), "w").close()
        subprocess.run(
            [RENDER, "--song", FIXTURE, "-o", "-"],
            stdout=subprocess.DEVNULL,
            check=True,
            env=dict(os.environ, TMPDIR=tmp),
        )
        self.assertEqual(os.listdir(tmp), [])

    def test_a_song_file_larger_than_any_song_is_refused_unread(self):
        big = self.path("big.qvxs")
        with open(big, "wb") as f:
            f.truncate(200 * 1024 * 1024)
        # An endless stream too: a FIFO fed without end, and /dev/zero.
        fifo = self.path("endless.qvxs")
        os.mkfifo(fifo)
        stop = threading.Event()

        def feed():
            try:
                with open(fifo, "wb") as f:
                    while not stop.is_set():
                        f.write(b"QVXS" + bytes(65532))
            except BrokenPipeError:
                pass

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        try:
            cases = [
                (
                    big,
                    "%s: the file is 209715200 bytes; a song file is at most %d"
                    % (big, MAX_SONG_BYTES),
                ),
                (fifo, "%s: more than %d bytes" % (fifo, MAX_SONG_BYTES)),
                ("/dev/zero", "/dev/zero: more than %d bytes" % MAX_SONG_BYTES),
            ]
            for song, says in cases:
                with self.subTest(song):
                    result = subprocess.run(
                        [RENDER, "--song", song, "-o", self.path("x.wav")],
                        capture_output=True,
                        timeout=60,
                    )
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)
                    self.assertIn(says, result.stderr.decode())
        finally:
            stop.set()
            feeder.join(10)
        # A song exactly at the limit is read, and refused for what it holds.
        at_limit = self.path("limit.qvxs")
        with open(at_limit, "wb") as f:
            f.write(b"QVXS\x01\x00\x00\x00" + bytes(MAX_SONG_BYTES - 8))
        result = subprocess.run(
            [RENDER, "--song", at_limit, "-o", self.path("x.wav")], capture_output=True
        )
        self.assertEqual(result.returncode, 2)
        self.assertIn("unknown chunk tag", result.stderr.decode())
        self.assertEqual(sorted(os.listdir(self.dir)), ["big.qvxs", "endless.qvxs", "limit.qvxs"])


if __name__ == "__main__":
    RENDER = sys.argv.pop(1)
    FIXTURE = sys.argv.pop(1)
    unittest.main()
