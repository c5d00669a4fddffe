#!/usr/bin/python3
"""Runs the real Linux program headless and checks what it plays and how it ends.

Under a private Xvfb, with SDL's disk audio driver writing exactly what the
program queues to a file (paced in real time):
  first-buffers-close  the first 25 buffers equal the offline render byte for
                       byte; closing the window (WM_DELETE_WINDOW, as a window
                       manager sends it) exits 0 within a second, no sound after
  sigterm              the same, ended by SIGTERM (SDL's quit request)
  full-run             the whole song plays and the program ends by itself,
                       status 0, after the buffers the song's figures give
  no-display           no X server: status 1 and one line naming the window
  no-audio             no sound server: status 1 and one line naming the device
  lost-device          the sound server (a private PulseAudio) is killed while
                       the song plays: status 1 at once and one line naming the loss
  keys                 --size, F11 and Alt+Enter to the screen's size and back,
                       --fullscreen; Esc and Q exit 0 within a second
  window-place         under a window manager (openbox), F11 and Alt+Enter cover
                       the screen from its corner, and each way back leaves the
                       window exactly where it was
  song                 --song: the first 25 buffers are the song file's render;
                       a song held at full scale is named in one warning line
  options              --help, --version and refused options, with no display
  from                 --from T: the first sound played is the capture's from T
  watch                --song SCORE --watch: a save that compiles is played from
                       the same moment (the time from the save to the new sound is
                       printed), byte for byte as a start of the new song at that
                       moment plays, also after 45 s of listening, the old song
                       sounding on until then but for the hand-over's short
                       silence; a save that does not keeps the music going; a save while the
                       compiler works on the one before is played once it is
                       done, and Escape then leaves no compiler behind
  moves                --loop goes back to the stretch's start at its end; with
                       --watch, Right, Page Down and L move a bar, a section and
                       repeat it, and Page Up moves in the song playing while a
                       new one is on its way; --mute with a score's track name
"""

import argparse
import glob
import os
import signal
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import BUFFER_BYTES, BUFFER_FRAMES, SAMPLE_RATE, check  # noqa: E402

TITLE = "Quorvanthelix"
COMPARED_BUFFERS = 25  # until then the pictures draw no noise, so the sound is the offline one
sys.path.insert(
    0,
    os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
        "tools",
        "song",
    ),
)
from qvxsong.facts import RUN_BUFFERS as SONG_BUFFERS  # noqa: E402

# Between the close request and the end of the sound: the event is seen within a
# frame or a refill, and the device's last period was already taken.
CLOSE_SOUND_MARGIN_S = 0.25
# SDL's device plays silence from its opening until the first buffer is queued,
# which comes after the first two buffers have been rendered.
MAX_LEADING_SILENCE_S = 0.5


def start_program(args, ws, audio_file, options=()):
    env = dict(ws.env)
    env["SDL_AUDIODRIVER"] = "disk"
    env["SDL_DISKAUDIOFILE"] = audio_file
    stderr = open(ws.path("program.stderr"), "wb")
    return subprocess.Popen(
        [args.program] + list(options), env=env, stdout=subprocess.DEVNULL, stderr=stderr
    )


def program_stderr(ws):
    with open(ws.path("program.stderr"), "rb") as f:
        return f.read().decode(errors="replace")


def program_lines(ws):
    """The program's own lines on stderr, without SDL's notes about its disk
    audio driver."""
    return [line for line in program_stderr(ws).splitlines() if not line.startswith("CRITICAL: ")]


def compare_first_buffers(args, ws, audio_file, song=None):
    """The first buffers played, after the silence the device gives before the
    first buffer arrives, equal the offline render byte for byte."""
    expected = headless.offline_render(args.render, COMPARED_BUFFERS * BUFFER_FRAMES, ws.dir, song)
    with open(audio_file, "rb") as f:
        played = f.read()
    headless.check_played_sound(played, expected, MAX_LEADING_SILENCE_S)


def window_once_played(program, display, audio_file):
    """The program's window, once the program has played the buffers that are
    compared and five more."""
    window = headless.find_window(display, TITLE, timeout=20)
    check(window is not None, "no window named %s appeared" % TITLE)
    wanted = (COMPARED_BUFFERS + 5) * BUFFER_BYTES
    check(
        headless.wait_for_size(audio_file, wanted, timeout=30, process=program),
        "the program played %d bytes, not %d" % (headless.file_size(audio_file), wanted),
    )
    return window


def run_and_close(args, how):
    with headless.Workspace(keep=args.keep) as ws:
        ws.start_xvfb()
        audio_file = ws.path("played.raw")
        program = start_program(args, ws, audio_file)
        try:
            window = window_once_played(program, ws.env["DISPLAY"], audio_file)

            # The title scene has been up since buffer 17: the window shows it.
            lit, size = headless.lit_fraction(ws.env["DISPLAY"], window)
            print("window %dx%d, %.1f %% of it lit" % (size[0], size[1], 100.0 * lit))
            check(lit > 0.001, "the window shows nothing but black")

            size_at_close = headless.file_size(audio_file)
            closed_at = time.monotonic()
            if how == "window":
                headless.request_close(ws.env["DISPLAY"], window)
            else:
                program.send_signal(signal.SIGTERM)
            try:
                status = program.wait(timeout=5)
            except subprocess.TimeoutExpired:
                raise headless.Failure("the program did not exit within 5 s of the close")
            took = time.monotonic() - closed_at
            print("exit %d, %.3f s after the close request" % (status, took))
            check(status == 0, "exit status %d after the close: %s" % (status, program_stderr(ws)))
            check(took < 1.0, "exit took %.3f s after the close request" % took)

            after = headless.file_size(audio_file) - size_at_close
            print(
                "sound after the close request: %d bytes (%.1f ms)"
                % (after, 1000.0 * after / (4 * SAMPLE_RATE))
            )
            check(
                after <= CLOSE_SOUND_MARGIN_S * 4 * SAMPLE_RATE,
                "%d bytes of sound after the close request" % after,
            )
            compare_first_buffers(args, ws, audio_file)
        finally:
            ws.stop(program)


def full_run(args):
    with headless.Workspace(keep=args.keep) as ws:
        # The song's length as the offline renderer plays it: every buffer that
        # holds sound, the one in which the song ends included.
        full = ws.path("full.wav")
        subprocess.run([args.render, "-o", full], check=True, stdout=subprocess.DEVNULL)
        with wave.open(full, "rb") as w:
            song_buffers = w.getnframes() // BUFFER_FRAMES
        song_seconds = song_buffers * BUFFER_FRAMES / SAMPLE_RATE

        ws.start_xvfb()
        audio_file = ws.path("played.raw")
        started = time.monotonic()
        program = start_program(args, ws, audio_file)
        try:
            try:
                status = program.wait(timeout=song_seconds + 60)
            except subprocess.TimeoutExpired:
                raise headless.Failure(
                    "the program was still running %.0f s after it started" % (song_seconds + 60)
                )
            took = time.monotonic() - started
            print(
                "exit %d after %.1f s (the song is %d buffers, %.1f s)"
                % (status, took, song_buffers, song_seconds)
            )
            check(status == 0, "exit status %d: %s" % (status, program_stderr(ws)))
            # It ended by itself once the last buffer had played, not before.
            check(took >= song_seconds * 0.98, "ended after %.1f s, before the song" % took)
            played = headless.file_size(audio_file)
            print("played %d bytes = %.2f buffers" % (played, played / BUFFER_BYTES))
            check(
                played >= song_buffers * BUFFER_BYTES,
                "played %d bytes, fewer than %d buffers" % (played, song_buffers),
            )
            # Reported, not judged: beside other work a late refill is the load's, not
            # the program's; the first buffers' comparison below judges the stream.
            with open(audio_file, "rb") as f:
                gaps = headless.silence_runs_after_sound(f.read())
            print(
                "gaps in the whole run: %d, %.0f ms of silence in all"
                % (len(gaps), 1000.0 * sum(length for _, length in gaps) / SAMPLE_RATE)
            )
            compare_first_buffers(args, ws, audio_file)
            check(
                song_buffers == SONG_BUFFERS,
                "the built-in song is %d buffers long, not %d" % (song_buffers, SONG_BUFFERS),
            )
        finally:
            ws.stop(program)


def ends_by_key(program, ws, display, window, key):
    closed_at = time.monotonic()
    headless.press_keys(display, window, key)
    try:
        status = program.wait(timeout=5)
    except subprocess.TimeoutExpired:
        raise headless.Failure("the program did not exit within 5 s of %s" % key)
    took = time.monotonic() - closed_at
    print("%s: exit %d after %.3f s" % (key, status, took))
    check(status == 0, "exit status %d after %s: %s" % (status, key, program_stderr(ws)))
    check(took < 1.0, "exit took %.3f s after %s" % (took, key))


def keys(args):
    """--size gives that client area; F11 and Alt+Enter switch to the screen's
    size and back, the cursor hidden while fullscreen; Esc and Q end the piece
    with 0, as a close does; --fullscreen starts at the screen's size."""
    screen = (1600, 900)
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb("%dx%dx24" % screen)
        for options, key in ((["--size", "640x360"], "Escape"), (["--fullscreen"], "q")):
            program = start_program(args, ws, ws.path("played.raw"), options)
            try:
                window = headless.find_window(display, TITLE, timeout=20)
                check(window is not None, "no window named %s appeared" % TITLE)
                first = (640, 360) if options[0] == "--size" else screen
                size = headless.wait_for_window_size(display, window, first)
                print("%s: %dx%d" % (" ".join(options), size[0], size[1]))
                check(
                    size == first, "%s gave %dx%d, not %dx%d" % (" ".join(options), *size, *first)
                )
                if options[0] == "--size":
                    for press, wanted in (
                        ("F11", screen),
                        ("F11", first),
                        ("alt+Return", screen),
                        ("alt+Return", first),
                    ):
                        headless.press_keys(display, window, press)
                        size = headless.wait_for_window_size(display, window, wanted)
                        print("%s: %dx%d" % (press, size[0], size[1]))
                        check(
                            size == wanted,
                            "after %s the window is %dx%d, not %dx%d" % (press, *size, *wanted),
                        )
                        hidden = wanted == screen
                        check(
                            headless.cursor_visible(display, window) != hidden,
                            "after %s the cursor is %s" % (press, "shown" if hidden else "hidden"),
                        )
                ends_by_key(program, ws, display, window, key)
            finally:
                ws.stop(program)


def window_place(args):
    """A window manager frames the window; fullscreen covers the screen from its
    corner, and coming back puts the client area exactly where it was, however
    often the keys go there and back."""
    screen = (1600, 900)
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb("%dx%dx24" % screen)
        ws.start_window_manager()
        program = start_program(args, ws, ws.path("played.raw"), ["--size", "640x360"])
        try:
            window = headless.find_window(display, TITLE, timeout=20)
            check(window is not None, "no window named %s appeared" % TITLE)
            deadline = time.monotonic() + 10
            while headless.frame_extents(display, window) in (None, (0, 0, 0, 0)):
                check(time.monotonic() < deadline, "the window manager put no frame around it")
                time.sleep(0.05)
            headless.wait_for_window_size(display, window, (640, 360))
            windowed = headless.window_place(display, window)
            print(
                "framed %s, client area at %d,%d %dx%d"
                % (headless.frame_extents(display, window), *windowed)
            )
            check(windowed[2:] == (640, 360), "--size 640x360 gave %dx%d" % windowed[2:])
            whole_screen = (0, 0) + screen
            # Each key switches either way: the last pair mixes them.
            presses = ("F11", "F11", "alt+Return", "alt+Return", "F11", "alt+Return")
            for i, press in enumerate(presses):
                wanted = whole_screen if i % 2 == 0 else windowed
                headless.press_keys(display, window, press)
                place = headless.wait_for_window_place(display, window, wanted)
                print("%s: at %d,%d %dx%d" % (press, *place))
                check(
                    place == wanted,
                    "after %s the client area is at %d,%d %dx%d, not %d,%d %dx%d"
                    % (press, *place, *wanted),
                )
            time.sleep(0.5)
            place = headless.window_place(display, window)
            check(place == windowed, "the window moved on to %d,%d %dx%d" % place)
        finally:
            ws.stop(program)


def song(args):
    """--song plays the song file: the first buffers are its offline render."""
    song_file = os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "feature-tour.qvxs"
    )
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb()
        audio_file = ws.path("played.raw")
        program = start_program(args, ws, audio_file, ["--song", song_file])
        try:
            window = window_once_played(program, display, audio_file)
            ends_by_key(program, ws, display, window, "Escape")
            compare_first_buffers(args, ws, audio_file, song_file)
            check(program_lines(ws) == [], "the fixture's run says: %r" % program_lines(ws))
        finally:
            ws.stop(program)

        # The same song with curve steps of 1e38 holds the output at full scale
        # from its start: one warning line while it plays, and the sound still
        # what the song says.
        loud_song = ws.path("loud.qvxs")
        with open(song_file, "rb") as f, open(loud_song, "wb") as out:
            out.write(f.read() + b"CSTP" + struct.pack("<I16f", 64, *[1e38] * 16))
        audio_file = ws.path("played-loud.raw")
        program = start_program(args, ws, audio_file, ["--song", loud_song])
        try:
            window = window_once_played(program, display, audio_file)
            ends_by_key(program, ws, display, window, "Escape")
            said = program_lines(ws)
            print("a loud song: %r" % said)
            check(
                said
                == ["quorvanthelix: warning: the song holds the output at full scale from 0:00.0"],
                "a loud song's run says: %r" % said,
            )
            compare_first_buffers(args, ws, audio_file, loud_song)
        finally:
            ws.stop(program)


# The moments --from is tried at: one inside a buffer, and one whose first sound
# frame lies in a buffer that has already finished when its frame is drawn.
FROM_MOMENTS = ("60", "50.339625")
FROM_COMPARED_FRAMES = 10 * BUFFER_FRAMES


def from_moment(args):
    """--from T: the program reaches T on the virtual clocks, as the capture
    does, and the sound it plays first is what quorvanthelix-capture --wav
    records from T, byte for byte."""
    check(args.capture is not None, "--capture is needed")
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb()
        for moment in args.moments or FROM_MOMENTS:
            expected_wav = ws.path("capture-%s.wav" % moment)
            subprocess.run(
                [
                    args.capture,
                    "--from",
                    moment,
                    "--to",
                    "%.6f" % (float(moment) + 1.2),
                    "--wav",
                    expected_wav,
                    "--size",
                    "64x36",
                ],
                check=True,
                stdout=subprocess.DEVNULL,
                timeout=300,
            )
            with wave.open(expected_wav, "rb") as w:
                expected = w.readframes(FROM_COMPARED_FRAMES)
            check(len(expected) == FROM_COMPARED_FRAMES * 4, "the capture recorded too little")
            audio_file = ws.path("played-%s.raw" % moment)
            started = time.monotonic()
            program = start_program(args, ws, audio_file, ["--from", moment])
            try:
                window = headless.find_window(display, TITLE, timeout=20)
                check(window is not None, "no window named %s appeared" % TITLE)
                while True:
                    with open(audio_file, "rb") as f:
                        played = f.read()
                    if played.count(0) != len(played):
                        break
                    check(program.poll() is None, "the program ended with %s" % program.poll())
                    check(time.monotonic() - started < 60, "no sound within 60 s")
                    time.sleep(0.02)
                print("--from %s: sound after %.2f s" % (moment, time.monotonic() - started))
                check(
                    headless.wait_for_size(
                        audio_file,
                        len(played) + len(expected) + BUFFER_BYTES,
                        timeout=30,
                        process=program,
                    ),
                    "the program stopped playing",
                )
                ends_by_key(program, ws, display, window, "Escape")
            finally:
                ws.stop(program)
            with open(audio_file, "rb") as f:
                headless.check_played_sound(f.read(), expected, max_silence_s=60)


# The moments a change is saved at (the run starts a little before each), and
# for each a part rested from the bar before: bass, arpeggio, bass.
WATCH_MOMENTS = ("30", "120", "220")
LOCAL_EDITS = {
    "30": ("@17 bI4 bI4 @25", "@17 rest8 @25"),
    "120": ("@65\n    aB setup aB setup aG setup aG setup @73", "@65\n    rest8 @73"),
    "220": ("@121 bB bB", "@121 rest2"),
}
# A save at a moment reached by listening, far past the checkpoints that the
# way of the start left: --from 30, then 45 s of sound; the bass rests from bar
# 41 (74.4 s) on.
LISTENED = "listened"
LISTENED_FROM = "30"
LISTENED_S = 45.5
LISTENED_EDIT = ("@41 bG bA bB bD bG bA bB bB @49", "@41 rest8 @49")
# The sound compared after a reload: what the new start rendered on its way,
# before it drew a frame in real time, at most two buffers. Later refills share
# the noise source with the pictures, so where bolts are drawn (at 75 s and
# 120 s) they depend on when the frames fell between them, which two live runs
# do not share.
WATCH_COMPARED_BUFFERS = 2
FRAME_PERIOD_MS = 28.3125
# The silence at a reload: the way from the last checkpoint before the moment
# (at most 32 buffers, or a few bars for a save near the moment), about a tenth
# of a second here. A save that changes the song long before the moment plays
# the old song on while the new one is run, rather than a silence of its way.
MAX_HANDOVER_GAP_S = 0.3
ON_ITS_WAY = "the old song plays on while the new one is run to the moment"


def way_rendered_frames(at):
    """The sound frames from the moment at (seconds, as the program prints it)
    to the end of the buffers rendered on the way there: at the hand-over, frame
    k's tick, the buffers finished by then have been refilled and the two after
    them are in flight."""
    us = round(float(at) * 1e6)
    frame = (us * 16 + 453000 - 1) // 453000
    first_sound = (frame * 199773 + 80) // 160
    handover_tick = round(frame * FRAME_PERIOD_MS) + 1
    finished = handover_tick * SAMPLE_RATE // (BUFFER_FRAMES * 1000)
    return (finished + 2) * BUFFER_FRAMES - first_sound


SONGC = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
    "tools",
    "song",
    "songc",
)
SCORE = os.path.join(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
    "songs",
    "quorvanthelix.score",
)
# The song compiler, a second late on a score that asks for it: to save again,
# and to end the program, while it is at work.
SLOW_SONGC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "slow_songc.py")
SLOW_LINE = "\n# compile slowly\n"
# The program's temporary song files, in the folder its TMPDIR names.
TEMPORARY_SONGS = "quorvanthelix-song-*"


def wait_for_sound(audio_file, program, since, timeout=60):
    """Waits until the file holds sound (after the device's leading silence);
    gives the time it was seen."""
    while True:
        played = b""
        if os.path.exists(audio_file):
            with open(audio_file, "rb") as f:
                played = f.read()
        if played.count(0) != len(played):
            return time.monotonic()
        check(program.poll() is None, "the program ended with %s" % program.poll())
        check(time.monotonic() - since < timeout, "no sound within %d s" % timeout)
        time.sleep(0.005)


def wait_for_new_sound(program, audio_file, since, growth, what):
    """Waits for the new sound after a reload or a move, sampling the file's
    size against the clock into growth. The device plays silence while the run
    makes its way to the moment: gives where the sound after it starts, once a
    few buffers of it are there. A way short enough to fall between two device
    periods leaves no silence: then None, after a second and a half of sound."""
    start = time.monotonic()
    while True:
        check(program.poll() is None, "the program ended with %s" % program.poll())
        check(time.monotonic() - start < 30, "no new sound after %s" % what)
        growth.append((time.monotonic(), headless.file_size(audio_file)))
        found = new_sound_at(audio_file, since, 3 * BUFFER_BYTES)
        if found is not None:
            return found
        if growth[-1][1] - since > 1.5 * SAMPLE_RATE * 4 and not silent_since(audio_file, since):
            return None
        time.sleep(0.002)


def silent_since(audio_file, since):
    """Whether the file holds 5 ms of silence anywhere after the byte since."""
    with open(audio_file, "rb") as f:
        f.seek(since)
        return b"\0" * (SAMPLE_RATE // 200) * 4 in f.read()


def new_sound_at(audio_file, since, length):
    """Where the file holds, after the byte since, the first frame of sound
    after a silence of 5 ms or more, once at least length bytes follow it;
    None before then."""
    with open(audio_file, "rb") as f:
        f.seek(since)
        data = f.read()
    gap = data.find(b"\0" * (SAMPLE_RATE // 200) * 4)
    while gap >= 0 and gap % 4 != 0:
        gap = data.find(b"\0" * (SAMPLE_RATE // 200) * 4, gap + 1)
    if gap < 0:
        return None
    rest, zeros = headless.skip_silence(data[gap:])
    return since + gap + zeros * 4 if len(rest) >= length else None


def watch(args):
    """--watch on a copy of the score: a save that compiles is heard from the
    same moment in the new song; a save that does not prints the error at its
    place and the music goes on."""
    with open(SCORE, encoding="utf-8") as f:
        score = f.read()
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb()
        ws.env["QVX_SONGC"] = SLOW_SONGC
        ws.env["TMPDIR"] = ws.path("tmp")
        os.makedirs(ws.env["TMPDIR"])
        for moment in args.moments or WATCH_MOMENTS + (LISTENED,):
            listened = moment == LISTENED
            start_at = LISTENED_FROM if listened else moment
            saves = []
            copy = ws.path("song-%s.score" % moment)
            with open(copy, "w", encoding="utf-8") as f:
                f.write(score)
            audio_file = ws.path("played-%s.raw" % moment)
            started = time.monotonic()
            program = start_program(
                args, ws, audio_file, ["--song", copy, "--watch", "--from", start_at]
            )
            try:
                window = headless.find_window(display, TITLE, timeout=20)
                check(window is not None, "no window named %s appeared" % TITLE)
                heard = wait_for_sound(audio_file, program, started)
                if listened:
                    # Far past the way of the start: one part rested just before.
                    time.sleep(max(0.0, heard + LISTENED_S - time.monotonic()))
                    # Then every pattern at another velocity, replaced while it
                    # is on its way by every pattern at a third one.
                    local = score.replace(*LISTENED_EDIT)
                    texts = (
                        local,
                        (
                            local.replace("velocity=16", "velocity=40"),
                            local.replace("velocity=16", "velocity=44"),
                        ),
                    )
                else:
                    time.sleep(1.0)
                    failed_save(ws, program, display, audio_file, copy, score)
                    # Two saves that compile: one part rested from the bar before the
                    # moment on, then every pattern at another velocity as well (the
                    # song changes from its first bar).
                    local = score.replace(*LOCAL_EDITS[moment])
                    texts = (local, local.replace("velocity=16", "velocity=40"))
                for text in texts:
                    replaced, text = text if isinstance(text, tuple) else (None, text)
                    saves.append(save_and_hear(ws, program, audio_file, copy, text, replaced))
                    saves[-1]["text"] = text
                    at = float(saves[-1]["at"])
                    check(
                        abs(at - float(start_at) - (saves[-1]["saved"] - started)) < 20,
                        "the new song plays from %s s" % at,
                    )
                window = headless.find_window(display, TITLE, timeout=20)
                check(window is not None, "no window after the reload")
                if listened:
                    ends_by_key(program, ws, display, window, "Escape")
                else:
                    saved_while_compiling(ws, program, copy, saves[-1]["text"])
                    ends_while_compiling(ws, program, display, window, copy, saves[-1]["text"])
            finally:
                ws.stop(program)
            with open(audio_file, "rb") as f:
                reloaded = f.read()
            for n, save in enumerate(saves):
                what = ("a part rested", "every velocity")[n]
                if listened:
                    what = (
                        "a part rested after %.1f s of listening" % LISTENED_S,
                        "every velocity, saved over while on its way",
                    )[n]
                check_reload(args, ws, reloaded, save, "%s-%d" % (moment, n), start_at, what)


def failed_save(ws, program, display, audio_file, copy, score):
    """A save that does not compile: the error names its place, the sound goes
    on, and the window's title tells of it."""
    size = headless.file_size(audio_file)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(score.replace("p2 d5:6,2 b4:6,2", "p2 d5:6,2 h4:6,2", 1))
    check(
        headless.wait_for_size(audio_file, size + 10 * BUFFER_BYTES, timeout=10, process=program),
        "the music stopped after a save that does not compile",
    )
    err = program_stderr(ws)
    check(
        ":15: unknown note name 'h4'" in err and "the last good song plays on" in err,
        "a failed save printed %r" % err,
    )
    check(
        headless.find_window(display, TITLE + " (the last save did not compile)", timeout=5)
        is not None,
        "the window's title does not tell of the failed save",
    )


def compiler_of(program, timeout=5):
    """The song compiler the program runs on a save, once it is at work."""
    since = time.monotonic()
    while True:
        found = [c for c in headless.children(program.pid) if headless.comm(c) == "python3"]
        if found:
            return found[0]
        check(program.poll() is None, "the program ended with %s" % program.poll())
        check(time.monotonic() - since < timeout, "no song compiler at work after a save")
        time.sleep(0.002)


def saved_while_compiling(ws, program, copy, score):
    """A save while the compiler works on the one before: only the newest text
    is played. The first (a slow one that does not compile) is let go unheard
    and untold; the second (score, the song playing) is compiled once it is
    done."""
    said = program_stderr(ws)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(score.replace("p2 d5:6,2 b4:6,2", "p2 d5:6,2 h4:6,2", 1) + SLOW_LINE)
    compiler_of(program)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(score)
    err = program_stderr(ws)
    since = time.monotonic()
    while err.count("changed: the new song plays from") == said.count(
        "changed: the new song plays from"
    ):
        check(time.monotonic() - since < 10, "the newest save was not played: %r" % err)
        time.sleep(0.01)
        err = program_stderr(ws)
    check(
        err.count("the last good song plays on") == said.count("the last good song plays on"),
        "a save overtaken by a newer one was told of: %r" % err[len(said) :],
    )


def ends_while_compiling(ws, program, display, window, copy, text):
    """Escape while the compiler works on a save: the program ends as quickly,
    and leaves neither the compiler nor its temporary song file behind."""
    temporary = os.path.join(ws.env["TMPDIR"], TEMPORARY_SONGS)
    before = set(glob.glob(temporary))
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text + SLOW_LINE)
    compiler = compiler_of(program)
    check(set(glob.glob(temporary)) - before, "the compiler's song file is not in the TMPDIR given")
    ends_by_key(program, ws, display, window, "Escape")
    check(headless.comm(compiler) != "python3", "the song compiler outlived the program")
    left = set(glob.glob(temporary)) - before
    check(not left, "the program left %s behind" % sorted(left))


def save_and_hear(ws, program, audio_file, copy, text, replaced=None):
    """Saves text over the watched score and waits until the new song is heard.
    The device goes on writing the same file, so its size against the clock
    says when each sample reached it: gives the save's time, those sizes, and
    the moment the new song plays from. replaced, a text that changes the song
    long before the moment, is saved first: once it is on its way (the old song
    playing on), text replaces it, and only text is heard."""
    said = program_stderr(ws).count("changed: the new song plays from")
    if replaced is not None:
        waiting = program_stderr(ws).count(ON_ITS_WAY)
        with open(copy, "w", encoding="utf-8") as f:
            f.write(replaced)
        since = time.monotonic()
        while program_stderr(ws).count(ON_ITS_WAY) == waiting:
            check(program.poll() is None, "the program ended with %s" % program.poll())
            check(time.monotonic() - since < 10, "the save to be replaced was not on its way")
            time.sleep(0.005)
    growth = [(time.monotonic(), headless.file_size(audio_file))]
    with open(copy, "w", encoding="utf-8") as f:
        f.write(text)
    saved = time.monotonic()
    err = ""
    # The whole line: stderr is written as the program prints, in pieces.
    while (
        err.count("changed: the new song plays from") == said
        or "\n" not in err.split("changed: the new song plays from ")[-1]
    ):
        check(program.poll() is None, "the program ended with %s" % program.poll())
        check(time.monotonic() - saved < 30, "no reload was announced: %r" % err)
        growth.append((time.monotonic(), headless.file_size(audio_file)))
        err = program_stderr(ws)
        time.sleep(0.002)
    at = err.split("changed: the new song plays from ")[-1].split()[0]
    # The line is printed at the hand-over: until then the old song played on
    # (a save that changes the song long before the moment, while its way is
    # run), so its new sound comes after what the device has written by now.
    handover = growth[-1][1] - growth[-1][1] % 4
    wait_for_new_sound(program, audio_file, handover, growth, "the reload")
    err = program_stderr(ws)
    check(
        err.count("changed: the new song plays from") == said + 1,
        "a song saved over while on its way was played: %r" % err,
    )
    return {"saved": saved, "growth": growth, "at": at}


def check_reload(args, ws, reloaded, save, name, moment, what):
    """The reload sounds as a start of the new song at that moment does, from
    the first frame it plays after the save; says when that frame reached the
    device."""
    copy = ws.path("saved-%s.score" % name)
    with open(copy, "w", encoding="utf-8") as f:
        f.write(save["text"])
    new_song = ws.path("new-%s.qvxs" % name)
    subprocess.run([sys.executable, SONGC, "--score", copy, "--song-file", new_song], check=True)
    fresh_file = ws.path("fresh-%s.raw" % name)
    fresh = start_program(args, ws, fresh_file, ["--song", new_song, "--from", save["at"]])
    try:
        wait_for_sound(fresh_file, fresh, time.monotonic())
        check(
            headless.wait_for_size(
                fresh_file,
                headless.file_size(fresh_file) + (WATCH_COMPARED_BUFFERS + 2) * BUFFER_BYTES,
                timeout=20,
                process=fresh,
            ),
            "the fresh start stopped playing",
        )
    finally:
        ws.stop(fresh)
    with open(fresh_file, "rb") as f:
        sound, _ = headless.skip_silence(f.read())
    compared = min(WATCH_COMPARED_BUFFERS * BUFFER_FRAMES, way_rendered_frames(save["at"]))
    expected = sound[: compared * 4]
    check(len(expected) == compared * 4, "the fresh start played too little")
    since = save["growth"][0][1] - save["growth"][0][1] % 4
    found = reloaded.find(expected, since)
    while found >= 0 and found % 4 != 0:
        found = reloaded.find(expected, found + 1)
    check(
        found >= 0,
        "after the save (%s) the device never played what a start of the new song at %s s plays"
        % (what, save["at"]),
    )
    heard = next((t for t, size in save["growth"] if size > found), None)
    check(heard is not None, "the new sound was written after the last look at the file")
    # The old song sounds on until the new one takes over: the one silence
    # after the save is the hand-over's, right before the new sound.
    runs = headless.silence_runs_after_sound(reloaded[since : found + 4], SAMPLE_RATE // 200)
    handover = [r for r in runs if (r[0] + r[1]) * 4 == found - since]
    breaks = [r for r in runs if r not in handover]
    check(
        not breaks,
        "after the save (%s) the sound stopped for %.3f s before the new song"
        % (what, breaks[0][1] / SAMPLE_RATE if breaks else 0.0),
    )
    gap = handover[0][1] / SAMPLE_RATE if handover else 0.0
    check(gap < MAX_HANDOVER_GAP_S, "the hand-over (%s) was silent for %.3f s" % (what, gap))
    print(
        "watch at %s s, %s: the new song plays from %.2f s, its first sample reached the "
        "device %.3f s after the save, after %.3f s of silence"
        % (moment, what, float(save["at"]), heard - save["saved"], gap)
    )


def wait_for_stderr(ws, program, text, timeout=30):
    """Waits until the program's stderr holds text; gives it."""
    since = time.monotonic()
    while True:
        err = program_stderr(ws)
        if text in err:
            return err
        check(program.poll() is None, "the program ended with %s: %r" % (program.poll(), err))
        check(
            time.monotonic() - since < timeout,
            "no %r on stderr within %d s: %r" % (text, timeout, err),
        )
        time.sleep(0.05)


def moves(args):
    """The work mode's stretch and keys: each goes on from its moment, said on
    stderr, with the same window and sound device."""
    with headless.Workspace(keep=args.keep) as ws:
        display = ws.start_xvfb()
        # Bar 16 starts at 29.025 s; at its end the stretch starts again.
        audio_file = ws.path("loop.raw")
        program = start_program(args, ws, audio_file, ["--loop", "16:17", "--mute", "c2"])
        try:
            wait_for_sound(audio_file, program, time.monotonic())
            wait_for_stderr(ws, program, "playing from 29.025 s (bar 16)")
            window = headless.find_window(display, TITLE, timeout=20)
            ends_by_key(program, ws, display, window, "Escape")
        finally:
            ws.stop(program)
        # Keys: a bar on, the next section (bar 25 in the score), then repeating it.
        audio_file = ws.path("keys.raw")
        program = start_program(
            args,
            ws,
            audio_file,
            ["--song", SCORE, "--watch", "--from", "30", "--solo", "bass,kick"],
        )
        try:
            wait_for_sound(audio_file, program, time.monotonic())
            for key, said in (
                ("Right", "playing from 30.839 s (bar 17)"),
                ("Next", "playing from 45.351 s (bar 25)"),
                ("l", "repeating bars 25 to 32"),
            ):
                window = headless.find_window(display, TITLE, timeout=20)
                check(window is not None, "no window before %s" % key)
                size = headless.file_size(audio_file)
                growth = [(time.monotonic(), size)]
                headless.press_keys(display, window, key)
                pressed = time.monotonic()
                wait_for_stderr(ws, program, said)
                if key == "l":
                    continue
                # The sound goes on from the new moment, on the same device, after
                # the silence of the way there: the time from the key to it is told.
                start = wait_for_new_sound(program, audio_file, size - size % 4, growth, key)
                if start is None:
                    print("%s: no silence between the old and the new moment" % key)
                else:
                    heard = next((t for t, n in growth if n > start), time.monotonic())
                    print(
                        "%s: the new moment reached the device %.3f s after the key"
                        % (key, heard - pressed)
                    )
            window = headless.find_window(display, TITLE, timeout=20)
            ends_by_key(program, ws, display, window, "Escape")
        finally:
            ws.stop(program)
        moves_while_on_its_way(args, ws, display)
    r = subprocess.run(
        [args.program, "--song", SCORE, "--mute", "bas"],
        capture_output=True,
        text=True,
        env=dict(os.environ, DISPLAY=""),
    )
    check(
        r.returncode == 2 and r.stderr.startswith("quorvanthelix: --mute: 'bas' is not a part"),
        "--mute bas gave %s: %r" % (r.returncode, r.stderr),
    )


def moves_while_on_its_way(args, ws, display):
    """A key while a save that changes the song from its start is on its way
    moves in the song playing (the title telling of the new song); the new
    song then takes over at the moment playing once its copy has run there."""
    with open(SCORE, encoding="utf-8") as f:
        score = f.read()
    copy = ws.path("on-its-way.score")
    with open(copy, "w", encoding="utf-8") as f:
        f.write(score)
    audio_file = ws.path("on-its-way.raw")
    program = start_program(args, ws, audio_file, ["--song", copy, "--watch", "--from", "100"])
    try:
        wait_for_sound(audio_file, program, time.monotonic())
        with open(copy, "w", encoding="utf-8") as f:
            f.write(score.replace("velocity=16", "velocity=40"))
        wait_for_stderr(ws, program, ON_ITS_WAY)
        window = headless.find_window(display, TITLE + " (the new song is on its way)", timeout=5)
        check(window is not None, "the window's title does not tell of the new song on its way")
        headless.press_keys(display, window, "Prior")
        err = wait_for_stderr(ws, program, "changed: the new song plays from")
        before, after = err.split("changed: the new song plays from ")
        check("playing from " in before, "Page Up did not move in the song playing: %r" % err)
        moved = float(before.split("playing from ")[-1].split()[0])
        at = float(after.split()[0])
        check(
            moved <= at < moved + 5,
            "after Page Up to %.3f s the new song plays from %.3f s" % (moved, at),
        )
        window = headless.find_window(display, TITLE, timeout=5)
        check(window is not None, "the window's title still tells of the new song on its way")
        print("Page Up on the way: to %.3f s, the new song from %.3f s" % (moved, at))
        ends_by_key(program, ws, display, window, "Escape")
    finally:
        ws.stop(program)


def options(args):
    """Options are read before anything opens (no display is needed): help and
    version exit 0; a bad option or song file is one line and status 2."""
    with headless.Workspace(keep=args.keep) as ws:
        bad_song = ws.path("bad.qvxs")
        with open(bad_song, "wb") as f:
            f.write(b"QVXS\x01\x00")
        nan_song = ws.path("nan.qvxs")
        fixture = os.path.join(
            os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "feature-tour.qvxs"
        )
        with open(fixture, "rb") as f, open(nan_song, "wb") as out:
            out.write(f.read() + b"CBAS" + struct.pack("<I16f", 64, *[0.0] * 15, float("nan")))
        cases = [
            (["--help"], 0, "Usage: quorvanthelix", None),
            (["--version"], 0, "quorvanthelix ", None),
            (["--size", "0x600"], 2, None, "quorvanthelix: --size wants WxH"),
            (["--size"], 2, None, "quorvanthelix: option --size needs a value"),
            (["--frames", "3"], 2, None, "quorvanthelix: unknown option '--frames'"),
            (["--song", ws.path("missing.qvxs")], 2, None, "quorvanthelix: cannot open"),
            (["--song", bad_song], 2, None, "quorvanthelix: "),
            (
                ["--song", nan_song],
                2,
                None,
                "quorvanthelix: %s: CBAS at byte %d: the curve base of lane 15 is NaN"
                % (nan_song, os.path.getsize(nan_song) - 4),
            ),
            (
                ["--song", ws.path("new\nline.qvxs")],
                2,
                None,
                "quorvanthelix: cannot open %s: No such file" % ws.path("new\\nline.qvxs"),
            ),
            # The piece is 226.8707 s long: the end is told to the hundredth,
            # and the moment it names can still be played.
            (["--from", "226.9"], 2, None, "quorvanthelix: --from: the piece ends at 226.87 s"),
            (["--from", "226.87"], 1, None, "quorvanthelix: cannot create the window"),
            (["--version", "extra"], 2, None, "quorvanthelix: unexpected argument 'extra'"),
        ]
        for argv, status, out_start, err_start in cases:
            result = subprocess.run(
                [args.program] + argv,
                env=ws.env,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=30,
            )
            out = result.stdout.decode(errors="replace")
            err = result.stderr.decode(errors="replace").splitlines()
            print(
                "%s: exit %d, %r" % (" ".join(argv), result.returncode, err or out.splitlines()[:2])
            )
            check(
                result.returncode == status,
                "%s: exit %d, not %d" % (argv, result.returncode, status),
            )
            if out_start:
                check(out.startswith(out_start) and not err, "%s printed %r %r" % (argv, out, err))
            else:
                check(
                    len(err) == 1 and err[0].startswith(err_start) and not out,
                    "%s: expected one line starting %r, got %r" % (argv, err_start, err),
                )


def fails_to_start(args, what):
    """A failed start is one line on stderr and nothing else: the libraries'
    own complaints (alsa-lib's, libwayland's about a missing XDG_RUNTIME_DIR)
    are silenced."""
    with headless.Workspace(keep=args.keep) as ws:
        if what == "display":
            expected = "quorvanthelix: cannot create the window"
            del ws.env["XDG_RUNTIME_DIR"]
            variants = [dict(ws.env)]
        else:
            ws.start_xvfb()
            expected = "quorvanthelix: cannot open the sound device"
            # A sound server that is not there; then SDL's own choice, which
            # ends with ALSA and a sound card that is not there.
            variants = []
            for driver in ("pulseaudio", None):
                env = dict(
                    ws.env, PULSE_SERVER="unix:" + ws.path("no-such-server"), ALSA_CARD="none"
                )
                if driver:
                    env["SDL_AUDIODRIVER"] = driver
                variants.append(env)
        for env in variants:
            result = subprocess.run(
                [args.program],
                env=env,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                timeout=30,
            )
            lines = result.stderr.decode(errors="replace").splitlines()
            print("exit %d: %s" % (result.returncode, lines))
            check(result.returncode == 1, "exit status %d, not 1" % result.returncode)
            check(
                len(lines) == 1 and lines[0].startswith(expected),
                "expected one line starting %r and nothing else, got %r" % (expected, lines),
            )


def lost_device(args):
    with headless.Workspace(keep=args.keep) as ws:
        ws.start_xvfb()
        ws.start_pulseaudio()
        env = dict(ws.env)
        env["SDL_AUDIODRIVER"] = "pulseaudio"
        stderr = open(ws.path("program.stderr"), "wb")
        program = subprocess.Popen(
            [args.program], env=env, stdout=subprocess.DEVNULL, stderr=stderr
        )
        try:
            window = headless.find_window(ws.env["DISPLAY"], TITLE, timeout=20)
            check(window is not None, "no window named %s appeared" % TITLE)
            # Some sound reaches the server before it goes.
            check(
                headless.wait_for_size(ws.capture, 10 * BUFFER_BYTES, timeout=30, process=program),
                "the server took only %d bytes of sound" % headless.file_size(ws.capture),
            )
            lost_at = time.monotonic()
            ws.kill_pulseaudio()
            try:
                status = program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                raise headless.Failure(
                    "the program was still running 10 s after its sound server was killed"
                )
            took = time.monotonic() - lost_at
        finally:
            ws.stop(program)
        lines = program_stderr(ws).splitlines()
        ours = [line for line in lines if line.startswith("quorvanthelix:")]
        print("exit %d, %.3f s after the server was killed: %s" % (status, took, ours))
        check(status == 1, "exit status %d after the sound server was killed, not 1" % status)
        check(
            len(ours) == 1 and ours[0].startswith("quorvanthelix: lost the sound device"),
            "expected one line naming the lost device, got %r" % lines,
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument(
        "mode",
        choices=[
            "first-buffers-close",
            "sigterm",
            "full-run",
            "no-display",
            "no-audio",
            "lost-device",
            "keys",
            "window-place",
            "song",
            "options",
            "from",
            "watch",
            "moves",
        ],
    )
    parser.add_argument("--program", required=True, help="the quorvanthelix binary")
    parser.add_argument("--render", help="the offline renderer, quorvanthelix-render")
    parser.add_argument("--capture", help="the capture tool, quorvanthelix-capture (for from)")
    parser.add_argument(
        "--moments", nargs="+", help="the moments from tries (default: %s)" % " ".join(FROM_MOMENTS)
    )
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    return headless.run_checks(run_mode, args)


def run_mode(args):
    if args.mode == "first-buffers-close":
        run_and_close(args, "window")
    elif args.mode == "sigterm":
        run_and_close(args, "signal")
    elif args.mode == "full-run":
        full_run(args)
    elif args.mode == "lost-device":
        lost_device(args)
    elif args.mode in ("keys", "song", "options", "watch", "moves"):
        globals()[args.mode](args)
    elif args.mode == "from":
        from_moment(args)
    elif args.mode == "window-place":
        window_place(args)
    elif args.mode == "no-display":
        fails_to_start(args, "display")
    else:
        fails_to_start(args, "audio")


if __name__ == "__main__":
    sys.exit(main())
