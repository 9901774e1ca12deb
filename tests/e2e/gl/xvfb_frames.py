#!/usr/bin/env python3
"""Runs an OpenGL ES demo in a real window on Xvfb and reads its frame back from the X server.

The demo (with [Demo] Handshake=1) writes gl-shown.txt once its last frame is
swapped onto the window: the window size, then "x y r g b" for each point it
checked with glReadPixels. This script reads the whole screen back with xwd,
compares those points, tells the demo it may end (gl-read.txt), and checks
the demo's exit status and summary line. Everything waits by polling.

    xvfb_frames.py --host build/arm/src/zolvane --emulator-arg=qemu-arm ... \\
        --module gl_triangle.ruq --config triangle_x11.yve --summary '^triangle: .* 0 failed$' \\
        [--screenshot frame.png]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

SCREEN = (320, 480)
TOLERANCE = 3


def launch_xvfb(number):
    """Xvfb on display `number`: the display once it listens, None when that
    number is taken. -noreset: by default the server resets when its last
    client leaves (the probe below), refusing the host for that moment."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                               "-screen", "0", "%dx%dx24" % SCREEN], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        reported = pipe.readline().strip()
    return server, ":" + reported if reported.isdigit() else None


def start_xvfb():
    """An Xvfb that a client has reached. The machine is shared: the low
    numbers are where other servers come and go (one in another file-system
    view still answers on the abstract socket of its number), so the search
    starts at a number of this process's own, far above them."""
    first = 200 + os.getpid() % 700
    for number in range(first, first + 40):
        server, display = launch_xvfb(number)
        if display:
            probe = subprocess.run(["xwd", "-root", "-silent", "-display", display], capture_output=True)
            if probe.returncode == 0 and probe.stdout and decode_xwd(probe.stdout)[:2] == SCREEN:
                return server, display
        server.kill()
        server.wait()
    raise RuntimeError("no Xvfb of %dx%d could be started and reached" % SCREEN)


def read_screen(display):
    """The root window as rows of (r, g, b), through xwd and ImageMagick's PPM."""
    xwd = subprocess.run(["xwd", "-root", "-silent", "-display", display], check=True, capture_output=True).stdout
    return decode_xwd(xwd)


def decode_xwd(xwd):
    ppm = subprocess.run(["/usr/bin/convert", "xwd:-", "-depth", "8", "ppm:-"], input=xwd, check=True,
                         capture_output=True).stdout
    # The header's fields may have comment lines between them.
    fields = re.match(rb"P6(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+(\d+)(?:\s+|#[^\n]*\n)+(\d+)\s", ppm)
    width, height = int(fields.group(1)), int(fields.group(2))
    pixels = ppm[fields.end():]
    return width, height, pixels, xwd


def mismatches(points, screen):
    width, _, pixels, _ = screen
    wrong = []
    for x, y, r, g, b in points:
        at = (y * width + x) * 3
        got = tuple(pixels[at:at + 3])
        if any(abs(a - e) > TOLERANCE for a, e in zip(got, (r, g, b))):
            wrong.append("(%d, %d): screen %s, expected %s" % (x, y, got, (r, g, b)))
    return wrong


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--summary", required=True, help="regex of the demo's summary line")
    parser.add_argument("--timeout", type=float, default=240)
    parser.add_argument("--screenshot", help="also save the frame read back as this PNG")
    args = parser.parse_args(argv)

    folder = Path(tempfile.mkdtemp(prefix="ruqgl-"))
    server, display = start_xvfb()
    print("Xvfb on display %s" % display)
    host = None
    try:
        ruqe2e.prepare_folder(folder, [args.module], [], args.config)
        env = ruqe2e.host_environment(folder, "dummy", ["SDL_VIDEODRIVER=x11", "DISPLAY=" + display])
        host = subprocess.Popen(list(args.emulator_arg) + [str(Path(args.host).resolve())], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        shown = folder / "gl-shown.txt"
        deadline = time.monotonic() + args.timeout  # a bound for a hung host, not a measure
        while not shown.exists() and host.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        failures = []
        if not shown.exists():
            failures.append("the demo never showed its last frame")
        else:
            lines = shown.read_text().split("\n")
            size = tuple(int(v) for v in lines[0].split())
            points = [tuple(int(v) for v in line.split()) for line in lines[1:] if line.strip()]
            if size != SCREEN:
                failures.append("the window is %s, the screen %s" % (size, SCREEN))
            if len(points) < 10:
                failures.append("only %d points to compare" % len(points))
            # The server may still be drawing the frame the demo has handed it.
            wrong = ["no read yet"]
            screen = None
            while wrong and host.poll() is None and time.monotonic() < deadline:
                screen = read_screen(display)
                wrong = mismatches(points, screen)
            failures += wrong
            if screen and args.screenshot:
                subprocess.run(["/usr/bin/convert", "xwd:-", args.screenshot], input=screen[3], check=True)
        (folder / "gl-read.txt").write_text("read\n")
        try:
            output, _ = host.communicate(timeout=max(1.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            os.killpg(host.pid, 9)
            output, _ = host.communicate()
            failures.append("the host did not end")
        output = output.decode("utf-8", "replace")
        print("---- host output\n%s----" % output)
        if host.returncode != 0:
            failures.append("the host ended with %d" % host.returncode)
        if not re.search(args.summary, output, re.MULTILINE):
            failures.append("no line matches %r" % args.summary)
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0
    finally:
        if host and host.poll() is None:
            os.killpg(host.pid, 9)
            host.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
