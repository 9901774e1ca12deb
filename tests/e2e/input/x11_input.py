#!/usr/bin/env python3
"""The host on a fresh Xvfb with SDL's x11 driver, and a person at its window.

usage: x11_input.py --host ZOLVANE [--emulator-arg WORD]... --module FILE
                    --click X Y [--expect-output REGEX]...

Xvfb picks a free display itself (-displayfd). Once the host's window exists
(found by polling for its window class) xdotool focuses it, holds "b" down
until the module says it saw it, releases it, turns the wheel, holds the
left button at (X, Y) until the module saw the finger, releases it and
presses "q". The host must then end with exit status 0 and print every
expected line; Xvfb and the host are stopped whatever happens.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

WINDOW_CLASS = "zolvane-e2e-input"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--click", nargs=2, required=True)
    parser.add_argument("--expect-output", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--screen", default="320x480",
                        help="Xvfb's screen; a larger one shows the 320 x 480 device at a whole scale")
    args = parser.parse_args()

    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", args.screen + "x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    folder = Path(tempfile.mkdtemp(prefix="ruqe2e-x11-"))
    host = None
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            print("FAILED: Xvfb did not start")
            return 1
        display = ":" + number
        ruqe2e.prepare_folder(folder, [args.module])
        env = ruqe2e.host_environment(folder, "dummy", [
            "SDL_VIDEODRIVER=x11", "DISPLAY=" + display, "SDL_VIDEO_X11_WMCLASS=" + WINDOW_CLASS])
        host = subprocess.Popen(args.emulator_arg + [str(Path(args.host).resolve())], cwd=folder,
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, start_new_session=True)
        xenv = dict(os.environ, DISPLAY=display)

        def xdotool(*words):
            return subprocess.run(["xdotool", *words], env=xenv, check=True, timeout=args.timeout,
                                  stdout=subprocess.PIPE, text=True).stdout

        # Every step waits for the module's line that it saw the one before:
        # xdotool's "key" presses and releases within one frame, which a
        # state poll on a loaded machine can miss, so keys and the button are
        # held until the module has seen them down.
        seen = []

        def wait_for(text):
            for line in host.stdout:
                seen.append(line)
                if line.startswith(text.encode()):
                    return True
            print("FAILED: the module never said %r\n%s" % (text, b"".join(seen).decode("utf-8", "replace")))
            return False

        # SDL makes its window with the video mode, and may make it again
        # while the module sets its format; the module says when it is set
        # up and waiting, and only then is the window the one that stays.
        if not wait_for("x11_input: waiting"):
            return 1
        try:
            window = xdotool("search", "--sync", "--onlyvisible", "--classname", WINDOW_CLASS).split()[0]
            xdotool("windowfocus", "--sync", window)
            xdotool("keydown", "b")
            if not wait_for("x11_input: b is down"):
                return 1
            xdotool("keyup", "b")
            if not wait_for("x11_input: b is up"):
                return 1
            xdotool("mousemove", "--window", window, "--sync", *args.click)
            # The wheel, a click each way: no finger.
            xdotool("click", "4")
            xdotool("click", "5")
            xdotool("mousedown", "1")
            if not wait_for("x11_input: touch is down"):
                return 1
            xdotool("mouseup", "1")
            if not wait_for("x11_input: touch is up"):
                return 1
            xdotool("keydown", "q")
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired) as error:
            print("FAILED: the host's window did not take the input (%s)" % error)
            return 1
        output, _ = host.communicate(timeout=args.timeout)
        output = (b"".join(seen) + output).decode("utf-8", "replace")
        print("---- host output\n%s----" % output)
        failures = []
        if host.returncode != 0:
            failures.append("the host ended with status %d, expected 0" % host.returncode)
        for pattern in args.expect_output:
            if not re.search(pattern, output, re.MULTILINE):
                failures.append("no output line matches %r" % pattern)
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0
    finally:
        if host and host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
            host.wait()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
