"""Private headless servers for the program's integration tests.

Each test starts its own X server (Xvfb -displayfd picks a free display) and,
when it needs one, its own PulseAudio with a pipe sink, so tests run in
parallel. Everything started here is stopped by its own process id, never by
name. Also: finding a window by its title, asking it to close as a window
manager would (WM_DELETE_WINDOW), and the offline render to compare with.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import wave

import numpy
from Xlib import X, display as xdisplay, error as xerror, protocol

FRAME_BYTES = 4
BUFFER_FRAMES = 5000
BUFFER_BYTES = BUFFER_FRAMES * FRAME_BYTES
SAMPLE_RATE = 44100


class Failure(Exception):
    """A check of the test failed; the message says which."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def run_checks(test, *args):
    """Runs a test and prints its verdict, PASS or the failed check; returns
    the exit status for the test's script."""
    try:
        test(*args)
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("PASS")
    return 0


class Workspace:
    """A temporary directory with the servers of one test; a context manager."""

    def __init__(self, keep=False):
        self.dir = tempfile.mkdtemp(prefix="qvx-it.")
        self.keep = keep
        self.processes = []  # (name, Popen), stopped in reverse order
        self.env = dict(os.environ)
        # No session bus: SDL would otherwise start a dbus-launch child.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent"
        self.env["HOME"] = self.path("home")
        self.env["XDG_RUNTIME_DIR"] = self.path("run")
        os.makedirs(self.env["HOME"])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        for name in (
            "DISPLAY",
            "WAYLAND_DISPLAY",
            "SDL_VIDEODRIVER",
            "SDL_AUDIODRIVER",
            "PULSE_SERVER",
            "PULSE_SINK",
        ):
            self.env.pop(name, None)

    def path(self, name):
        return os.path.join(self.dir, name)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop_all()
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def stop(self, process, timeout=5.0):
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def stop_all(self):
        while self.processes:
            _, process = self.processes.pop()
            self.stop(process)

    def start_xvfb(self, screen="1280x720x24"):
        read_end, write_end = os.pipe()
        log = open(self.path("xvfb.log"), "wb")
        xvfb = subprocess.Popen(
            [
                "Xvfb",
                "-displayfd",
                str(write_end),
                "-screen",
                "0",
                screen,
                "-nolisten",
                "tcp",
                "-noreset",
            ],
            pass_fds=(write_end,),
            stdout=log,
            stderr=log,
            env=self.env,
        )
        os.close(write_end)
        self.processes.append(("xvfb", xvfb))
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    break
                number += chunk
        check(number.strip().isdigit(), "Xvfb did not report a display")
        self.env["DISPLAY"] = ":" + number.decode().strip()
        return self.env["DISPLAY"]

    def start_window_manager(self):
        """Openbox on the X server: windows get frames, as on a desktop."""
        log = open(self.path("openbox.log"), "wb")
        wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=log, stderr=log, env=self.env)
        self.processes.append(("openbox", wm))
        d = xdisplay.Display(self.env["DISPLAY"])
        try:
            check_atom = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
            deadline = time.monotonic() + 15
            while d.screen().root.get_full_property(check_atom, X.AnyPropertyType) is None:
                check(wm.poll() is None, "openbox exited: see " + self.path("openbox.log"))
                check(time.monotonic() < deadline, "openbox did not come up")
                time.sleep(0.05)
        finally:
            d.close()

    def start_pulseaudio(self, latency_ms=60):
        """A private server whose only sink writes what is played to a file,
        paced by the system clock; it writes silence while nothing plays."""
        run = self.env["XDG_RUNTIME_DIR"]
        fifo = self.path("pulse.fifo")
        os.mkfifo(fifo)
        self.capture = self.path("pulse-capture.raw")
        log = open(self.path("pulse.log"), "wb")
        pulse = subprocess.Popen(
            [
                "pulseaudio",
                "-n",
                "--daemonize=no",
                "--exit-idle-time=-1",
                "--use-pid-file=no",
                "--disable-shm=yes",
                "-L",
                "module-native-protocol-unix socket=%s/native auth-anonymous=1" % run,
                "-L",
                "module-pipe-sink sink_name=capture file=%s format=s16le rate=44100 "
                "channels=2 use_system_clock_for_timing=yes" % fifo,
            ],
            stdout=log,
            stderr=log,
            env=self.env,
        )
        # The reader goes first in the list so it is stopped after the server:
        # then it sees the end of the FIFO and the capture is complete.
        reader = subprocess.Popen(["cat", fifo], stdout=open(self.capture, "wb"))
        self.processes.append(("fifo reader", reader))
        self.processes.append(("pulseaudio", pulse))
        self.env["PULSE_SERVER"] = "unix:%s/native" % run
        self.env["PULSE_SINK"] = "capture"
        self.env["PULSE_LATENCY_MSEC"] = str(latency_ms)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if (
                subprocess.run(
                    ["pactl", "info"],
                    env=self.env,
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL,
                ).returncode
                == 0
            ):
                return
            check(pulse.poll() is None, "PulseAudio exited: see " + self.path("pulse.log"))
            time.sleep(0.05)
        raise Failure("PulseAudio did not come up")

    def kill_pulseaudio(self):
        """Kills the server at once (SIGKILL), as a crash would end it."""
        for entry in list(self.processes):
            if entry[0] == "pulseaudio":
                self.processes.remove(entry)
                entry[1].kill()
                entry[1].wait()

    def stop_pulseaudio(self):
        """Stops the server, then waits for the capture to be complete."""
        for name in ("pulseaudio", "fifo reader"):
            for entry in list(self.processes):
                if entry[0] == name:
                    self.processes.remove(entry)
                    if name == "fifo reader":
                        entry[1].wait(10)
                    else:
                        self.stop(entry[1])


def find_window(display_name, title, timeout):
    """The X window whose name is title, once it is mapped; None on timeout."""
    deadline = time.monotonic() + timeout
    d = xdisplay.Display(display_name)
    try:
        while time.monotonic() < deadline:
            found = _search(d.screen().root, title)
            if found is not None:
                return found.id
            time.sleep(0.05)
        return None
    finally:
        d.close()


def _search(window, title):
    try:
        children = window.query_tree().children
    except xerror.XError:
        return None
    for child in children:
        try:
            name = child.get_wm_name()
            mapped = child.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            continue
        if name == title and mapped:
            return child
        below = _search(child, title)
        if below is not None:
            return below
    return None


def request_close(display_name, window_id):
    """What a window manager sends when the user closes the window."""
    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        protocols = d.intern_atom("WM_PROTOCOLS")
        delete = d.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(
            window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
        )
        window.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        d.sync()
    finally:
        d.close()


def lit_fraction(display_name, window_id):
    """The share of the window's pixels that are not black, and its size."""
    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        pixels = len(data) // 4
        lit = sum(1 for i in range(0, len(data), 4) if data[i : i + 3] != b"\0\0\0")
        return lit / max(pixels, 1), (geometry.width, geometry.height)
    finally:
        d.close()


def press_keys(display_name, window_id, *keys):
    """Keys typed on the keyboard (XTEST), the window focused first; xdotool's
    names, such as F11 or alt+Return."""
    env = dict(os.environ, DISPLAY=display_name)
    subprocess.run(
        ["xdotool", "windowfocus", "--sync", str(window_id)], env=env, check=True, timeout=10
    )
    for key in keys:
        subprocess.run(["xdotool", "key", key], env=env, check=True, timeout=10)


def cursor_visible(display_name, window_id):
    """Whether the pointer, moved into the window, shows a cursor (XFixes gives
    the cursor's image; a hidden one has no lit pixel)."""
    subprocess.run(
        ["xdotool", "mousemove", "--window", str(window_id), "10", "10"],
        env=dict(os.environ, DISPLAY=display_name),
        check=True,
        timeout=10,
    )
    d = xdisplay.Display(display_name)
    try:
        d.xfixes_query_version()  # the extension answers only once its version is asked
        image = d.xfixes_get_cursor_image(d.screen().root)
        return any(pixel != 0 for pixel in image.cursor_image)
    finally:
        d.close()


def window_size(display_name, window_id):
    """The client area's size: the window's own, or where the window holds a
    child for its drawing (Wine's OpenGL windows do), the child's."""
    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        sizes = [
            (g.width, g.height) for g in (c.get_geometry() for c in window.query_tree().children)
        ]
        if not sizes:
            geometry = window.get_geometry()
            return geometry.width, geometry.height
        return max(sizes, key=lambda size: size[0] * size[1])
    finally:
        d.close()


def _wait_for(read, wanted, timeout):
    """Reads until it gives the wanted value or the time is up; the last value read."""
    deadline = time.monotonic() + timeout
    while True:
        now = read()
        if now == wanted or time.monotonic() > deadline:
            return now
        time.sleep(0.05)


def wait_for_window_size(display_name, window_id, size, timeout=5.0):
    """Waits until the window has this size; the size it has at the end."""
    return _wait_for(lambda: window_size(display_name, window_id), size, timeout)


def window_place(display_name, window_id):
    """The client area's place on the screen and its size: (x, y, width, height)."""
    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        geometry = window.get_geometry()
        origin = d.screen().root.translate_coords(window, 0, 0)
        return origin.x, origin.y, geometry.width, geometry.height
    finally:
        d.close()


def wait_for_window_place(display_name, window_id, place, timeout=5.0):
    """Waits until the client area has this place and size; the one it has at the end."""
    return _wait_for(lambda: window_place(display_name, window_id), place, timeout)


def frame_extents(display_name, window_id):
    """The window manager's frame around the window (left, right, top, bottom),
    or None while it has set none."""
    d = xdisplay.Display(display_name)
    try:
        window = d.create_resource_object("window", window_id)
        extents = window.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"), X.AnyPropertyType)
        return tuple(extents.value) if extents is not None else None
    finally:
        d.close()


def offline_render(render_tool, frames, workdir, song=None):
    """The song's first frames as the offline renderer gives them, raw PCM."""
    out = os.path.join(workdir, "offline.wav")
    song_args = ["--song", song] if song else []
    subprocess.run(
        [render_tool, "--frames", str(frames), "-o", out] + song_args,
        check=True,
        stdout=subprocess.DEVNULL,
    )
    with wave.open(out, "rb") as w:
        check(
            (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, SAMPLE_RATE),
            "offline render is not 16-bit stereo at 44100 Hz",
        )
        data = w.readframes(w.getnframes())
    check(
        len(data) == frames * FRAME_BYTES,
        "offline render gave %d bytes, not %d" % (len(data), frames * FRAME_BYTES),
    )
    return data


def first_difference(played, expected):
    """Index of the first differing frame, or None when played starts with expected."""
    n = min(len(played), len(expected))
    if played[:n] == expected[:n] and len(played) >= len(expected):
        return None
    for i in range(0, n, FRAME_BYTES):
        if played[i : i + FRAME_BYTES] != expected[i : i + FRAME_BYTES]:
            return i // FRAME_BYTES
    return n // FRAME_BYTES


def skip_silence(data):
    """data without its leading zero frames, and the number skipped."""
    i = 0
    while i + FRAME_BYTES <= len(data) and data[i : i + FRAME_BYTES] == b"\0" * FRAME_BYTES:
        i += FRAME_BYTES
    return data[i:], i // FRAME_BYTES


def silence_gaps(played, expected):
    """Aligns played with expected, allowing silence put into played: returns
    the gaps as (frame of expected before which the silence came, frames of
    silence) and the first frame of expected that played does not hold once the
    gaps are allowed for (None when it holds all of it).

    A device that runs dry plays zero frames and then the rest of the sound
    unchanged, so the frames that are not silent come in the same order with
    the same bytes, and only the runs of silence before some of them are longer."""
    p = numpy.frombuffer(played, dtype="<u4", count=len(played) // FRAME_BYTES)
    e = numpy.frombuffer(expected, dtype="<u4", count=len(expected) // FRAME_BYTES)
    p_sound = numpy.flatnonzero(p)
    e_sound = numpy.flatnonzero(e)
    n = min(len(p_sound), len(e_sound))
    unequal = numpy.flatnonzero(p[p_sound[:n]] != e[e_sound[:n]])
    matched = int(unequal[0]) if len(unequal) else n
    # The silence before each matched sounding frame: shorter in played means
    # sound went missing there.
    p_before = numpy.diff(p_sound[:matched], prepend=-1)
    e_before = numpy.diff(e_sound[:matched], prepend=-1)
    shorter = numpy.flatnonzero(p_before < e_before)
    if len(shorter):
        matched = int(shorter[0])
    gaps = [
        (int(e_sound[k]), int(p_before[k] - e_before[k]))
        for k in numpy.flatnonzero(p_before[:matched] > e_before[:matched])
    ]
    if matched < len(e_sound):
        return gaps, int(e_sound[matched])
    return gaps, None


def silence_runs_after_sound(played, shortest=4):
    """The runs of at least `shortest` zero frames between the first and the
    last sounding frame of played, as (frame, length). Once the song's sound
    has begun it is never silent that long, so each one is a gap."""
    p = numpy.frombuffer(played, dtype="<u4", count=len(played) // FRAME_BYTES)
    sound = numpy.flatnonzero(p)
    silent = numpy.diff(sound) - 1
    runs = numpy.flatnonzero(silent >= shortest)
    return [(int(sound[k]) + 1, int(silent[k])) for k in runs]


def check_played_sound(played, expected, max_silence_s):
    """Checks that what the device played, after its idle silence before the
    first buffer, is expected byte for byte. A failure says which way it
    differs: a gap (silence where expected has sound, the rest unchanged: the
    buffers came late) or wrong bytes (a fault in what was rendered or queued)."""
    played_sound, played_zeros = skip_silence(played)
    expected_sound, expected_zeros = skip_silence(expected)
    check(
        played_zeros >= expected_zeros,
        "the played sound starts %d frames early" % (expected_zeros - played_zeros),
    )
    delay = played_zeros - expected_zeros
    print(
        "device silence before the first buffer: %d frames (%.1f ms)"
        % (delay, 1000.0 * delay / SAMPLE_RATE)
    )
    check(
        delay <= max_silence_s * SAMPLE_RATE,
        "the sound started %.3f s late" % (delay / SAMPLE_RATE),
    )
    if first_difference(played_sound, expected_sound) is None:
        return

    def where(frame):
        frame += expected_zeros
        return "frame %d (buffer %d)" % (frame, frame // BUFFER_FRAMES + 1)

    gaps, wrong = silence_gaps(played_sound, expected_sound)
    said = []
    if gaps:
        silent = sum(length for _, length in gaps)
        said.append(
            "the played sound has %d gap%s, %.1f ms of silence in all where the offline "
            "render has sound, the first before %s (the refills came late)"
            % (
                len(gaps),
                "" if len(gaps) == 1 else "s",
                1000.0 * silent / SAMPLE_RATE,
                where(gaps[0][0]),
            )
        )
    if wrong is not None:
        # The same frame in played, past the silence put in before it.
        at = (wrong + sum(length for frame, length in gaps if frame < wrong)) * FRAME_BYTES
        if at >= len(played_sound):
            said.append(
                "the played sound ends before %s, short of the %d frames compared"
                % (where(wrong), len(expected) // FRAME_BYTES)
            )
        else:
            said.append(
                "the played sound has wrong bytes at %s: played %s, the offline render %s"
                % (
                    where(wrong),
                    played_sound[at : at + FRAME_BYTES].hex(),
                    expected_sound[wrong * FRAME_BYTES : (wrong + 1) * FRAME_BYTES].hex(),
                )
            )
    elif gaps:
        said.append("apart from the gaps it equals the render")
    raise Failure("; ".join(said))


def children(pid):
    """The process ids of a process's children."""
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def comm(pid):
    """A process's name, "" once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def file_size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def wait_for_size(path, size, timeout, process=None):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if file_size(path) >= size:
            return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.02)
    return False
