#!/usr/bin/env python3
"""SDL 1.2 programs of tests/modules/sdl run as modules by ruqrun, headless,
with scripted input and captured frames.

usage: sdl_test.py --ruqrun PATH --host PATH --sysroot DIR --events PATH
                   --screen PATH --joystick PATH [unittest arguments, e.g. -k Events]
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "game"))
import native  # noqa: E402
from game_test import read_png  # noqa: E402

OPTIONS = None
TIMEOUT = 240


def ruqrun(module, *args):
    command = [sys.executable, OPTIONS.ruqrun, "--headless", "--host", OPTIONS.host, "--sysroot", OPTIONS.sysroot,
               "--timeout", str(TIMEOUT)] + list(args) + [module]
    done = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT + 30)
    return done.returncode, done.stdout + done.stderr


# Host input on the left, what the SDL program must print on the right.
EVENT_SCRIPT = """\
2 key down Shift
3 key down A
4 key up A
5 key up Shift
6 key down Left
7 touch down 10 20
8 touch move 30 40
9 touch up 30 40
10 pause
11 resume
12 quit
"""
EXPECTED_EVENTS = [
    "events: screen 320x480, 0 joysticks, thread refused",
    "events: removed 1, again 0",
    "events: timers 1 1 3, removed fired 0, at least 200 ms",
    "event user code 42",                                  # pushed before any input
    "event keydown sym 304 mod 0x0 unicode 0 state 1",     # SDLK_LSHIFT: a press has the mods before it
    "event keydown sym 97 mod 0x1 unicode 0 state 1",      # SDLK_a with shift held
    "event keyup sym 97 mod 0x1 unicode 0 state 0",
    "event keyup sym 304 mod 0x0 unicode 0 state 0",
    "event keydown sym 276 mod 0x0 unicode 0 state 1",     # SDLK_LEFT, still held at the end
    "event buttondown button 1 at 10 20",                  # motion was ignored until here
    "event motion at 30 40 by 20 20 buttons 1",
    "event buttonup button 1 at 30 40",
    "event active gain 0 state 6",                         # pause: SDL_APPINPUTFOCUS | SDL_APPACTIVE lost
    "event active gain 1 state 6",
    "event quit, keys a 0 left 1, mods 0x0, mouse at 30 40 buttons 0",
]


class Events(unittest.TestCase):
    def test_host_input_becomes_sdl_events(self):
        folder = Path(tempfile.mkdtemp(prefix="sdl-events-"))
        try:
            script = folder / "input.txt"
            script.write_text(EVENT_SCRIPT)
            status, output = ruqrun(OPTIONS.events, "--input", str(script))
            self.assertEqual(status, 0, output)
            lines = [line for line in output.splitlines() if line.startswith("event")]
            self.assertEqual(lines, EXPECTED_EVENTS, output)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


# Tilts as raw sensor axes (32767 is 1 g). The host reads 1000 for 1 g (a
# raw value times 3 / 100, y turned over) and the joystick gives 32767 for
# it: 16384 raw is 491, axis 16088; -32767 raw is -983, axis -32209.
JOYSTICK_SCRIPT = """\
1 accel 16384 0 -32767
3 accel 0 -32767 -32767
7 accel 32767 0 -32767
10 quit
"""
EXPECTED_JOYSTICK = [
    "joystick: 1 joysticks, events 1",
    'joystick: 0 is "Accelerometer", opened 1, 3 axes 0 balls 0 hats 0 buttons',
    "joystick: lying flat 0 0 -32767",                     # the host starts flat: 0, 0, -1000
    "joystick: enable was 1",
    "joystick: motion of 0 axis 0 to 16088",
    "joystick: motion of 0 axis 2 to -32209",
    "joystick: motion of 0 axis 0 to 0",                   # z unchanged: no event for it
    "joystick: motion of 0 axis 1 to 32209",
    "joystick: updated 32209 0 -32209, events 0",          # frame 7's tilt, read with events off
    "joystick: closed, opened 0",
]


class Joystick(unittest.TestCase):
    def test_accelerometer_is_joystick_zero(self):
        folder = Path(tempfile.mkdtemp(prefix="sdl-joystick-"))
        try:
            script = folder / "input.txt"
            script.write_text(JOYSTICK_SCRIPT)
            status, output = ruqrun(OPTIONS.joystick, "--input", str(script))
            self.assertEqual(status, 0, output)
            lines = [line for line in output.splitlines() if line.startswith("joystick")]
            self.assertEqual(lines, EXPECTED_JOYSTICK, output)
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_no_accelerometer_no_joystick(self):
        status, output = ruqrun(OPTIONS.joystick)
        self.assertEqual(status, 0, output)
        lines = [line for line in output.splitlines() if line.startswith("joystick")]
        self.assertEqual(lines, [
            "joystick: 0 joysticks, events 1",
            "joystick: none: SDL_JoystickOpen: there is no joystick 0; this device has no accelerometer "
            "(SDL_NumJoysticks is 0)"], output)


def parse_screens(text):
    screens = []
    for line in text.splitlines():
        size, _, pixels = line.partition(":")
        width, height = (int(v) for v in size.split("x"))
        values = [int(p, 16) for p in pixels.split()]
        assert len(values) == width * height, "a screen line of %s holds %d pixels" % (size, len(values))
        screens.append((width, height, [(v >> 16, v >> 8 & 255, v & 255) for v in values]))
    return screens


def rgb565(pixel):
    return (pixel[0] & 0xF8, pixel[1] & 0xFC, pixel[2] & 0xF8)


class Screen(unittest.TestCase):
    def test_smaller_modes_are_centred_and_match_sdl(self):
        folder = Path(tempfile.mkdtemp(prefix="sdl-screen-"))
        reference = native.run_native("screen")
        try:
            status, output = ruqrun(OPTIONS.screen, "--frames", str(folder / "frames"), "--data", str(folder / "data"))
            self.assertEqual(status, 0, output)
            ours = parse_screens((folder / "data" / "screen.txt").read_text())
            theirs = parse_screens((reference / "screen.txt").read_text())
            self.assertEqual(len(theirs), 3)
            self.assertEqual(ours, theirs, "the module's screens differ from SDL's own")
            for number, (width, height, pixels) in enumerate(theirs):
                frame_width, frame_height, rows = read_png(folder / "frames" / ("frame-%06d.png" % number))
                left, top = (frame_width - width) // 2, (frame_height - height) // 2
                wrong = []
                for y in range(frame_height):
                    for x in range(frame_width):
                        inside = left <= x < left + width and top <= y < top + height
                        want = pixels[(y - top) * width + (x - left)] if inside else (0, 0, 0)
                        if rgb565(rows[y][x]) != rgb565(want):
                            wrong.append((x, y, rows[y][x], want))
                self.assertFalse(wrong, "frame %d: %d pixels differ from SDL's %dx%d screen centred, first %s" % (
                    number, len(wrong), width, height, wrong[:3]))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
            shutil.rmtree(reference, ignore_errors=True)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("ruqrun", "host", "sysroot", "events", "screen", "joystick"):
        parser.add_argument("--" + name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
