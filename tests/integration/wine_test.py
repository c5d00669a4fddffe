#!/usr/bin/python3
"""Runs the Windows exe under Wine, headless: it starts, plays, and exits with 0
when its window is closed; the first 25 buffers it played, after the sound
server's leading silence, equal the offline render byte for byte, and nothing
sounds after the close. Without a sound server it exits with 1 and says why.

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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless  # noqa: E402
from headless import BUFFER_BYTES, BUFFER_FRAMES, FRAME_BYTES, SAMPLE_RATE, check  # noqa: E402

TITLE = "Quorvanthelix"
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
        subprocess.run(["wineboot", "-i"], env=ws.env, stdout=log, stderr=log, check=True, timeout=240)
        subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
        print("made the Wine prefix in %.1f s" % (time.monotonic() - started))


def sound_after_silence(path):
    with open(path, "rb") as f:
        data = f.read()
    return headless.skip_silence(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="quorvanthelix.exe")
    parser.add_argument("--render", required=True, help="the offline renderer, quorvanthelix-render")
    parser.add_argument("--prefix", required=True, help="the Wine prefix to use (made if missing)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    args = parser.parse_args()
    try:
        run(args)
    except headless.Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    print("PASS")
    return 0


def run(args):
    check(os.path.exists(args.exe), "no exe at %s" % args.exe)
    with headless.Workspace(keep=args.keep) as ws:
        ws.start_xvfb()
        ws.start_pulseaudio()
        ws.env["WINEPREFIX"] = os.path.abspath(args.prefix)
        ws.env["WINEDEBUG"] = "-all"
        ws.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        prepare_prefix(ws, ws.env["WINEPREFIX"])

        stderr = open(ws.path("wine.stderr"), "wb")
        program = subprocess.Popen(["wine", os.path.abspath(args.exe)], env=ws.env,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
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
            print("exit %d, %.3f s after the close request" % (status, time.monotonic() - closed_at))
            check(status == 0, "exit status %d after the close" % status)
        finally:
            ws.stop(program)
            subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
        ws.stop_pulseaudio()

        with open(ws.capture, "rb") as f:
            captured = f.read()
        # After the close only the sink's idle silence follows.
        quiet_from = size_at_close + int(CLOSE_SOUND_MARGIN_S * SAMPLE_RATE) * FRAME_BYTES
        tail = captured[quiet_from:]
        check(tail.count(0) == len(tail), "sound continued after the close request")
        print("captured %.2f s; silent from %.2f s after the close request on"
              % (len(captured) / (FRAME_BYTES * SAMPLE_RATE), CLOSE_SOUND_MARGIN_S))

        expected = headless.offline_render(args.render, COMPARED_BUFFERS * BUFFER_FRAMES, ws.dir)
        headless.check_played_sound(captured, expected, max_silence_s=3600)

        # With no sound server the exe says so on stderr and exits with 1.
        env = dict(ws.env)
        env["PULSE_SERVER"] = "unix:" + ws.path("no-such-server")
        result = subprocess.run(["wine", os.path.abspath(args.exe)], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=60)
        subprocess.run(["wineserver", "-w"], env=ws.env, timeout=60)
        ours = [line for line in result.stderr.decode(errors="replace").splitlines()
                if line.startswith("quorvanthelix:")]
        print("without a sound server: exit %d, %s" % (result.returncode, ours))
        check(result.returncode == 1, "exit status %d without a sound server" % result.returncode)
        check(len(ours) == 1 and ours[0].startswith("quorvanthelix: cannot open the sound device"),
              "expected one line naming the sound device, got %r" % ours)


if __name__ == "__main__":
    sys.exit(main())
