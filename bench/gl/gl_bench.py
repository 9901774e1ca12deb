#!/usr/bin/env python3
"""Frames per second of the OpenGL ES 2.0 triangle through the host's slots
beside the same drawing code as a plain armel program calling Mesa, in one
run, alternating so that both see the same load. The goal is at least 0.95
times the direct program's rate; it is reported, not enforced.

    gl_bench.py --host zolvane --module bench_gl_triangle.ruq --direct gl_triangle_direct
                --emulator-arg=qemu-arm ... [--frames 200] [--rounds 3]
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import ruqe2e  # noqa: E402

WIDTH, HEIGHT = 320, 480  # the headless surface


def run_host(args, frames):
    folder = Path(tempfile.mkdtemp(prefix="ruqglbench-"))
    try:
        config = folder / "bench.yve"
        config.write_text("[RUQ]\nGLESVersion=2\n[Bench]\nFrames=%d\n" % frames)
        ruqe2e.prepare_folder(folder, [args.module], [], config)
        # SDL's disk audio driver with no delay writes silence as fast as it
        # can: a busy thread the direct program does not have.
        result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=600, env=["SDL_AUDIODRIVER=dummy"])
        match = re.search(r"through the host: (\d+) frames in (\d+) ms", result.stdout)
        if result.status != 0 or not match:
            raise SystemExit("the host run failed:\n" + result.stdout + result.stderr)
        return int(match.group(1)), int(match.group(2))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_direct(args, frames):
    out = subprocess.run(list(args.emulator_arg) + [args.direct, str(frames), str(WIDTH), str(HEIGHT)],
                         capture_output=True, text=True, timeout=600)
    match = re.search(r"calling Mesa directly: (\d+) frames in (\d+) ms", out.stdout)
    if out.returncode != 0 or not match:
        raise SystemExit("the direct program failed:\n" + out.stdout + out.stderr)
    return int(match.group(1)), int(match.group(2))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--direct", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    totals = {"host": [0, 0], "direct": [0, 0]}
    for _ in range(args.rounds):
        for name, run in (("direct", run_direct), ("host", run_host)):
            frames, ms = run(args, args.frames)
            totals[name][0] += frames
            totals[name][1] += max(ms, 1)
    fps = {name: 1000.0 * frames / ms for name, (frames, ms) in totals.items()}
    print("OpenGL ES 2.0 triangle, %dx%d, llvmpipe, %d rounds of %d frames" % (WIDTH, HEIGHT, args.rounds,
                                                                              args.frames))
    print("  calling Mesa directly  %8.1f fps" % fps["direct"])
    print("  through the host       %8.1f fps" % fps["host"])
    ratio = fps["host"] / fps["direct"]
    print("  host / direct          %8.3f (goal at least 0.95: %s)" % (ratio, "met" if ratio >= 0.95 else "not met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
