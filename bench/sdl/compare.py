#!/usr/bin/env python3
"""The SDL frame benchmark as a module and as a native armel program on
Debian's SDL 1.2, run in turn under the same emulator, --rounds times
alternating: for the whole frame and each of its pieces prints both sides'
min / median / max time and the module's speed against the native
program's (native time / module time; above 1 the module is faster). The
two must draw the same last frame (its checksum), or the run fails.

usage: compare.py --host ZOLVANE --module RUQ --native PROGRAM
                  [--emulator-arg=...]... [--rounds N]
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import ruqe2e  # noqa: E402

PIECES = ["frame", "background", "keyed", "alpha", "flip"]
TITLES = {
    "frame": "whole frame (background, 24 keyed, 8 keyed alpha, SDL_Flip)",
    "background": "SDL_BlitSurface of the 320x480 background",
    "keyed": "24 keyed 32x32 sprites",
    "alpha": "8 keyed 32x32 sprites at surface alpha 100",
    "flip": "SDL_Flip",
}
LINE = re.compile(r"^sdl_bench: (\w+) (\d+) frames in (\d+) ms$", re.M)
CHECKSUM = re.compile(r"^sdl_bench: checksum ([0-9a-f]{8})$", re.M)


def figures(output, who):
    found = {name: (int(frames), int(ms)) for name, frames, ms in LINE.findall(output)}
    missing = [piece for piece in PIECES if piece not in found]
    assert not missing, "%s printed no result for %s:\n%s" % (who, ", ".join(missing), output)
    checksum = CHECKSUM.search(output)
    assert checksum, "%s printed no checksum:\n%s" % (who, output)
    return found, checksum.group(1)


def spread(values, form):
    return " / ".join(form % v for v in (min(values), statistics.median(values), max(values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    native = str(Path(args.native).resolve())
    module_ms = {piece: [] for piece in PIECES}
    native_ms = {piece: [] for piece in PIECES}
    with tempfile.TemporaryDirectory(prefix="sdl-bench-") as scratch:
        folder = ruqe2e.prepare_folder(Path(scratch) / "run", [Path(args.module)])
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        for _ in range(args.rounds):
            result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=900)
            assert result.status == 0, "the module failed (%s):\n%s%s" % (result.describe_status(), result.stdout,
                                                                           result.stderr)
            ours, our_sum = figures(result.stdout, "the module")
            done = subprocess.run(args.emulator_arg + [native], capture_output=True, text=True, env=env,
                                  timeout=900, cwd=scratch)
            assert done.returncode == 0, "the native program failed (%d):\n%s%s" % (done.returncode, done.stdout,
                                                                                  done.stderr)
            theirs, their_sum = figures(done.stdout, "the native program")
            assert our_sum == their_sum, ("the module's last frame (checksum %s) is not the one Debian's SDL drew "
                                          "(%s): a blit gives other pixels" % (our_sum, their_sum))
            for piece in PIECES:
                assert ours[piece][0] == theirs[piece][0], "the two sides ran different numbers of frames"
                module_ms[piece].append(ours[piece][1])
                native_ms[piece].append(theirs[piece][1])
    frames = ours["frame"][0]
    print("SDL 1.2 on 320x480 RGB565, %d frames a piece, %d rounds alternating; the last frames' pixels equal"
          % (frames, args.rounds))
    print("times in ms, min / median / max; speed = native time / module time, min / median / max")
    for piece in PIECES:
        # A side under the clock's millisecond gives no ratio (Debian's
        # dummy driver shows nothing at a flip).
        speeds = [n / m for m, n in zip(module_ms[piece], native_ms[piece]) if m and n]
        print("%s: module %s, native %s, speed %s" % (
            piece, spread(module_ms[piece], "%d"), spread(native_ms[piece], "%d"),
            spread(speeds, "%.2f") if len(speeds) == args.rounds else "none (a side took under 1 ms)"))
        print("  (%s)" % TITLES[piece])
    return 0


if __name__ == "__main__":
    sys.exit(main())
