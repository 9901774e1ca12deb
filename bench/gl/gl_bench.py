#!/usr/bin/env python3
"""Frames per second of the OpenGL ES 2.0 triangle through the host's slots
beside the same drawing code as a plain armel program calling Mesa, in one
run: the two sides take turns (which goes first alternates round by round),
run in the same environment (the same variables, such as LP_NUM_THREADS,
reach both) and folder, and each prints the pixels of its last frame, which
are checked (the triangle's colour at the centre, the background in the
corner, the same on both sides). Frames per second min / median / max over
the rounds. The goal is a median of at least 0.95 times the direct program's
rate; it is reported, not enforced, while wrong pixels fail the run.

    gl_bench.py --host zolvane --module bench_gl_triangle.ruq --direct gl_triangle_direct
                --emulator-arg=qemu-arm ... [--frames 200] [--rounds 5]
"""

import argparse
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import ruqe2e  # noqa: E402

WIDTH, HEIGHT = 320, 480  # the headless surface
# SDL's disk audio driver with no delay writes silence as fast as it can: a
# busy thread the direct program does not have. Both sides get this.
ENVIRONMENT = ["SDL_AUDIODRIVER=dummy"]
# The triangle's colour where it covers the centre: 3/7 of its red corner,
# 2/7 of each of the others.
CENTRE = (255 * 3 / 7, 255 * 2 / 7, 255 * 2 / 7)
PIXELS = re.compile(r"pixels: centre (\d+) (\d+) (\d+), corner (\d+) (\d+) (\d+)")


def pixels_of(side, output):
    match = PIXELS.search(output)
    if not match:
        raise SystemExit("the %s side printed no pixels:\n%s" % (side, output))
    values = [int(v) for v in match.groups()]
    return tuple(values[:3]), tuple(values[3:])


def run_host(args, folder, frames):
    config = folder / "app.yve"
    config.write_text("[RUQ]\nGLESVersion=2\n[Bench]\nFrames=%d\n" % frames)
    result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=600, env=ENVIRONMENT)
    match = re.search(r"through the host: (\d+) frames in (\d+) ms", result.stdout)
    if result.status != 0 or not match:
        raise SystemExit("the host run failed:\n" + result.stdout + result.stderr)
    return int(match.group(1)), int(match.group(2)), pixels_of("host", result.stdout)


def run_direct(args, folder, frames):
    out = subprocess.run(list(args.emulator_arg) + [str(Path(args.direct).resolve()), str(frames), str(WIDTH),
                                                      str(HEIGHT)],
                         cwd=folder, env=ruqe2e.host_environment(folder, "headless", ENVIRONMENT),
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    match = re.search(r"calling Mesa directly: (\d+) frames in (\d+) ms", out.stdout)
    if out.returncode != 0 or not match:
        raise SystemExit("the direct program failed:\n" + out.stdout + out.stderr)
    return int(match.group(1)), int(match.group(2)), pixels_of("direct", out.stdout)


def check_pixels(side, centre, corner):
    wrong = [name for name, got, want in (("red", centre[0], CENTRE[0]), ("green", centre[1], CENTRE[1]),
                                         ("blue", centre[2], CENTRE[2])) if abs(got - want) > 4]
    if wrong or corner == centre:
        raise SystemExit("the %s side drew wrong pixels: centre %s (expected about %s), corner %s"
                         % (side, centre, tuple(round(v) for v in CENTRE), corner))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--direct", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()

    fps = {"host": [], "direct": []}
    seen = {}
    folder = Path(tempfile.mkdtemp(prefix="ruqglbench-"))
    try:
        ruqe2e.prepare_folder(folder, [args.module], [], None)
        sides = {"direct": run_direct, "host": run_host}
        for round_number in range(args.rounds):
            order = ("direct", "host") if round_number % 2 == 0 else ("host", "direct")
            for name in order:
                frames, ms, (centre, corner) = sides[name](args, folder, args.frames)
                check_pixels(name, centre, corner)
                seen[name] = (centre, corner)
                fps[name].append(1000.0 * frames / max(ms, 1))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if seen["host"][1] != seen["direct"][1]:
        raise SystemExit("the background differs: host %s, direct %s" % (seen["host"][1], seen["direct"][1]))

    def spread(values):
        return min(values), statistics.median(values), max(values)

    print("OpenGL ES 2.0 triangle, %dx%d, llvmpipe, %d alternating rounds of %d frames, fps min / median / max"
          % (WIDTH, HEIGHT, args.rounds, args.frames))
    print("  calling Mesa directly (eglSwapBuffers on a pbuffer)  %8.1f / %8.1f / %8.1f" % spread(fps["direct"]))
    print("  through the host                                     %8.1f / %8.1f / %8.1f" % spread(fps["host"]))
    print("  pixels: centre %s and corner %s on both sides (centre expected about %s)"
          % (seen["host"][0], seen["host"][1], tuple(round(v) for v in CENTRE)))
    ratio = statistics.median(fps["host"]) / statistics.median(fps["direct"])
    print("  host / direct (medians)  %8.3f (goal at least 0.95: %s)" % (ratio, "met" if ratio >= 0.95 else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
