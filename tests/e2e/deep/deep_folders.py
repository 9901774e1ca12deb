#!/usr/bin/env python3
"""Games in deep folders: the host runs modules from data folders whose paths
are far longer than the 127 characters of an application path, and says so
plainly when a path is longer than it can hold.

    deep_folders.py --host zolvane --emulator-arg=qemu-arm ... \\
                    --hello hello.ruq --queue deep_queue.ruq
"""

import argparse
import os
import shutil
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402


def deep_folder(base, length):
    """A folder below `base` whose path is exactly `length` characters."""
    path = str(base)
    while len(path) < length:
        room = length - len(path) - 1  # one for the separator
        part = min(room, 200)
        if room - part == 1:
            part -= 1  # what is left must hold a separator and a letter
        path = os.path.join(path, "d" * part)
    assert len(path) == length, (len(path), length)
    os.makedirs(path)
    return Path(path)


def run(args, folder, modules, video="headless", env=()):
    ruqe2e.prepare_folder(folder, modules)
    return ruqe2e.run_host(args.host, folder, args.emulator_arg, args.timeout, video, env)


def expect(result, failures, what, status, output=()):
    problems = ruqe2e.check_result(result, status, output)
    if problems:
        failures.append("%s (%d characters): %s\n---- output\n%s----" %
                        (what, len(str(result.folder)), "; ".join(problems), result.stdout))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--hello", required=True)
    parser.add_argument("--queue", required=True)
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()
    args.hello, args.queue = (str(Path(module).resolve()) for module in (args.hello, args.queue))

    failures = []
    base = Path(tempfile.mkdtemp(prefix="ruqdeep-"))
    try:
        for length in (200, 1000):
            folder = deep_folder(base / ("hello%d" % length), length)
            expect(run(args, folder, [args.hello]), failures, "hello", 7,
                   ["Hello from a Zolvane module", "goodbye, exit code 7"])

            folder = deep_folder(base / ("queue%d" % length), length)
            expect(run(args, folder, [args.queue]), failures, "a module queued by a drive-less name", 2,
                   ["^deep_queue: first run queued the second$", "^deep_queue: second run$"])

            # A data folder the host cannot write to puts the RAM drive under
            # HOME/.zolvane, here a long one.
            folder = deep_folder(base / ("rom%d" % length), length)
            ruqe2e.prepare_folder(folder, [args.hello])
            home = deep_folder(base / ("home%d" % length), length)
            os.chmod(folder, 0o555)
            try:
                result = ruqe2e.run_host(args.host, folder, args.emulator_arg, args.timeout, "headless",
                                         ["HOME=%s" % home])
            finally:
                os.chmod(folder, 0o755)
            if os.geteuid() != 0:  # root writes anyway, and the RAM drive stays in the folder
                expect(result, failures, "the RAM drive under a long HOME", 7,
                       ["^Warning: Using %s/\\.zolvane for RAM drive$" % home])
                if not (home / ".zolvane").is_dir():
                    failures.append("no RAM drive folder was made under the long HOME")
            else:
                expect(result, failures, "a read-only data folder as root", 7)

        # A data folder deeper than a host path can be: built and entered one
        # step at a time, as no single path may be that long.
        top = base / "toolong"
        top.mkdir()
        cwd = os.getcwd()
        os.chdir(top)
        try:
            while len(os.getcwd()) <= 4200:
                os.mkdir("e" * 200)
                os.chdir("e" * 200)
            shutil.copyfile(args.hello, "hello.ruq")
            os.mkdir("home")
            result = ruqe2e.run_host(args.host, ".", args.emulator_arg, args.timeout)
        finally:
            os.chdir(cwd)
        expect(result, failures, "a data folder longer than a host path", 1,
               ["^The data folder's path is longer than 4095 characters, the longest the host can "
                "hold\\.$", "^Move the game's folder to a shorter path"])
    finally:
        shutil.rmtree(base, ignore_errors=True)

    for failure in failures:
        print("FAILED: " + failure)
    print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
