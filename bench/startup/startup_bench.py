#!/usr/bin/env python3
"""Start-up of the host running the hello module to its exit, beside a plain
armel program doing SDL_Init, SDL_SetVideoMode(320, 480, 16) and SDL_Quit, both
on SDL's dummy video and audio drivers in the same environment, alternating
run by run so that both see the same load. Wall time and CPU time (user +
system of the process and what it waited for) per run, min / median / max.
The goal is a median host wall time of at most 1.3 times the peer's; it is
reported, not enforced.

    startup_bench.py --host zolvane --module hello.ruq --peer startup_peer
                     --emulator-arg=qemu-arm ... [--runs 11] [--cpu N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

GOAL = 1.3


def environment(folder):
    return {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C",
        "HOME": str(folder / "home"),
        "SDL_VIDEODRIVER": "dummy",
        "SDL_AUDIODRIVER": "dummy",
    }


def timed(command, folder, pin):
    """Wall and CPU seconds of one run, its exit status and output."""
    if pin is not None:
        command = ["taskset", "-c", str(pin)] + command
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=folder, env=environment(folder), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = process.stdout.read().decode("utf-8", "replace")
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, process.returncode, output


def spread(values):
    return min(values), statistics.median(values), max(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--cpu", type=int, default=None, help="pin both sides to this processor (taskset)")
    args = parser.parse_args()
    if args.runs < 1:
        raise SystemExit("--runs must be at least 1")

    folder = Path(tempfile.mkdtemp(prefix="ruqstartbench-"))
    try:
        (folder / "home").mkdir()
        shutil.copyfile(args.module, folder / Path(args.module).name)
        sides = {
            "peer": (list(args.emulator_arg) + [str(Path(args.peer).resolve())], 0, "startup peer: 320x480x16 set"),
            "host": (list(args.emulator_arg) + [str(Path(args.host).resolve())], 7, "goodbye, exit code 7"),
        }
        walls = {name: [] for name in sides}
        cpus = {name: [] for name in sides}
        for run in range(args.runs):
            # Alternate which side goes first, so that neither always follows the other.
            order = ("peer", "host") if run % 2 == 0 else ("host", "peer")
            for name in order:
                command, exit_code, line = sides[name]
                wall, cpu, status, output = timed(command, folder, args.cpu)
                if status != exit_code or line not in output:
                    raise SystemExit("the %s run ended with %d (expected %d) or without %r:\n%s"
                                     % (name, status, exit_code, line, output))
                walls[name].append(wall)
                cpus[name].append(cpu)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    print("Start-up to exit, SDL dummy video and audio drivers, %d alternating runs%s"
          % (args.runs, ", pinned to CPU %d" % args.cpu if args.cpu is not None else ""))
    print("  %-62s %s" % ("", "wall s min / median / max     cpu s min / median / max"))
    labels = {"peer": "peer: SDL_Init, SDL_SetVideoMode(320, 480, 16), SDL_Quit",
              "host": "host: zolvane running hello.ruq to its exit"}
    for name in ("peer", "host"):
        print("  %-62s %.3f / %.3f / %.3f     %.3f / %.3f / %.3f" % ((labels[name],) + spread(walls[name])
                                                                    + spread(cpus[name])))
    ratios = [h / p for h, p in zip(walls["host"], walls["peer"])]
    wall_ratio = statistics.median(walls["host"]) / statistics.median(walls["peer"])
    cpu_ratio = statistics.median(cpus["host"]) / statistics.median(cpus["peer"])
    print("  host / peer, per run (wall)  %.2f / %.2f / %.2f" % spread(ratios))
    print("  host / peer (median wall)    %.2f (goal at most %.1f: %s)"
          % (wall_ratio, GOAL, "met" if wall_ratio <= GOAL else "not met"))
    print("  host / peer (median cpu)     %.2f" % cpu_ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())
