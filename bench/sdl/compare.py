#!/usr/bin/env python3
"""The SDL frame benchmark as a module and as a native armel program on
Debian's SDL 1.2, run in turn under the same emulator: prints both times,
best of --rounds, and their ratio.

usage: compare.py --host ZOLVANE --module RUQ --native PROGRAM
                  [--emulator-arg=...]... [--rounds N]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
import ruqe2e  # noqa: E402

LINE = re.compile(r"^sdl_bench: (\d+) frames in (\d+) ms$", re.M)


def figure(output, who):
    found = LINE.search(output)
    assert found, "%s printed no result line:\n%s" % (who, output)
    return int(found.group(1)), int(found.group(2))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=1)
    args = parser.parse_args()
    module_ms, native_ms = [], []
    with tempfile.TemporaryDirectory(prefix="sdl-bench-") as scratch:
        folder = ruqe2e.prepare_folder(Path(scratch) / "run", [Path(args.module)])
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        for _ in range(args.rounds):
            result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=600)
            frames, spent = figure(result.stdout, "the module")
            module_ms.append(spent)
            done = subprocess.run(args.emulator_arg + [args.native], capture_output=True, text=True, env=env,
                                  timeout=600, cwd=scratch)
            assert done.returncode == 0, "the native program failed (%d): %s" % (done.returncode, done.stderr)
            native_frames, spent = figure(done.stdout, "the native program")
            assert native_frames == frames
            native_ms.append(spent)
    best_module, best_native = min(module_ms), min(native_ms)
    print("SDL_BlitSurface + SDL_Flip, %d frames of 320x480, best of %d:" % (frames, args.rounds))
    print("  module on the SDK's SDL:   %6d ms" % best_module)
    print("  Debian's SDL 1.2 natively: %6d ms" % best_native)
    print("  module / native: %.2f" % (best_module / max(best_native, 1)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
