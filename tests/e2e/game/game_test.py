#!/usr/bin/env python3
"""The breakout demo played by ruqrun with a script, checked on its captured
frames and sound, and each of ruqrun's options end to end.

usage: game_test.py --ruqrun PATH --host PATH --sysroot DIR --breakout PATH
                    --hello PATH [unittest arguments, e.g. -k Play]

The Packages group also makes the host's .deb (scripts/make-deb) and a game's
.ipk (sdk/tools/ruqpkg), unpacks them and runs what they installed.
"""

import argparse
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

OPTIONS = None
TIMEOUT = 240
TOP = Path(__file__).resolve().parents[3]

# The game's layout (examples/breakout/breakout.c) on the host's default
# 320x480 surface.
BAR, BRICKS_TOP, BRICK_HEIGHT, ROWS, COLUMNS = 28, 44, 12, 5, 8
PADDLE_WIDTH, PADDLE_FROM_BOTTOM, BALL = 48, 30, 6

# Fast and quiet: no music, so the effects stand alone in the recording.
SETTINGS = ["breakout.FrameMs=0", "breakout.Music=0", "breakout.Lives=2"]

PLAY_SCRIPT = """\
# serve at once, hold Right for 30 frames, then let the ball be lost twice
2 key down Space
3 key up Space
10 key down Right   # the paddle moves from frame 10
40 key up Right
700 quit
"""


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB PNG."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "%s is no PNG" % path
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc, "%s: bad CRC in %s" % (path, kind)
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert (depth, colour) == (8, 2), "%s: not 8-bit RGB" % path
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + width * 3
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        assert line[0] == 0, "%s: row %d uses a filter this reader does not undo" % (path, y)
        rows.append([tuple(line[1 + x * 3:4 + x * 3]) for x in range(width)])
    return width, height, rows


def near(pixel, colour, tolerance=10):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def white(pixel):
    # RGB565 white reads back as (248, 252, 248).
    return near(pixel, (255, 255, 255))


class Frame:
    def __init__(self, path):
        self.width, self.height, self.rows = read_png(path)

    def paddle_x(self):
        row = self.rows[self.height - PADDLE_FROM_BOTTOM + 2]
        xs = [x for x, p in enumerate(row) if near(p, (200, 200, 255))]
        assert len(xs) == PADDLE_WIDTH, "paddle %d pixels wide, not %d" % (len(xs), PADDLE_WIDTH)
        return xs[0]

    def ball(self):
        """Top-left of the white ball below the score bar, or None."""
        for y in range(BAR, self.height):
            for x, p in enumerate(self.rows[y]):
                if white(p):
                    return x, y
        return None

    def bricks(self):
        width = self.width // COLUMNS
        count = 0
        for row in range(ROWS):
            y = BRICKS_TOP + row * BRICK_HEIGHT + BRICK_HEIGHT // 2
            for column in range(COLUMNS):
                count += self.rows[y][column * width + width // 2] != (0, 0, 0)
        return count

    def lives(self):
        row = self.rows[12]
        return sum(1 for i in range(9) if white(row[self.width - 12 - i * 12 + 4]))

    def score_area(self):
        return [row[:self.width // 2 - 24] for row in self.rows[:BAR - 2]]

    def high_area(self):
        return [row[self.width // 2 - 24:self.width - 120] for row in self.rows[:BAR - 2]]

    def game_over(self):
        return near(self.rows[self.height // 2 - 36][4], (120, 0, 0))


def events(stdout):
    """The game's trace: (frame, what, score, lives) in order."""
    found = re.findall(r"^breakout: frame (\d+): ([a-z ]+), score (\d+), lives (\d+)$", stdout, re.M)
    return [(int(f), what, int(s), int(l)) for f, what, s, l in found]


def ruqrun(*args, input_text=None, cwd=None, env=None, timeout=TIMEOUT, host=None):
    folder = Path(tempfile.mkdtemp(prefix="game-test-"))
    command = [sys.executable, OPTIONS.ruqrun, "--host", str(host or OPTIONS.host), "--sysroot", OPTIONS.sysroot]
    if input_text is not None:
        script = folder / "input.txt"
        script.write_text(input_text)
        command += ["--input", str(script)]
    command += [str(a) for a in args]
    run_env = dict(os.environ if env is None else env)
    run_env.pop("DISPLAY", None) if env is None else None
    done = subprocess.run(command, cwd=cwd or folder, env=run_env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=timeout)
    shutil.rmtree(folder, ignore_errors=True)
    return done


def wav_samples(path):
    data = Path(path).read_bytes()
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt ", "not a WAV file"
    _, form, channels, rate, _, _, bits = struct.unpack("<IHHIIHH", data[16:36])
    assert (form, bits) == (1, 16) and data[36:40] == b"data"
    size = struct.unpack("<I", data[40:44])[0]
    assert size == len(data) - 44
    samples = struct.unpack("<%dh" % (size // 2), data[44:44 + size])
    return rate, channels, samples[::channels]


class Play(unittest.TestCase):
    """One scripted game: served, moved, bricks broken, lives lost, game over."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="game-play-"))
        cls.runs = []
        for name in ("first", "second"):
            frames, wav = cls.scratch / name, cls.scratch / (name + ".wav")
            set_args = [a for s in SETTINGS for a in ("--set", s)]
            done = ruqrun("--headless", *set_args, "--frames", frames, "--audio", wav, OPTIONS.breakout,
                          input_text=PLAY_SCRIPT)
            cls.runs.append((done, frames, wav))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.done, self.frames, self.wav = self.runs[0]
        self.assertEqual(self.done.returncode, 0, self.done.stdout + self.done.stderr)
        self.trace = events(self.done.stdout)

    def frame(self, number):
        return Frame(self.frames / ("frame-%06d.png" % number))

    def first(self, what):
        for event in self.trace:
            if event[1] == what:
                return event
        self.fail("no %r in the trace:\n%s" % (what, self.done.stdout))

    def test_the_ball_is_served_and_rises(self):
        self.assertEqual(self.first("served")[0], 2)
        rest = self.frame(1).ball()
        self.assertEqual(rest[1], self.frame(1).height - PADDLE_FROM_BOTTOM - BALL)
        self.assertEqual(self.frame(0).ball(), rest, "the ball waits on the paddle")
        heights = [self.frame(n).ball()[1] for n in (2, 4, 6)]
        self.assertEqual(heights, sorted(heights, reverse=True))
        self.assertLess(heights[-1], rest[1])

    def test_the_paddle_follows_the_key(self):
        start = (320 - PADDLE_WIDTH) // 2
        cases = [(9, start), (10, start + 6), (20, start + 66), (45, 320 - PADDLE_WIDTH)]
        for number, x in cases:
            self.assertEqual(self.frame(number).paddle_x(), x, "frame %d" % number)

    def test_bricks_break_and_the_score_on_screen_rises(self):
        broken = self.first("brick broken")
        before, after = self.frame(broken[0] - 1), self.frame(broken[0] + 1)
        self.assertEqual(before.bricks(), ROWS * COLUMNS)
        self.assertEqual(after.bricks(), ROWS * COLUMNS - 1)
        self.assertGreater(broken[2], 0)
        self.assertEqual(self.frame(0).score_area(), before.score_area(), "score 0 until the first brick")
        changed = [x for x in range(len(before.score_area()[0]))
                   if any(b[x] != a[x] for b, a in zip(before.score_area(), after.score_area()))]
        self.assertTrue(changed, "the score's digits did not change on screen")
        self.assertGreater(min(changed), 4 + 5 * 6, "the word SCORE itself changed")
        self.assertTrue(any(white(p) for row in after.score_area() for p in row))

    def test_lives_are_lost_and_the_game_ends(self):
        lost = [e for e in self.trace if e[1] == "life lost"]
        self.assertEqual([e[3] for e in lost], [1, 0])
        self.assertEqual(self.frame(lost[0][0] - 1).lives(), 2)
        self.assertEqual(self.frame(lost[0][0] + 1).lives(), 1)
        over = self.first("game over")
        self.assertFalse(self.frame(over[0] - 1).game_over())
        self.assertTrue(self.frame(over[0] + 1).game_over())
        self.assertEqual(self.trace[-1][1], "quit")

    def test_each_hit_sounds_at_its_frame(self):
        rate, channels, samples = wav_samples(self.wav)
        self.assertEqual((rate, channels), (44100, 1))
        per_frame = rate // 60
        frames = len(list(self.frames.iterdir()))
        self.assertEqual(len(samples), frames * per_frame, "1/60 s of sound for each presented frame")
        served = self.first("served")[0]
        self.assertFalse(any(samples[:served * per_frame]), "a sound before the ball was served")

        def pitch_at(frame):
            part = samples[frame * per_frame:frame * per_frame + rate // 100]
            if max(abs(v) for v in part) < 1000:
                return 0
            crossings = sum(1 for a, b in zip(part, part[1:]) if (a < 0) != (b < 0))
            return crossings * 100 / 2

        # A brick rings at 880 Hz rising, a lost ball falls from 330 Hz: each
        # from the first sample of the frame in which it happened.
        kinds = {"brick broken": (850, 1010), "life lost": (280, 380)}
        checked = 0
        for frame, what, _, _ in self.trace:
            if what in kinds:
                low, high = kinds[what]
                self.assertTrue(low <= pitch_at(frame) <= high, "%s at frame %d: %g Hz" % (what, frame,
                                                                                         pitch_at(frame)))
                self.assertLess(pitch_at(frame - 1), low, "%s sounds before frame %d" % (what, frame))
                checked += 1
        self.assertGreaterEqual(checked, 4)

    def test_two_runs_capture_the_same_frames_and_sound(self):
        (_, first, first_wav), (second_done, second, second_wav) = self.runs
        self.assertEqual(events(second_done.stdout), self.trace)
        self.assertEqual(first_wav.read_bytes(), second_wav.read_bytes())
        names = sorted(p.name for p in first.iterdir())
        self.assertEqual(names, sorted(p.name for p in second.iterdir()))
        self.assertGreater(len(names), 500)
        differing = [n for n in names if (first / n).read_bytes() != (second / n).read_bytes()]
        self.assertEqual(differing, [])


class Options(unittest.TestCase):
    """Each of ruqrun's options, end to end."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="game-options-"))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_help_explains_every_option(self):
        done = subprocess.run([sys.executable, OPTIONS.ruqrun, "--help"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0)
        for option in ("--headless", "--set", "--data", "--home", "--frames", "--every", "--audio", "--input",
                       "--host", "--sysroot", "--timeout", "key down", "touch move", "accel", "pause", "quit"):
            self.assertIn(option, done.stdout)

    def test_the_exit_status_passes_through(self):
        self.assertEqual(ruqrun("--headless", OPTIONS.hello).returncode, 7)
        folder = self.scratch / "folder"
        folder.mkdir()
        shutil.copy(OPTIONS.hello, folder)
        done = ruqrun("--headless", folder)
        self.assertEqual(done.returncode, 7, done.stdout + done.stderr)
        self.assertIn("Hello from a Zolvane module", done.stdout)

    def test_set_changes_a_setting_of_the_game(self):
        frames = self.scratch / "frames"
        done = ruqrun("--headless", "--set", "breakout.FrameMs=0", "--set", "breakout.Lives=1",
                      "--set", "breakout.Music=0", "--frames", frames, "--every", 1000, OPTIONS.breakout,
                      input_text="400 quit\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual([e[1] for e in events(done.stdout)][-3:], ["life lost", "game over", "quit"])
        self.assertEqual(Frame(frames / "frame-000000.png").lives(), 1)

    def test_every_keeps_the_numbers_of_all_frames(self):
        frames = self.scratch / "frames"
        # The left soft key is what a desktop's Esc key sends: it ends the game.
        done = ruqrun("--headless", "--set", "breakout.FrameMs=0", "--set", "breakout.Music=0",
                      "--frames", frames, "--every", 25, OPTIONS.breakout, input_text="110 key down LSK\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(events(done.stdout)[-1][:2], (110, "quit"))
        numbers = sorted(int(p.stem.split("-")[1]) for p in frames.iterdir())
        self.assertEqual(numbers[:5], [0, 25, 50, 75, 100])
        self.assertTrue(all(n % 25 == 0 for n in numbers))

    def test_data_keeps_the_high_score_for_the_next_run(self):
        data = self.scratch / "data"
        script = "2 key down Space\n3 key up Space\n10 key down Left\n700 quit\n"
        runs = []
        for _ in range(2):
            frames = self.scratch / ("frames%d" % len(runs))
            done = ruqrun("--headless", "--data", data, "--set", "breakout.FrameMs=0", "--set", "breakout.Lives=1",
                          "--frames", frames, "--every", 100000, OPTIONS.breakout, input_text=script)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            runs.append((events(done.stdout), Frame(frames / "frame-000000.png")))
        score = [e for e in runs[0][0] if e[1] == "game over"][0][2]
        self.assertGreater(score, 0)
        self.assertEqual((data / "highscore.txt").read_text().strip(), str(score))
        self.assertTrue((data / "breakout-music.wav").is_file(), "the music track is written beside the game")
        self.assertTrue((data / "breakout.ruq").is_file())
        self.assertNotEqual(runs[0][1].high_area(), runs[1][1].high_area(), "the second run shows the high score")
        self.assertEqual(runs[0][1].score_area(), runs[1][1].score_area())

    def test_home_takes_the_saves_of_a_read_only_data_folder(self):
        # The host keeps writable files in HOME/.zolvane when it cannot write
        # to the data folder; root writes everywhere, so the run drops to nobody.
        data, home = self.scratch / "data", self.scratch / "home"
        data.mkdir()
        home.mkdir()
        shutil.copy(OPTIONS.breakout, data)
        os.chmod(data, 0o555)
        os.chmod(home, 0o777)
        os.chmod(self.scratch, 0o755)
        command = [sys.executable, OPTIONS.ruqrun, "--host", OPTIONS.host, "--sysroot", OPTIONS.sysroot,
                   "--headless", "--home", str(home), "--set", "breakout.FrameMs=0", "--set", "breakout.Lives=1",
                   str(data)]
        script = self.scratch / "quit.txt"
        script.write_text("2 key down Space\n700 quit\n")
        command[-1:-1] = ["--input", str(script)]
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        done = subprocess.run(command, cwd=self.scratch, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Using %s/.zolvane for RAM drive" % home, done.stdout)
        self.assertTrue((home / ".zolvane" / "highscore.txt").is_file())
        self.assertFalse((data / "highscore.txt").exists())

    def test_timeout_ends_a_game_that_never_quits(self):
        done = ruqrun("--headless", "--timeout", 3, "--set", "breakout.ServeFrames=0", OPTIONS.breakout)
        self.assertEqual(done.returncode, 124)
        self.assertIn("--timeout", done.stderr)

    def test_touch_tilt_pause_and_resume_reach_the_game(self):
        frames = self.scratch / "frames"
        script = """\
            1 touch down 300 400     # the paddle runs to the finger, 12 pixels a frame
            20 touch up 300 400
            30 accel -32767 0 0      # tilted left: the paddle slides back
            60 accel 0 0 -32767
            70 pause
            71 resume
            80 quit
        """
        # Pause and resume reach the game as callbacks, which the host hands
        # over in its full yields: a 10 ms yield makes every yield one.
        done = ruqrun("--headless", "--set", "breakout.FrameMs=10", "--set", "breakout.ServeFrames=0",
                      "--frames", frames, OPTIONS.breakout, input_text=script)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        x = {n: Frame(frames / ("frame-%06d.png" % n)).paddle_x() for n in (0, 1, 12, 29, 50, 65, 75)}
        self.assertEqual(x[0], 136)
        self.assertEqual(x[1], 136 + 12)
        self.assertEqual(x[12], 320 - PADDLE_WIDTH)  # the finger's 300 less half the paddle is past the edge
        self.assertEqual(x[29], x[12])
        self.assertLess(x[50], x[29])
        self.assertEqual(x[65], x[75])
        self.assertEqual([e[:2] for e in events(done.stdout) if e[1] in ("paused", "resumed")],
                         [(70, "paused"), (70, "resumed")])

    def test_quit_ends_a_paused_game(self):
        done = ruqrun("--headless", "--timeout", 120, "--set", "breakout.FrameMs=10", OPTIONS.breakout,
                      input_text="5 pause\n9 quit\n")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        # No frame is presented in the pause: the quit at frame 9 comes at once.
        self.assertEqual([e[:2] for e in events(done.stdout)][-3:], [(5, "paused"), (5, "resumed"), (5, "quit")])

    def test_a_window_on_a_display(self):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "640x480x24",
                                   "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as numbers:
                display = ":" + numbers.readline().strip()
            env = dict(os.environ, DISPLAY=display)
            frames = self.scratch / "frames"
            done = ruqrun("--set", "breakout.FrameMs=0", "--frames", frames, "--every", 10, OPTIONS.breakout,
                          input_text="30 quit\n", env=env)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertNotIn("headless", done.stderr)
            frame = Frame(frames / "frame-000010.png")
            self.assertEqual(frame.paddle_x(), (frame.width - PADDLE_WIDTH) // 2)
        finally:
            server.terminate()
            server.wait()


BAD_SCRIPTS = [
    ("1 key sideways Left\n", 1, 'a key goes "down" or "up", not "sideways"'),
    ("# fine\n\n5 key down Nope\n", 3, '"Nope" is no key name'),
    ("ten quit\n", 1, '"ten" is no frame number'),
    ("-1 quit\n", 1, '"-1" is no frame number'),
    ("5 quit\n4 pause\n", 2, "frame 4 comes before frame 5"),
    ("1 touch down 10\n", 1, 'touch takes the form "FRAME touch down|move|up X Y [FINGER]"'),
    ("1 touch down 10 20 10\n", 1, 'the finger "10" is not 0 to 9'),
    ("1 touch move x 20\n", 1, 'the touch position "x 20" is not two whole numbers'),
    ("1 accel 0 0 40000\n", 1, 'the axis value "40000" is not -32768 to 32767'),
    ("1 quit now\n", 1, "quit takes nothing after it"),
    ("1 jump\n", 1, '"jump" is no event'),
    ("1\n", 1, "no event after the frame number"),
    ("1 quit\n" + "9" * 300 + "\n", 2, "longer than 255 characters"),
]


class BadInput(unittest.TestCase):
    def test_bad_scripts_are_refused_with_the_line_and_the_reason(self):
        for script, line, reason in BAD_SCRIPTS:
            with self.subTest(script=script):
                done = ruqrun("--headless", OPTIONS.breakout, input_text=script)
                self.assertEqual(done.returncode, 1)
                self.assertRegex(done.stdout, r"input script .*input\.txt, line %d: " % line)
                self.assertIn(reason, done.stdout)
                self.assertNotIn("breakout:", done.stdout, "the module ran")

    def test_a_missing_script_is_named(self):
        done = ruqrun("--headless", "--input", "/nonexistent/play.txt", OPTIONS.breakout)
        self.assertEqual(done.returncode, 125)
        self.assertIn("/nonexistent/play.txt", done.stderr)


class Packages(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="game-packages-"))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def test_the_deb_installs_and_its_host_runs_a_module(self):
        made = subprocess.run([sys.executable, str(TOP / "scripts/make-deb"), "--host", OPTIONS.host,
                               "--output", str(self.scratch)], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        deb = Path(made.stdout.strip())
        fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Package", "Architecture", "Depends"],
                                capture_output=True, text=True, check=True).stdout
        self.assertIn("Package: zolvane", fields)
        self.assertIn("Architecture: armel", fields)
        depends = [d.split(" (")[0] for d in re.search(r"^Depends: (.*)$", fields, re.M).group(1).split(", ")]
        for package in ("libsdl1.2debian", "libsdl-mixer1.2", "zlib1g", "liblzma5", "libc6"):
            self.assertIn(package, depends)
        root = self.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        installed = root / "usr/bin/zolvane"
        self.assertTrue(os.access(installed, os.X_OK))
        done = ruqrun("--headless", OPTIONS.hello, host=installed)
        self.assertEqual(done.returncode, 7, done.stdout + done.stderr)

    def test_the_ipk_unpacks_into_the_application_layout_and_runs(self):
        data = self.scratch / "data"
        (data / "levels").mkdir(parents=True)
        shutil.copy(OPTIONS.hello, data)
        (data / "levels/one.txt").write_text("level one\n")
        icon = TOP / "examples/breakout/screenshot-play.png"
        ipk = self.scratch / "hello.ipk"
        command = [sys.executable, str(TOP / "sdk/tools/ruqpkg"), "--id", "com.example.hello", "--version", "1.2.3",
                   "--vendor", "Example Games", "--title", "Hello", "--icon", str(icon), "--host", OPTIONS.host,
                   str(data), "-o", str(ipk)]
        made = subprocess.run(command, capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        unpacked = self.scratch / "unpacked"
        unpacked.mkdir()
        subprocess.run(["ar", "x", str(ipk)], cwd=unpacked, check=True)
        listing = subprocess.run(["ar", "t", str(ipk)], capture_output=True, text=True, check=True).stdout.split()
        self.assertEqual(listing, ["debian-binary", "control.tar.gz", "data.tar.gz"])
        self.assertEqual((unpacked / "debian-binary").read_text(), "2.0\n")
        for part in ("control.tar.gz", "data.tar.gz"):
            subprocess.run(["tar", "xzf", part], cwd=unpacked, check=True)
        self.assertIn("Package: com.example.hello\nVersion: 1.2.3\n", (unpacked / "control").read_text())
        app = unpacked / "usr/palm/applications/com.example.hello"
        info = json.loads((app / "appinfo.json").read_text())
        self.assertEqual({k: info[k] for k in ("id", "version", "vendor", "title", "main", "icon")},
                         {"id": "com.example.hello", "version": "1.2.3", "vendor": "Example Games",
                          "title": "Hello", "main": "zolvane", "icon": "icon.png"})
        self.assertEqual((app / "icon.png").read_bytes(), icon.read_bytes())
        self.assertEqual((app / "levels/one.txt").read_text(), "level one\n")
        self.assertTrue(os.access(app / info["main"], os.X_OK))
        again = self.scratch / "again.ipk"
        subprocess.run(command[:-1] + [str(again)], check=True)
        self.assertEqual(again.read_bytes(), ipk.read_bytes(), "the same inputs make the same package")
        done = ruqrun("--headless", app, host=app / info["main"])
        self.assertEqual(done.returncode, 7, done.stdout + done.stderr)

    def test_ruqpkg_refuses_what_a_device_would_not_take(self):
        data = self.scratch / "data"
        data.mkdir()
        base = [sys.executable, str(TOP / "sdk/tools/ruqpkg"), "--vendor", "V", "--title", "T",
                "--host", OPTIONS.host, "-o", str(self.scratch / "x.ipk")]
        cases = [
            (["--id", "Com.Example", "--version", "1.0.0", str(data)], "lower-case reverse-domain"),
            (["--id", "com.example.x", "--version", "1.0", str(data)], "three numbers"),
            (["--id", "com.example.x", "--version", "1.0.0", str(data)], "holds no .ruq module"),
        ]
        for extra, message in cases:
            with self.subTest(message=message):
                done = subprocess.run(base + extra, capture_output=True, text=True)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
        self.assertFalse((self.scratch / "x.ipk").exists())


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("ruqrun", "host", "sysroot", "breakout", "hello"):
        parser.add_argument("--" + name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    for name in ("ruqrun", "host", "breakout", "hello"):
        setattr(OPTIONS, name, str(Path(getattr(OPTIONS, name)).resolve()))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
