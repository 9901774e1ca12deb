#!/usr/bin/env python3
"""Three SDL 1.2 games written by others (Nikwi Deluxe, Passage, Gravitation),
each built twice from its Debian source package without a change: as a module
with the installed SDK (modules/CMakeLists.txt), and natively with its own
Makefile against Debian's libsdl1.2. Both are played with one input script:
the module by ruqrun (headless, then in a window on Xvfb), the native program
with native_play.c preloaded, which feeds it the same events before the same
frame numbers and writes its frames. The frames are compared pixel for pixel
in the 5-6-5 bits the host's surface holds, where the game draws the same
thing for the same input; what each game does with time is said at its test.

    games_test.py --prepare --build BUILD --cache DIR
    games_test.py --cache DIR --ruqrun PATH --host PATH --sysroot DIR [-k Nikwi ...]
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "e2e" / "game"))
sys.path.insert(0, str(HERE.parent / "e2e" / "display"))
import sources  # noqa: E402
from game_test import read_png  # noqa: E402
from window_test import read_root, start_xvfb  # noqa: E402

# Debian 12's packages, and the folder inside each that the game builds in.
GAMES = {
    "nikwi": ("nikwi", "0.0.20120213-6", "."),
    "passage": ("passage", "4+dfsg1-3", "gamma256/gameSource"),
    "gravitation": ("gravitation", "3+dfsg1-5", "game5/gameSource"),
}
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert is a stand-in on these machines
GUARD_SECONDS = 240
OPTIONS = None


def run(command, **kwargs):
    done = subprocess.run([str(word) for word in command], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(str(w) for w in command), done.returncode,
                                                     done.stdout[-4000:], done.stderr[-4000:]))
    return done


# ---- Preparing: sources, the SDK, the modules, the native programs --------

def native_build(name, source, folder):
    """Builds the game with its own Makefile against Debian's SDL; returns its
    game folder (the program and the data it made)."""
    if (folder / ".built").exists():
        return
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(source, folder, symlinks=True)
    game = folder / GAMES[name][2]
    env = dict(os.environ, PATH="/usr/bin:" + os.environ.get("PATH", ""))  # ImageMagick's real convert
    if name == "nikwi":
        # HALF_SIZED_SCREEN: the game's own option for small screens, the
        # module's too. Its data pack is made by its own tools.
        run(["make", "-j4", "game", "tools", "XCFLAGS=-DHALF_SIZED_SCREEN"], cwd=game, env=env)
        run(["sh", "makedata.sh"], cwd=game, env=env)
        run(["sh", "makepack.sh"], cwd=game, env=env)
    else:
        # The Linux build: Makefile.GnuLinux, then Makefile.all (what the
        # game's configure script puts together).
        makefile = (game / "Makefile.GnuLinux").read_text() + (game / "Makefile.all").read_text()
        (game / "Makefile").write_text(makefile)
        run(["make", "-j4", "all"], cwd=game, env=env)
    (folder / ".built").write_text("")


def prepare(build, cache):
    cache.mkdir(parents=True, exist_ok=True)
    unpacked = {name: sources.fetch(package, version, cache / "src") for name, (package, version, _) in GAMES.items()}
    sdk = cache / "sdk"
    shutil.rmtree(sdk, ignore_errors=True)
    run(["cmake", "--install", build, "--component", "sdk", "--prefix", sdk])
    modules = cache / "modules"
    run(["cmake", "-S", HERE / "modules", "-B", modules, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=%s" % sdk,
         "-DNIKWI_SOURCE=%s" % unpacked["nikwi"], "-DPASSAGE_SOURCE=%s" % unpacked["passage"],
         "-DGRAVITATION_SOURCE=%s" % unpacked["gravitation"]])
    run(["cmake", "--build", modules, "-j4"])
    flags = run(["sdl-config", "--cflags"]).stdout.split()
    run(["gcc", "-O1", "-Wall", "-shared", "-fPIC", "-o", cache / "native_play.so", HERE / "native_play.c", "-ldl"]
        + flags)
    for name in GAMES:
        native_build(name, unpacked[name], cache / "native" / name)
    print("prepared in %s: %s" % (cache, ", ".join(sorted(str(p.name) for p in modules.glob("*.ruq")))))


# ---- Frames ---------------------------------------------------------------

def read_ppm(path):
    data = path.read_bytes()
    magic, size, depth, pixels = data.split(b"\n", 3)
    assert magic == b"P6" and depth == b"255", path
    width, height = (int(v) for v in size.split())
    rows = [[tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)]
    return width, height, rows


def rgb565(pixel):
    return (pixel[0] >> 3, pixel[1] >> 2, pixel[2] >> 3)


def differences(module_rows, native):
    """(pixels that differ, largest step of one 5- or 6-bit channel) between a
    module frame (the device's 320 x 480, the game's mode centred in black)
    and the native frame of the game's own size."""
    width, height, rows = native
    frame_height, frame_width = len(module_rows), len(module_rows[0])
    left, top = (frame_width - width) // 2, (frame_height - height) // 2
    count, largest = 0, 0
    for y in range(frame_height):
        for x in range(frame_width):
            inside = left <= x < left + width and top <= y < top + height
            want = rgb565(rows[y - top][x - left]) if inside else (0, 0, 0)
            got = rgb565(module_rows[y][x])
            if got != want:
                count += 1
                largest = max(largest, max(abs(a - b) for a, b in zip(got, want)))
    return count, largest


class Game:
    """One game's prepared parts, and runs of it."""

    def __init__(self, name):
        self.name = name
        cache = Path(OPTIONS.cache).resolve()
        self.module = cache / "modules" / (name + ".ruq")
        self.native = cache / "native" / name / GAMES[name][2]
        self.preload = cache / "native_play.so"
        missing = [str(p) for p in (self.module, self.native, self.preload) if not p.exists()]
        assert not missing, "not prepared: %s (run games_test.py --prepare, ctest's thirdparty.prepare)" % missing

    def data_folder(self, folder, data, settings):
        """A fresh data folder: the module, the game's data, its settings
        files and the host's settings (ruq.yve)."""
        folder.mkdir(parents=True)
        shutil.copy(self.module, folder)
        for item in data:
            source = self.native / item
            (shutil.copytree if source.is_dir() else shutil.copy)(source, folder / item)
        for path, text in settings.items():
            (folder / path).write_text(text)
        return folder

    def play_module(self, folder, script, frames, display=None, extra=()):
        (folder.parent / "input.txt").write_text(script)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": str(folder.parent)}
        if display:
            env["DISPLAY"] = display
        # --audio: the host mixes at each presented frame on the game's own
        # thread, which both Rohrer games need (their callbacks allocate).
        command = [sys.executable, OPTIONS.ruqrun, "--host", OPTIONS.host, "--sysroot", OPTIONS.sysroot,
                   "--input", folder.parent / "input.txt", "--frames", frames, "--audio", folder.parent / "sound.wav",
                   "--timeout", str(GUARD_SECONDS)] + ([] if display else ["--headless"]) + list(extra) + [folder]
        return subprocess.Popen([str(w) for w in command], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True, text=True)

    def play_native(self, folder, script, frames, display=None, hold=None, env_extra=None):
        """The native program in a copy of its game folder, on SDL's dummy
        video driver or on `display`."""
        (folder.parent / "native-input.txt").write_text(script)
        frames.mkdir(parents=True, exist_ok=True)
        env = dict(os.environ, LD_PRELOAD=str(self.preload), NATIVE_PLAY_SCRIPT=str(folder.parent / "native-input.txt"),
                   NATIVE_PLAY_FRAMES=str(frames), SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        if display:
            env["DISPLAY"] = display
            env["SDL_VIDEODRIVER"] = "x11"
        else:
            env["SDL_VIDEODRIVER"] = "dummy"
        if hold is not None:
            env["NATIVE_PLAY_HOLD"] = str(hold)
        env.update(env_extra or {})
        program = {"nikwi": "nikwi", "passage": "Passage", "gravitation": "Gravitation"}[self.name]
        return subprocess.Popen([str(folder / program)], cwd=folder, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True, text=True)

    def native_folder(self, folder, data, settings):
        folder.mkdir(parents=True)
        program = {"nikwi": "nikwi", "passage": "Passage", "gravitation": "Gravitation"}[self.name]
        shutil.copy(self.native / program, folder)
        for item in data:
            source = self.native / item
            (shutil.copytree if source.is_dir() else shutil.copy)(source, folder / item)
        for path, text in settings.items():
            (folder / path).write_text(text)
        return folder


def finish(process, what):
    try:
        output, _ = process.communicate(timeout=GUARD_SECONDS + 60)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        raise AssertionError("%s did not end:\n%s" % (what, output[-3000:]))
    return process.returncode, output


def end(process):
    """Stops a run that waits for good: SIGINT, which ruqrun passes on to the
    host it started in a session of its own, then SIGKILL if need be."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGINT)
        try:
            process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    if process.stdout:
        process.stdout.close()


def wait_for_line(process, text, collected):
    """Reads a process's output until a line holds `text`."""
    deadline = time.monotonic() + GUARD_SECONDS
    buffer = ""
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            return False
        buffer += line
        collected.append(line)
        if text in line:
            return True
    return False


def window_pixels(display, width, height, left, top):
    """The rectangle of the X screen that a window shows, as rows."""
    screen_width, _, pixels = read_root(display)
    return [[tuple(pixels[((top + y) * screen_width + left + x) * 3:((top + y) * screen_width + left + x) * 3 + 3])
             for x in range(width)] for y in range(height)]


def wait_for_screen(display, want, left, top):
    """Reads the X screen back until the window shows `want` (rows), under
    the guard; returns the last rows read."""
    deadline = time.monotonic() + GUARD_SECONDS
    height, width = len(want), len(want[0])
    wanted = [[rgb565(p) for p in row] for row in want]
    while True:
        try:
            rows = window_pixels(display, width, height, left, top)
        except subprocess.CalledProcessError as error:
            # xwd found no server to read: say so once the guard is over.
            if time.monotonic() > deadline:
                raise AssertionError("the X server %s could not be read back (xwd: %s)" % (
                    display, (error.stderr or b"").decode(errors="replace").strip()))
            continue
        if [[rgb565(p) for p in row] for row in rows] == wanted or time.monotonic() > deadline:
            return rows


class GameTest(unittest.TestCase):
    game = None
    data = ()
    settings = {}
    native_settings = {}
    script = ""
    extra_frames = 0  # frames the module presents that the native game does not

    def native_script(self, script):
        return script

    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="zv-%s-" % self.game))

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def headless_runs(self, native_env=None):
        """Plays the script on both; returns the module's frames (rows by
        number) and the native frames (by number)."""
        game = Game(self.game)
        data = game.data_folder(self.folder / "module" / "data", self.data, self.settings)
        process = game.play_module(data, self.script, self.folder / "module" / "frames")
        status, output = finish(process, "ruqrun")
        self.assertEqual(status, 0, output[-3000:])
        native = game.native_folder(self.folder / "native" / "game", self.data, self.native_settings)
        process = game.play_native(native, self.native_script(self.script), self.folder / "native" / "frames",
                                   env_extra=native_env)
        status, native_output = finish(process, "the native game")
        self.assertEqual(status, 0, native_output[-3000:])
        module_frames = sorted((self.folder / "module" / "frames").glob("frame-*.png"))
        native_frames = sorted((self.folder / "native" / "frames").glob("frame-*.ppm"))
        self.assertEqual(len(module_frames), len(native_frames) + self.extra_frames,
                         "the module presented %d frames, the native game %d" % (len(module_frames),
                                                                                  len(native_frames)))
        return ({int(p.stem[6:]): read_png(p)[2] for p in module_frames},
                {int(p.stem[6:]): read_ppm(p) for p in native_frames}, output)

    def window_run(self, hold_frame, expected_rows):
        """The module in a window on Xvfb and the native game on a second
        Xvfb, each held once frame `hold_frame` - 1 is shown (the module by a
        pause in its script, the native game by native_play's hold); both
        screens read back from the X servers must show `expected_rows`, the
        native game's headless frame, in the game's place."""
        game = Game(self.game)
        width, height = len(expected_rows[0]), len(expected_rows)
        xvfb_module, display_module = start_xvfb(24, (320, 480))
        xvfb_native, display_native = start_xvfb(24, (320, 480))
        module = native = None
        try:
            data = game.data_folder(self.folder / "window" / "data", self.data, self.settings)
            script = self.script_until(hold_frame) + "%d pause\n" % hold_frame
            module = game.play_module(data, script, self.folder / "window" / "frames", display=display_module)
            folder = game.native_folder(self.folder / "window" / "native", self.data, self.native_settings)
            native = game.play_native(folder, self.script_until(hold_frame), self.folder / "window" / "native-frames",
                                      display=display_native, hold=hold_frame)
            lines = []
            self.assertTrue(wait_for_line(native, "native_play: holding at frame %d" % hold_frame, lines),
                            "the native game did not reach frame %d:\n%s" % (hold_frame, "".join(lines)[-3000:]))
            # No window manager: the native window sits at the top left.
            native_rows = window_pixels(display_native, width, height, 0, 0)
            left, top = (320 - width) // 2, (480 - height) // 2
            module_rows = wait_for_screen(display_module, expected_rows, left, top)
            for who, rows in (("native game", native_rows), ("module", module_rows)):
                wrong = sum(1 for y in range(height) for x in range(width)
                            if rgb565(rows[y][x]) != rgb565(expected_rows[y][x]))
                self.assertEqual(wrong, 0, "the %s's window on Xvfb shows %d of %d pixels other than the headless "
                                 "native frame %d" % (who, wrong, width * height, hold_frame - 1))
        finally:
            for process in (module, native):
                if process:
                    end(process)
            for server in (xvfb_module, xvfb_native):
                server.terminate()
                server.wait()

    def script_until(self, frame):
        return "".join(line + "\n" for line in self.script.splitlines()
                       if line.split() and int(line.split()[0]) < frame and "quit" not in line)


MEMORY = "[RUQ]\nMemSize = %d\n"


class Nikwi(GameTest):
    """Nikwi Deluxe draws a 640 x 480 picture shown at half size (its own
    HALF_SIZED_SCREEN option). Its screen changes come from key presses and
    fixed counts of frames; only its menu's rolling rocks move by
    SDL_GetTicks (50 steps a second of real time), so the menu's frames
    differ by those few pixels, wherever a slower or faster frame left them.
    The script: the company's picture (its transition counts frames), a key
    that skips it, the menu drawn in, Down, Down, Enter: the credits."""
    game = "nikwi"
    data = ("justdata.up",)
    settings = {"ruq.yve": MEMORY % (24 << 20)}
    script = ("33 key down A\n34 key up A\n"
              "120 key down Down\n121 key up Down\n125 key down Down\n126 key up Down\n"
              "130 key down Enter\n131 key up Enter\n230 quit\n")
    EXACT = list(range(0, 64)) + list(range(175, 230))  # before the menu moves, and the credits

    def test_frames_match_debian_sdl(self):
        ours, theirs, _ = self.headless_runs()
        self.assertEqual(len(ours), 230)
        report = []
        for number in sorted(ours):
            count, largest = differences(ours[number], theirs[number])
            exact = number in self.EXACT
            if (exact and count) or count > 320 * 480 // 100:
                report.append("frame %d: %d pixels differ (by up to %d steps)" % (number, count, largest))
        self.assertFalse(report, "frames that should be Debian's SDL's own:\n" + "\n".join(report[:20]))

    def test_window_on_xvfb(self):
        # The credits, read back from both X servers.
        game = Game(self.game)
        native = game.native_folder(self.folder / "reference" / "game", self.data, self.native_settings)
        process = game.play_native(native, self.script, self.folder / "reference" / "frames")
        status, output = finish(process, "the native game")
        self.assertEqual(status, 0, output[-3000:])
        _, _, credits = read_ppm(self.folder / "reference" / "frames" / "frame-000199.ppm")
        self.window_run(200, credits)


ROHRER_SETTINGS = {"settings/screenWidth.ini": "320", "settings/fullscreen.ini": "0"}


# Both Rohrer games flip their first picture twice when the screen is
# double-buffered (to clear both buffers), as this SDL's screen is and the
# screens of Debian's dummy and x11 drivers are not: from its second frame on,
# the module's frame n + 1 is the native game's frame n.
FLIPPED_TWICE = 1


class RohrerGame(GameTest):
    extra_frames = FLIPPED_TWICE

    def native_script(self, script):
        """The script with the native game's frame numbers: an event that
        the module sees at its frame n (after the title) is the native
        game's at frame n - 1."""
        lines = []
        for line in script.splitlines():
            frame, rest = line.split(None, 1)
            frame = int(frame)
            lines.append("%d %s\n" % (frame - FLIPPED_TWICE if frame > FLIPPED_TWICE else frame, rest))
        return "".join(lines)


class Passage(RohrerGame):
    """Passage (300 x 48, three times its 100 x 16 picture) counts its world's
    time in frames, and the start of its world is the same for every seed:
    the title, a key, then walking right are compared pixel for pixel."""
    game = "passage"
    data = ("graphics", "music", "settings")
    settings = dict(ROHRER_SETTINGS, **{"settings/screenHeight.ini": "480", "ruq.yve": MEMORY % (24 << 20)})
    native_settings = dict(ROHRER_SETTINGS, **{"settings/screenHeight.ini": "480"})
    script = "1 key down Space\n2 key up Space\n40 key down Right\n140 key up Right\n200 quit\n"

    def test_frames_match_debian_sdl(self):
        ours, theirs, output = self.headless_runs(native_env={"NATIVE_PLAY_NO_SLEEP": "1"})
        self.assertIn("Frame rate = ", output)
        self.assertEqual(len(ours), 200)
        self.assertEqual(differences(ours[0], theirs[0]), (0, 0), "the title differs from Debian's SDL's")
        self.assertEqual(differences(ours[1], theirs[0]), (0, 0), "the title's second flip differs")
        report = []
        for number in range(1, 200 - FLIPPED_TWICE):
            count, largest = differences(ours[number + FLIPPED_TWICE], theirs[number])
            if count:
                report.append("frame %d: %d pixels differ by up to %d steps" % (number, count, largest))
        self.assertFalse(report, "frames that differ from Debian's SDL's:\n" + "\n".join(report[:20]))

    def test_window_on_xvfb(self):
        _, theirs, _ = self.headless_runs(native_env={"NATIVE_PLAY_NO_SLEEP": "1"})
        self.window_run(1, theirs[0][2])  # the title


class Gravitation(RohrerGame):
    """Gravitation (297 x 300 with a 300 pixel high screen in its settings:
    the game zooms its 99 x 100 picture to fit it) counts frames too, but
    its sparks come from the C library's rand() seeded with time(NULL), and
    newlib's and glibc's rand() give other numbers for one seed. So the
    title and the first frame of the game, before any spark, are compared
    pixel for pixel, and later frames may differ only in the sparks: a few
    hundred of the picture's 89100 pixels."""
    game = "gravitation"
    data = ("graphics", "music", "settings")
    settings = dict(ROHRER_SETTINGS, **{"settings/screenHeight.ini": "300", "ruq.yve": MEMORY % (96 << 20)})
    native_settings = dict(ROHRER_SETTINGS, **{"settings/screenHeight.ini": "300"})
    script = ("1 key down Space\n2 key up Space\n10 key down Right\n100 key up Right\n"
              "110 key down Up\n111 key up Up\n200 quit\n")
    SPARKS = 297 * 300 * 5 // 100

    def test_frames_match_debian_sdl(self):
        ours, theirs, output = self.headless_runs(native_env={"NATIVE_PLAY_NO_SLEEP": "1"})
        self.assertIn("Creating 297x300 screen", output)
        self.assertEqual(len(ours), 200)
        self.assertEqual(differences(ours[0], theirs[0]), (0, 0), "the title differs from Debian's SDL's")
        self.assertEqual(differences(ours[1 + FLIPPED_TWICE], theirs[1]), (0, 0),
                         "the game's first frame differs from Debian's SDL's")
        report = []
        for number in range(2, 200 - FLIPPED_TWICE):
            count, largest = differences(ours[number + FLIPPED_TWICE], theirs[number])
            if count > self.SPARKS:
                report.append("frame %d: %d pixels differ by up to %d steps" % (number, count, largest))
        self.assertFalse(report, "frames that differ from Debian's SDL's in more than the sparks:\n" +
                         "\n".join(report[:20]))

    def test_window_on_xvfb(self):
        _, theirs, _ = self.headless_runs(native_env={"NATIVE_PLAY_NO_SLEEP": "1"})
        self.window_run(1, theirs[0][2])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--prepare", action="store_true")
    parser.add_argument("--build")
    parser.add_argument("--cache", required=True)
    for name in ("ruqrun", "host", "sysroot"):
        parser.add_argument("--" + name)
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.prepare:
        prepare(Path(OPTIONS.build), Path(OPTIONS.cache))
        return 0
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    sys.exit(main())
