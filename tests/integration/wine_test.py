#!/usr/bin/python3
"""Runs the Windows exe under Wine, headless: it starts, plays, and exits with 0
when its window is closed; the first 25 buffers it played, after the sound
server's leading silence, equal the offline render byte for byte, and nothing
sounds after the close. --size, F11 and Alt+Enter give the client areas asked
for and Esc ends it with 0; --from 60 plays first what the capture records from
60 s; --song plays the song file's first buffers as its offline render. Without a
display it says what failed. --help, a refused option and a start without a sound
server show a message box beside their line (0, 2 and 1).

Wine gets a sound device from a private PulseAudio whose pipe sink writes what
is played to a file in real time. The Wine prefix is made once and kept (it is
large and takes seconds to make).
"""

import argparse
import fcntl
import os
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import BUFFER_BYTES, BUFFER_FRAMES, FRAME_BYTES, SAMPLE_RATE, check  # noqa: E402

TITLE = "Quorvanthelix"
SCREEN = (1600, 900)
FROM = "60"
SONG = os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "feature-tour.qvxs"
)
SONG = os.path.normpath(SONG)
FROM_COMPARED_FRAMES = 10 * BUFFER_FRAMES
COMPARED_BUFFERS = 25
# Played sound still on its way through Wine, the server and the FIFO when the
# close is requested.
CLOSE_SOUND_MARGIN_S = 0.5


def prepare_prefix(ws, prefix):
    """Makes the prefix once; a lock keeps two test runs from making it together."""
    os.makedirs(os.path.dirname(prefix) or ".", exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, "system.reg")):
            return
        started = time.monotonic()
        log = open(ws.path("wineboot.log"), "wb")
        subprocess.run(
            ["wineboot", "-i"], env=ws.env, stdout=log, stderr=log, check=True, timeout=240
        )
        subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
        print("made the Wine prefix in %.1f s" % (time.monotonic() - started))


def sound_after_silence(path):
    with open(path, "rb") as f:
        data = f.read()
    return headless.skip_silence(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="quorvanthelix.exe")
    parser.add_argument(
        "--render", required=True, help="the offline renderer, quorvanthelix-render"
    )
    parser.add_argument("--capture", required=True, help="the capture tool, quorvanthelix-capture")
    parser.add_argument("--prefix", required=True, help="the Wine prefix to use (made if missing)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    return headless.run_checks(run, args)


def run(args):
    check(os.path.exists(args.exe), "no exe at %s" % args.exe)
    with headless.Workspace(keep=args.keep) as ws:
        ws.start_xvfb("%dx%dx24" % SCREEN)
        ws.start_pulseaudio()
        ws.env["WINEPREFIX"] = os.path.abspath(args.prefix)
        ws.env["WINEDEBUG"] = "-all"
        ws.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        prepare_prefix(ws, ws.env["WINEPREFIX"])

        stderr = open(ws.path("wine.stderr"), "wb")
        program = subprocess.Popen(
            ["wine", os.path.abspath(args.exe)],
            env=ws.env,
            stdout=subprocess.DEVNULL,
            stderr=stderr,
        )
        try:
            window = headless.find_window(ws.env["DISPLAY"], TITLE, timeout=60)
            check(window is not None, "no window named %s appeared" % TITLE)
            wanted = (COMPARED_BUFFERS + 5) * BUFFER_BYTES
            deadline = time.monotonic() + 30
            while len(sound_after_silence(ws.capture)[0]) < wanted:
                check(program.poll() is None, "the exe exited early with %s" % program.poll())
                check(time.monotonic() < deadline, "the exe played too little within 30 s")
                time.sleep(0.05)

            size_at_close = headless.file_size(ws.capture)
            closed_at = time.monotonic()
            headless.request_close(ws.env["DISPLAY"], window)
            try:
                status = program.wait(timeout=15)
            except subprocess.TimeoutExpired:
                raise headless.Failure("the exe did not exit within 15 s of the close")
            print(
                "exit %d, %.3f s after the close request" % (status, time.monotonic() - closed_at)
            )
            check(status == 0, "exit status %d after the close" % status)
        finally:
            ws.stop(program)
            subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
        keys_end = headless.file_size(ws.capture)
        keys_and_size(args, ws)
        from_start = headless.file_size(ws.capture)
        from_moment(args, ws)
        song_start = headless.file_size(ws.capture)
        play_song(args, ws)
        no_display(args, ws)
        ws.stop_pulseaudio()

        with open(ws.capture, "rb") as f:
            captured = f.read()
        # After the close only the sink's idle silence follows.
        quiet_from = size_at_close + int(CLOSE_SOUND_MARGIN_S * SAMPLE_RATE) * FRAME_BYTES
        tail = captured[quiet_from:keys_end]
        check(tail.count(0) == len(tail), "sound continued after the close request")
        print(
            "captured %.2f s; silent from %.2f s after the close request on"
            % (len(captured) / (FRAME_BYTES * SAMPLE_RATE), CLOSE_SOUND_MARGIN_S)
        )

        # --from 60: what it played first is what the capture records from 60 s.
        subprocess.run(
            [
                args.capture,
                "--from",
                FROM,
                "--to",
                "61.2",
                "--wav",
                ws.path("from.wav"),
                "--size",
                "64x36",
            ],
            check=True,
            stdout=subprocess.DEVNULL,
            timeout=300,
        )
        with wave.open(ws.path("from.wav"), "rb") as w:
            from_expected = w.readframes(FROM_COMPARED_FRAMES)
        headless.check_played_sound(captured[from_start:], from_expected, max_silence_s=120)
        print(
            "--from %s: the first %d frames played are the capture's" % (FROM, FROM_COMPARED_FRAMES)
        )

        # --song: the first buffers are the song file's offline render.
        song_expected = headless.offline_render(
            args.render, COMPARED_BUFFERS * BUFFER_FRAMES, ws.dir, SONG
        )
        headless.check_played_sound(captured[song_start:], song_expected, max_silence_s=60)
        print("--song: the first %d buffers played are the song file's render" % COMPARED_BUFFERS)

        expected = headless.offline_render(args.render, COMPARED_BUFFERS * BUFFER_FRAMES, ws.dir)
        headless.check_played_sound(captured, expected, max_silence_s=3600)

        # Help, a refused option and a failed start show a message box (a GUI
        # program has no console) as well as their line; the box is dismissed.
        no_sound = dict(ws.env)
        no_sound["PULSE_SERVER"] = "unix:" + ws.path("no-such-server")
        for argv, env, status, start in (
            (["--help"], ws.env, 0, "Usage: quorvanthelix"),
            (["--size", "12"], ws.env, 2, "quorvanthelix: --size wants WxH"),
            ([], no_sound, 1, "quorvanthelix: cannot open the sound device"),
        ):
            code, out, err = run_with_box(args, ws, argv, env)
            lines = (
                out if status == 0 else [line for line in err if line.startswith("quorvanthelix:")]
            )
            print("%s: exit %d, %r" % (" ".join(argv) or "without a sound server", code, lines[:1]))
            check(code == status, "%s: exit status %d, not %d" % (argv, code, status))
            check(
                lines and lines[0].startswith(start) and (status == 0 or len(lines) == 1),
                "%s: expected a line starting %r, got %r" % (argv, start, lines),
            )


def run_with_box(args, ws, argv, env):
    """Runs the exe until it shows its message box, dismisses the box with Enter,
    and gives the exit status and the lines of stdout and stderr."""
    out_path, err_path = ws.path("box.stdout"), ws.path("box.stderr")
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        program = subprocess.Popen(
            ["wine", os.path.abspath(args.exe)] + argv, env=env, stdout=out, stderr=err
        )
        try:
            box = headless.find_window(ws.env["DISPLAY"], TITLE, timeout=60)
            check(box is not None, "%s: no message box appeared" % argv)
            headless.press_keys(ws.env["DISPLAY"], box, "Return")
            code = program.wait(timeout=30)
        finally:
            ws.stop(program)
            subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        return (
            code,
            out.read().decode(errors="replace").splitlines(),
            err.read().decode(errors="replace").splitlines(),
        )


def no_display(args, ws):
    """Without an X display Wine's CreateWindowEx fails and sets no error code:
    the line says what failed instead of "Windows error 0"."""
    env = dict(ws.env)
    del env["DISPLAY"]
    result = subprocess.run(
        ["wine", os.path.abspath(args.exe)],
        env=env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        timeout=120,
    )
    subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
    ours = [
        line
        for line in result.stderr.decode(errors="replace").splitlines()
        if line.startswith("quorvanthelix:")
    ]
    print("without a display: exit %d, %s" % (result.returncode, ours))
    check(result.returncode == 1, "exit status %d without a display" % result.returncode)
    check(
        ours
        == [
            "quorvanthelix: cannot create the window: CreateWindowEx failed without a reason "
            "(is there a display?)"
        ],
        "without a display: %r" % ours,
    )


def play_until(exe, ws, argv, enough, timeout=120):
    """Runs the exe with argv until enough(played since its start) holds, then
    ends it with Esc, which must give status 0; the seconds until enough held."""
    started = time.monotonic()
    size_before = headless.file_size(ws.capture)
    program = subprocess.Popen(
        ["wine", os.path.abspath(exe)] + argv,
        env=ws.env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        window = headless.find_window(ws.env["DISPLAY"], TITLE, timeout=60)
        check(window is not None, "%s: no window named %s appeared" % (argv, TITLE))
        while True:
            with open(ws.capture, "rb") as f:
                f.seek(size_before)
                if enough(f.read()):
                    break
            check(program.poll() is None, "%s: the exe ended with %s" % (argv, program.poll()))
            check(
                time.monotonic() - started < timeout,
                "%s: too little played within %d s" % (argv, timeout),
            )
            time.sleep(0.05)
        took = time.monotonic() - started
        headless.press_keys(ws.env["DISPLAY"], window, "Escape")
        status = program.wait(timeout=15)
        check(status == 0, "%s: exit status %d after Esc" % (argv, status))
        return took
    finally:
        ws.stop(program)
        subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)


def play_song(args, ws):
    """--song FILE (a Unix path, as Wine's Z: drive shows it): it plays, Esc ends it."""
    wanted = (COMPARED_BUFFERS + 2) * BUFFER_BYTES
    play_until(
        args.exe,
        ws,
        ["--song", "Z:" + SONG],
        lambda played: len(headless.skip_silence(played)[0]) >= wanted,
    )


def from_moment(args, ws):
    """--from 60: the exe reaches 60 s unheard, then plays; Esc ends it."""
    wanted = (FROM_COMPARED_FRAMES + BUFFER_FRAMES) * FRAME_BYTES
    first_sound = []

    def enough(played):
        sound = headless.skip_silence(played)[0]
        if sound and not first_sound:
            first_sound.append(time.monotonic())
        return len(sound) >= wanted

    started = time.monotonic()
    play_until(args.exe, ws, ["--from", FROM], enough)
    print("--from %s: sound after %.2f s" % (FROM, first_sound[0] - started))


def keys_and_size(args, ws):
    """--size gives that client area, F11 and Alt+Enter the screen's and back
    (the cursor hidden while fullscreen), Esc ends the exe with 0."""
    display = ws.env["DISPLAY"]
    program = subprocess.Popen(
        ["wine", os.path.abspath(args.exe), "--size", "640x360"],
        env=ws.env,
        stdout=subprocess.DEVNULL,
        stderr=open(ws.path("keys.stderr"), "wb"),
    )
    try:
        window = headless.find_window(display, TITLE, timeout=60)
        check(window is not None, "no window named %s appeared" % TITLE)
        for press, wanted in (
            (None, (640, 360)),
            ("F11", SCREEN),
            ("F11", (640, 360)),
            ("alt+Return", SCREEN),
            ("alt+Return", (640, 360)),
        ):
            if press:
                headless.press_keys(display, window, press)
            size = headless.wait_for_window_size(display, window, wanted)
            print("%s: client area %dx%d" % (press or "--size 640x360", size[0], size[1]))
            check(
                size == wanted,
                "%s: client area %dx%d, not %dx%d" % (press or "--size", *size, *wanted),
            )
            hidden = wanted == SCREEN
            check(
                headless.cursor_visible(display, window) != hidden,
                "%s: the cursor is %s" % (press or "--size", "shown" if hidden else "hidden"),
            )
        headless.press_keys(display, window, "Escape")
        status = program.wait(timeout=15)
        print("Escape: exit %d" % status)
        check(status == 0, "exit status %d after Esc" % status)
    finally:
        ws.stop(program)
        subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)


if __name__ == "__main__":
    sys.exit(main())
