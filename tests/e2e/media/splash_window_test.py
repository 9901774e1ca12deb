#!/usr/bin/env python3
"""The splash screen as an X server shows it, pixel by pixel.

Starts Xvfb on a free display, runs the armel host with SDL's x11 driver on a
module that draws nothing (so the splash stays on screen) and waits for the
module to say it runs. Then it reads the root window, keeps it as a PNG
screenshot in the --shots folder, and compares every pixel with the splash
the case configures. Every wait is for an event, under a generous guard.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent))
sys.path.insert(0, str(here.parent / "display"))
import ruqe2e  # noqa: E402
from window_test import CONVERT, GUARD_SECONDS, SCREEN_HEIGHT, SCREEN_WIDTH, read_root, start_xvfb, wait_for_line  # noqa: E402,E501

GREEN = (0, 255, 0)
CASES = {
    # name: (configuration, background colour, image placement or None)
    "red": ("[RUQ]\nSplashScreenBkR = 255\n", (255, 0, 0), None),
    # A 100 x 100 image with both sizes set lands in the middle of 320 x 480.
    "centred": ("[RUQ]\nSplashScreenBkG = 255\nSplashscreen = square.jpg\nSplashscreenWidth = 100\n"
                "SplashscreenHeight = 100\nSplashMinDuration = 0\n", GREEN, (110, 190)),
}


def expected_at(case, square, x, y):
    _, background, place = CASES[case]
    if place:
        ix, iy = x - place[0], y - place[1]
        if 0 <= ix < 100 and 0 <= iy < 100:
            offset = (iy * 100 + ix) * 3
            return tuple(square[offset:offset + 3])
    return background


def compare(case, square, width, height, pixels):
    if (width, height) != (SCREEN_WIDTH, SCREEN_HEIGHT):
        return ["the root window is %dx%d" % (width, height)]
    failures = []
    for y in range(height):
        for x in range(width):
            r, g, b = expected_at(case, square, x, y)
            offset = (y * width + x) * 3
            got = pixels[offset], pixels[offset + 1], pixels[offset + 2]
            # The surface is RGB565: 5, 6 and 5 bits arrive unchanged.
            if (got[0] >> 3, got[1] >> 2, got[2] >> 3) != (r >> 3, g >> 2, b >> 3):
                failures.append("screen (%d, %d) is #%02x%02x%02x, expected #%02x%02x%02x" % (x, y, *got, r, g, b))
                if len(failures) >= 10:
                    return failures
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--data", required=True, help="the media tests' files")
    parser.add_argument("--shots", required=True, help="where the screenshot is kept")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    if not shutil.which("xwd") or not os.access(CONVERT, os.X_OK):
        print("xwd and %s are needed (scripts/setup installs x11-apps and imagemagick)" % CONVERT)
        return 1
    square = (Path(args.data) / "square.rgb").read_bytes()

    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("ended by signal %d" % number))
    xvfb, display = start_xvfb()
    folder = Path(tempfile.mkdtemp(prefix="zv-splash-"))
    host = None
    output = []
    try:
        config = folder / "splash.yve"
        config.write_text(CASES[args.case][0])
        ruqe2e.prepare_folder(folder, modules=[args.module], data=[Path(args.data) / "square.jpg"], config=config)
        env = ruqe2e.host_environment(folder, "dummy", ["SDL_VIDEODRIVER=x11", "DISPLAY=" + display])
        host = subprocess.Popen(args.emulator_arg + [str(Path(args.host).resolve())], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        if not wait_for_line(host, "splash: held", output):
            print("the module never started")
            return 1
        # The splash was presented (and SDL synchronised) before the module
        # started, and the module presents nothing of its own.
        width, height, pixels = read_root(display)
        shot = Path(args.shots) / ("splash-%s.png" % args.case)
        header = b"P6\n%d %d\n255\n" % (width, height)
        subprocess.run([CONVERT, "ppm:-", str(shot)], input=header + pixels, check=True)
        failures = compare(args.case, square, width, height, pixels)
        (folder / "done").write_text("")
        try:
            status = host.wait(timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            status = "no exit"
        output.append(host.stdout.read() or b"")
        if status != 0:
            failures.append("the host ended with %s" % status)
        for failure in failures:
            print("FAIL: " + failure)
        print("screenshot: %s" % shot)
        return 1 if failures else 0
    finally:
        if host and host.poll() is None:
            os.killpg(host.pid, signal.SIGKILL)
            host.wait()
        sys.stdout.write(b"".join(output).decode("utf-8", "replace"))
        os.killpg(xvfb.pid, signal.SIGTERM)
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
