#!/usr/bin/env python3
"""A presented frame read back from a real X server, pixel by pixel.

Starts Xvfb on a free display (it picks the number itself), runs the armel
host with SDL's x11 driver on the frame module, waits for the module to say
that its frame is shown, reads the root window with xwd, converts it with
ImageMagick and compares every pixel with what the module drew, turned or
doubled as the case asks. Then it lets the module end and checks its exit.
Nothing waits for a time: every wait is for an event, under a generous guard.
"""
import argparse
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

SCREEN_WIDTH, SCREEN_HEIGHT = 320, 480
GUARD_SECONDS = 240
CONVERT = "/usr/bin/convert"  # /usr/local/bin/convert is a stand-in on these machines

CASES = {
    # name: (configuration text, application width, height, device pixel -> application pixel)
    "upright": ("[frame]\nDirection = 0\n", 320, 480, lambda x, y: (x, y)),
    # Rotation 1: device (x, y) shows application column y, row H - 1 - x.
    "turned": ("[frame]\nDirection = 1\n", 480, 320, lambda x, y: (y, 320 - 1 - x)),
    "doubled": ("[RUQ]\nSurfacePixelDouble = 1\n[frame]\nDirection = 0\n", 160, 240, lambda x, y: (x // 2, y // 2)),
    # A depth the host cannot draw in: it says so and goes on with RGB565
    # frames of its own, which the screen cannot show as they are.
    "depth8": ("[frame]\nDirection = 0\n", 320, 480, None),
    # A desktop larger than the device: the window is the device's size at
    # the largest whole scale that fits (320 x 480 twice on 800 x 1000).
    "scaled": ("[frame]\nDirection = 0\n", 320, 480, lambda x, y: (x // 2, y // 2)),
    # [RUQ] WindowSize names the device: 240 x 160 four times on 1024 x 768.
    "sized": ("[RUQ]\nWindowSize = 240x160\n[frame]\nDirection = 0\n", 240, 160, lambda x, y: (x // 4, y // 4)),
}
DEPTHS = {"depth8": 8}
# The screen of the cases whose desktop is not the phone's size, and the
# part of it the window covers (from the top left: no window manager).
SCREENS = {"scaled": (800, 1000), "sized": (1024, 768)}
WINDOWS = {"scaled": (640, 960), "sized": (960, 640)}


def drawn(x, y):
    """The module's RGB565 fields at application pixel (x, y) (frame.c)."""
    return ((x * 3 + y) & 31, (y * 5 + x // 8) & 63, (x // 4 + y // 16 + x * y) & 31)


def start_xvfb(depth=24, size=(SCREEN_WIDTH, SCREEN_HEIGHT)):
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "%dx%dx%d" % (size + (depth,)),
         "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + GUARD_SECONDS
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            process.kill()
            raise RuntimeError("Xvfb did not report its display number")
        number += chunk
    os.close(read_end)
    return process, ":" + number.decode().strip()


def read_root(display):
    """The root window as rows of (r, g, b), through xwd and ImageMagick."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True, capture_output=True).stdout
    ppm = subprocess.run([CONVERT, "xwd:-", "ppm:-"], input=xwd, check=True, capture_output=True).stdout
    # P6 header: magic, width, height, maximum value, then one whitespace
    # byte; comments run from '#' to the end of their line.
    fields, position = [], 0
    while len(fields) < 4:
        while ppm[position:position + 1].isspace() or ppm[position:position + 1] == b"#":
            if ppm[position:position + 1] == b"#":
                position = ppm.index(b"\n", position)
            position += 1
        start = position
        while not ppm[position:position + 1].isspace():
            position += 1
        fields.append(ppm[start:position])
    position += 1
    assert fields[0] == b"P6" and int(fields[3]) == 255, fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[position:]


def wait_for_line(process, text, collected):
    """Reads the host's output until a line holds `text`; False at its end."""
    deadline = time.monotonic() + GUARD_SECONDS
    buffer = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 1.0)
        if not ready:
            continue
        chunk = os.read(process.stdout.fileno(), 4096)
        if not chunk:
            return False
        buffer += chunk
        collected.append(chunk)
        if text.encode() in buffer:
            return True
    return False


def compare(case, width, height, pixels):
    _, app_width, app_height, source_of = CASES[case]
    failures = []
    if (width, height) != SCREENS.get(case, (SCREEN_WIDTH, SCREEN_HEIGHT)):
        return ["the root window is %dx%d" % (width, height)]
    window_width, window_height = WINDOWS.get(case, (width, height))
    for y in range(window_height):
        for x in range(window_width):
            ax, ay = source_of(x, y)
            assert 0 <= ax < app_width and 0 <= ay < app_height
            r5, g6, b5 = drawn(ax, ay)
            offset = (y * width + x) * 3
            r, g, b = pixels[offset], pixels[offset + 1], pixels[offset + 2]
            # The frame holds 5, 6 and 5 bits: those must arrive unchanged.
            if (r >> 3, g >> 2, b >> 3) != (r5, g6, b5):
                failures.append("screen (%d, %d) is #%02x%02x%02x, the module drew (%d, %d, %d) at (%d, %d)"
                                % (x, y, r, g, b, r5, g6, b5, ax, ay))
                if len(failures) >= 10:
                    return failures
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    args = parser.parse_args()
    if not shutil.which("xwd") or not os.access(CONVERT, os.X_OK):
        print("xwd and %s are needed (scripts/setup installs x11-apps and imagemagick)" % CONVERT)
        return 1

    # ctest ends a test that runs too long with SIGTERM: clean up then too.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("ended by signal %d" % number))
    xvfb, display = start_xvfb(DEPTHS.get(args.case, 24), SCREENS.get(args.case, (SCREEN_WIDTH, SCREEN_HEIGHT)))
    folder = Path(tempfile.mkdtemp(prefix="zv-window-"))
    host = None
    output = []
    try:
        config = folder / "frame.yve"
        config.write_text(CASES[args.case][0])
        ruqe2e.prepare_folder(folder, modules=[args.module], config=config)
        env = ruqe2e.host_environment(folder, "dummy", ["SDL_VIDEODRIVER=x11", "DISPLAY=" + display])
        host = subprocess.Popen(args.emulator_arg + [str(Path(args.host).resolve())], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        if not wait_for_line(host, "frame: shown", output):
            print("the module never showed its frame")
            return 1
        # SDL has put the frame to the server and synchronised before the
        # module's present returned, so the root window holds it now.
        if CASES[args.case][3]:
            width, height, pixels = read_root(display)
            failures = compare(args.case, width, height, pixels)
        else:
            failures = [] if b"unsupported surface depth: 8" in b"".join(output) else ["no report of the depth"]
        (folder / "done").write_text("")
        try:
            status = host.wait(timeout=GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            status = "no exit"
        rest = host.stdout.read()
        output.append(rest or b"")
        if status != 0:
            failures.append("the host ended with %s" % status)
        for failure in failures:
            print("FAIL: " + failure)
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
