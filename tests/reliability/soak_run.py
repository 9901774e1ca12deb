#!/usr/bin/env python3
"""The soak: runs the soak module in the host for a given time and samples
the host process's resident memory and open descriptors from /proc.

    soak_run.py --host build/arm/src/zolvane --emulator-arg=qemu-arm \\
        --emulator-arg=-L --emulator-arg=/opt/zolvane/sysroot-armel \\
        --module build/arm/tests/reliability/soak_module.ruq --seconds 1800 --samples soak.csv

After the first seconds (a sixth of the run, at least 10 s) neither may
grow: the resident memory of the last part of the run stays within
--tolerance-kib of the highest seen by the end of the settling, and the
descriptors open at the end are those open then. The module itself checks
that every allocation, save, timer, callback and frame worked.
"""
import argparse
import os
import sys
import tempfile
import time
import subprocess
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import ruqe2e  # noqa: E402


def sample(pid):
    """(resident KiB, open descriptors), or None once the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as status:
            rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        return rss, len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, StopIteration):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--interval", type=float, default=1.0)
    parser.add_argument("--tolerance-kib", type=int, default=1024)
    parser.add_argument("--samples", help="CSV file for the samples: seconds, resident KiB, descriptors")
    args = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="zv-soak-"))
    ruqe2e.prepare_folder(folder, modules=[args.module])
    (folder / "app.yve").write_text("[RUQ]\nMemSize = 25165824\n[soak]\nSeconds = %d\n" % args.seconds)
    command = list(args.emulator_arg) + [str(Path(args.host).resolve())]
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, env=ruqe2e.host_environment(folder),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    samples = []
    output = []
    # The console is read on the side so that the host never blocks on it.
    import threading
    reader = threading.Thread(target=lambda: output.append(process.stdout.read()), daemon=True)
    reader.start()
    # Far beyond the run's own length: only a host that never ends meets it.
    limit = args.seconds * 3 + 120
    while process.poll() is None:
        now = time.monotonic() - started
        if now > limit:
            process.kill()
            break
        taken = sample(process.pid)
        if taken and process.poll() is None:
            samples.append((now, taken[0], taken[1]))
        time.sleep(args.interval)
    process.wait()
    reader.join()
    console = output[0].decode("utf-8", "replace") if output else ""

    if args.samples:
        with open(args.samples, "w") as out:
            out.write("seconds,resident_kib,descriptors\n")
            for when, rss, fds in samples:
                out.write("%.1f,%d,%d\n" % (when, rss, fds))
    step = max(1, len(samples) // 12)
    print("  seconds  resident KiB  descriptors")
    for when, rss, fds in samples[::step] + samples[-1:]:
        print("  %7.0f  %12d  %11d" % (when, rss, fds))

    failures = []
    if process.returncode != 0:
        failures.append("the host ended with status %s:\n%s" % (process.returncode, console[-3000:]))
    if "ruqtest:" not in console or ", 0 failed" not in console:
        failures.append("the module's checks did not all pass:\n" + console[-3000:])
    settle = max(10.0, args.seconds / 6.0)
    settled = [s for s in samples if s[0] <= settle]
    tail = [s for s in samples if s[0] >= settle + (args.seconds - settle) * 2 / 3]
    if not settled or not tail:
        failures.append("too few samples (%d) to tell" % len(samples))
    else:
        ceiling = max(s[1] for s in settled) + args.tolerance_kib
        grown = [s for s in tail if s[1] > ceiling]
        if grown:
            failures.append("resident memory grew after %.0f s: %d KiB at %.0f s, against %d KiB by then" %
                            (settle, grown[-1][1], grown[-1][0], ceiling - args.tolerance_kib))
        # The save file is open for a moment every 30 frames, so a single
        # sample may catch one descriptor more; a leak keeps the count up,
        # so the fewest open in the last part is what must not grow.
        descriptors = min(s[2] for s in settled if s[0] >= settle / 2) if any(
            s[0] >= settle / 2 for s in settled) else settled[-1][2]
        fewest = min(s[2] for s in tail)
        if fewest > descriptors:
            failures.append("open descriptors grew from %d by %.0f s to at least %d after %.0f s" %
                            (descriptors, settle, fewest, tail[0][0]))
    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        subprocess.run(["rm", "-rf", str(folder)], check=False)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
