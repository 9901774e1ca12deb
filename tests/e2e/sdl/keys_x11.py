#!/usr/bin/env python3
"""Real X input as SDL events: the keys program (tests/modules/sdl/keys.c)
as a module in the host's window on Xvfb, then built natively against
Debian's SDL 1.2 in a window of its own on the same server; xdotool gives
both the same script of keys and mouse actions, and the events each
printed must agree.

usage: keys_x11.py --host ZOLVANE [--emulator-arg WORD]... --module FILE

Every step waits for the line the program prints for it (keys and buttons
are held until the program has seen them), never for time. Where the
host's mapping must differ from a desktop's, the difference is named in
DESKTOP_ONLY and those lines are left out of the native side before the two
are compared: a phone's touch screen has one finger, the left button, and
no pointer that moves without touching.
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

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
import native  # noqa: E402
import ruqe2e  # noqa: E402

WINDOW_CLASS = "zolvane-e2e-sdl-keys"
MODE = (240, 320)

# (xdotool words, what the program prints for it: a line's start, or None
# where the host prints nothing; a later step's line shows it was taken).
KEYS = ["a", "z", "0", "9", "Left", "Up", "Right", "Down", "Return", "Escape", "BackSpace", "space", "F1", "F2"]
SCRIPT = []
for key in KEYS:
    SCRIPT += [(["keydown", key], "event keydown"), (["keyup", key], "event keyup")]
for modifiers, key in ((["shift"], "b"), (["shift"], "5"), (["ctrl"], "c"), (["ctrl", "shift"], "d")):
    SCRIPT += [(["keydown", m], "event keydown") for m in modifiers]
    SCRIPT += [(["keydown", key], "event keydown"), (["keyup", key], "event keyup")]
    SCRIPT += [(["keyup", m], "event keyup") for m in modifiers]
# The mouse at places of the mode: hovering, a press, a drag while held, the
# release; the right button and the wheel, then a key that follows them.
SCRIPT += [
    (["move", 30, 40], None),
    (["mousedown", "1"], "event buttondown"),
    (["move", 200, 300], "event motion"),
    (["mouseup", "1"], "event buttonup"),
    (["move", 5, 310], None),
    (["mousedown", "1"], "event buttondown"),
    (["mouseup", "1"], "event buttonup"),
    (["click", "3"], None),
    (["click", "4"], None),
    (["keydown", "x"], "event keydown"),
    (["keyup", "x"], "event keyup"),
    (["keydown", "q"], "event keydown"),
    (["keyup", "q"], "event keyup"),
]

# Lines only a desktop gives, and why the host cannot: buttons other than
# the left one are no finger (the host takes them for none).
DESKTOP_ONLY = [
    (re.compile(r"^event button(down|up) button [^1] "), "a button other than the left"),
]
# Lines neither side is held to: motion with no button held. A desktop
# pointer hovers, and SDL reports it whenever it moves (and may as it
# enters the window); a finger only lands, and the host reports where just
# before the press. Where the button goes down and what it drags are
# compared.
HOVER = re.compile(r"^event motion .* buttons 0$")


class Program:
    """A program in a window on the display, its output read line by line."""

    def __init__(self, command, env, cwd, display, timeout):
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.display = display
        self.timeout = timeout
        self.seen = []
        self.window = None

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *map(str, words)], env=dict(os.environ, DISPLAY=self.display),
                              check=True, timeout=self.timeout, stdout=subprocess.PIPE, text=True).stdout

    def wait_for(self, start):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.seen.append(line)
            if line.startswith(start):
                return line
        raise AssertionError("the program ended before it printed %r:\n%s" % (start, "\n".join(self.seen)))

    def events(self):
        return [line for line in self.seen if line.startswith("event ")]

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()


def play(program, who):
    """Runs SCRIPT at the program's window; returns the window's offset."""
    program.wait_for("keys: screen %dx%d, waiting" % MODE)
    window = program.xdotool("search", "--sync", "--onlyvisible", "--classname", WINDOW_CLASS).split()[0]
    geometry = program.xdotool("getwindowgeometry", "--shell", window)
    size = dict(re.findall(r"^(WIDTH|HEIGHT)=(\d+)$", geometry, re.M))
    # The mode sits in the middle of a larger window (the host's, the size
    # of the device), at its corner in a window of its own size.
    left = (int(size["WIDTH"]) - MODE[0]) // 2
    top = (int(size["HEIGHT"]) - MODE[1]) // 2
    program.xdotool("windowfocus", "--sync", window)
    for words, answer in SCRIPT:
        if words[0] == "move":
            program.xdotool("mousemove", "--window", window, "--sync", words[1] + left, words[2] + top)
        else:
            program.xdotool(*words)
        if answer:
            program.wait_for(answer)
    try:
        program.process.wait(timeout=program.timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError("%s did not end at the key-up of q" % who)
    rest = program.process.stdout.read().decode("utf-8", "replace")
    program.seen += rest.splitlines()
    assert program.process.returncode == 0, "%s ended with status %d:\n%s" % (
        who, program.process.returncode, "\n".join(program.seen))
    return left, top


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()

    read_end, write_end = os.pipe()
    # No auto-repeat: a key held until the program saw it would otherwise
    # repeat on a slow machine, at the server, for one side and not the other.
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-r", "-screen", "0", "320x480x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    folder = Path(tempfile.mkdtemp(prefix="ruqe2e-sdl-keys-"))
    native_folder = None
    programs = []
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        assert number, "Xvfb did not start"
        display = ":" + number

        ruqe2e.prepare_folder(folder / "host", [args.module])
        env = ruqe2e.host_environment(folder / "host", "dummy", [
            "SDL_VIDEODRIVER=x11", "DISPLAY=" + display, "SDL_VIDEO_X11_WMCLASS=" + WINDOW_CLASS])
        host = Program(args.emulator_arg + [str(Path(args.host).resolve())], env, folder / "host", display,
                       args.timeout)
        programs.append(host)
        host_offset = play(host, "the host")

        native_folder, binary = native.build_native("keys")
        env = dict(os.environ, SDL_VIDEODRIVER="x11", DISPLAY=display, SDL_VIDEO_X11_WMCLASS=WINDOW_CLASS,
                   SDL_AUDIODRIVER="dummy")
        theirs = Program([str(binary)], env, native_folder, display, args.timeout)
        programs.append(theirs)
        native_offset = play(theirs, "the native program")

        ours = [line for line in host.events() if not HOVER.search(line)]
        kept, dropped = [], {}
        for line in theirs.events():
            if HOVER.search(line):
                continue
            reason = next((why for pattern, why in DESKTOP_ONLY if pattern.search(line)), None)
            if reason:
                dropped[reason] = dropped.get(reason, 0) + 1
            else:
                kept.append(line)
        print("mode at %s in the host's window, at %s in the native one" % (host_offset, native_offset))
        print("---- module's events\n%s\n---- Debian's SDL's events\n%s\n----" % ("\n".join(ours),
                                                                                 "\n".join(theirs.events())))
        for reason, count in sorted(dropped.items()):
            print("left out of the native side: %d line(s) of %s" % (count, reason))
        assert dropped, "the native side gave no desktop-only lines: the script no longer shows the difference"
        native.compare_lines("events", "\n".join(ours), "\n".join(kept))
        print("PASSED: %d events alike" % len(ours))
        return 0
    except AssertionError as error:
        print("FAILED: %s" % error)
        for program in programs:
            print("---- output\n%s" % "\n".join(program.seen))
        return 1
    finally:
        for program in programs:
            program.stop()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)
        if native_folder:
            shutil.rmtree(native_folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
