#!/usr/bin/env python3
"""ruqrun --stats on the breakout demo: every figure is printed, and the
figures agree with each other and with the frames ruqrun captured in the same
run (their values depend on the machine and are not checked).

usage: stats_test.py --ruqrun PATH --host PATH --sysroot DIR --breakout PATH
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

SCRIPT = "2 key down Space\n3 key up Space\n10 key down Right\n40 key up Right\n90 quit\n"


def main():
    parser = argparse.ArgumentParser()
    for name in ("ruqrun", "host", "sysroot", "breakout"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="stats-") as scratch:
        scratch = Path(scratch)
        (scratch / "play.txt").write_text(SCRIPT)
        run = subprocess.run([sys.executable, args.ruqrun, "--headless", "--host", args.host, "--sysroot",
                              args.sysroot, "--stats", "--budget", "25", "--set", "breakout.FrameMs=20",
                              "--set", "breakout.Music=0", "--frames", str(scratch / "frames"), "--every", "1",
                              "--input", str(scratch / "play.txt"), "--timeout", "300", args.breakout],
                             capture_output=True, text=True)
        captured = len(list((scratch / "frames").glob("frame-*.png")))
    out = run.stdout
    print(out + run.stderr)
    problems = []
    if run.returncode != 0:
        problems.append("ruqrun ended with %d" % run.returncode)
    head = re.search(r"^ruqrun: frame timing of (\d+) frames presented, budget ([\d.]+) ms$", out, re.M)
    times = re.search(r"^  frame time: min ([\d.]+) ms, median ([\d.]+) ms, 99th percentile ([\d.]+) ms, "
                      r"max ([\d.]+) ms \((\d+) frame times\)$", out, re.M)
    fps = re.search(r"^  frames per second: ([\d.]+)$", out, re.M)
    over = re.search(r"^  frames over budget: (\d+) \(([\d.]+) %\)$", out, re.M)
    shares = re.search(r"^  time inside host calls: ([\d.]+) %, inside yields: ([\d.]+) % \(from (\d+) samples\)$",
                       out, re.M)
    missing = [name for name, match in (("heading", head), ("frame times", times), ("frames per second", fps),
                                        ("over budget", over), ("shares", shares)) if not match]
    if missing:
        problems.append("missing from the output: " + ", ".join(missing))
    else:
        frames, budget = int(head[1]), float(head[2])
        low, median, p99, high = (float(times[i]) for i in range(1, 5))
        intervals = int(times[5])
        if frames != captured or intervals != frames - 1 or frames < 80:
            problems.append("%d frames and %d frame times, but %d frames captured" % (frames, intervals, captured))
        if budget != 25.0:
            problems.append("budget %g, not the 25 ms asked for" % budget)
        if not 0 < low <= median <= p99 <= high:
            problems.append("frame times out of order: %s" % times[0])
        if not 1000 / high - 0.01 <= float(fps[1]) <= 1000 / low + 0.01:
            problems.append("%s frames per second cannot come from frames of %g to %g ms" % (fps[1], low, high))
        late = int(over[1])
        if late > intervals or (high <= budget and late) or (low > budget and late != intervals) or \
                (median > budget and late < intervals // 2):
            problems.append("%d frames over a %g ms budget do not fit the frame times %s" % (late, budget, times[0]))
        host, yields, samples = float(shares[1]), float(shares[2]), int(shares[3])
        # The game waits 20 ms in every frame's yield: the samples must see it.
        if samples == 0 or host < 0 or yields <= 0 or host + yields > 100.05:
            problems.append("shares of host calls and yields do not fit: %s" % shares[0])
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
