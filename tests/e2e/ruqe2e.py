#!/usr/bin/env python3
"""Runs the armel host on modules in a scratch data folder and checks what it did.

As a program (what ctest runs):

    ruqe2e.py --host build/arm/src/zolvane --emulator-arg=qemu-arm --emulator-arg=-L \\
              --emulator-arg=/opt/zolvane/sysroot-armel --module hello.ruq \\
              --expect-exit 7 --expect-output 'Hello from a Zolvane module'

As a library, for checks beyond exit status and output (a --script file gets
a `check(result)` call; raise AssertionError to fail):

    def check(result):
        assert (result.folder / "ram-file.txt").read_text() == "..."
        assert result.audio_bytes()  # what the disk audio driver recorded
"""

import argparse
import os
import re
import runpy
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class Result:
    """What one run of the host left behind."""

    def __init__(self, folder, status, stdout, stderr, timed_out, seconds):
        self.folder = Path(folder)
        self.status = status  # exit status; negative: killed by that signal
        self.stdout = stdout
        self.stderr = stderr
        self.timed_out = timed_out
        self.seconds = seconds

    @property
    def audio_path(self):
        return self.folder / "sdl-audio.raw"

    def audio_bytes(self):
        """The samples SDL's disk audio driver wrote (b"" when none)."""
        return self.audio_path.read_bytes() if self.audio_path.exists() else b""

    def describe_status(self):
        if self.timed_out:
            return "timed out after %.0f s" % self.seconds
        if self.status < 0:
            try:
                name = signal.Signals(-self.status).name
            except ValueError:
                name = "signal %d" % -self.status
            return "killed by %s" % name
        return "exit status %d" % self.status


def prepare_folder(folder, modules=(), data=(), config=None):
    """Fills a data folder: the modules, the data files and app.yve."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for item in list(modules) + list(data):
        source, _, name = str(item).partition("=")
        source = Path(source)
        target = folder / (name or source.name)
        target.parent.mkdir(parents=True, exist_ok=True)
        if source.is_dir():
            shutil.copytree(source, target)
        else:
            shutil.copyfile(source, target)
    if config:
        shutil.copyfile(config, folder / "app.yve")
    (folder / "home").mkdir(exist_ok=True)
    return folder


def host_environment(folder, video="headless", extra=()):
    """A small, fixed environment: nothing of the caller's session leaks in."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "LANG": "C",
        # The RAM drive falls back to $HOME/.zolvane; keep it in the folder.
        "HOME": str(Path(folder) / "home"),
        "SDL_AUDIODRIVER": "disk",
        "SDL_DISKAUDIOFILE": str(Path(folder) / "sdl-audio.raw"),
        "SDL_DISKAUDIODELAY": "0",
    }
    if video == "headless":
        env["RUQ_HEADLESS"] = "1"
    elif video == "dummy":
        env["SDL_VIDEODRIVER"] = "dummy"
    elif video != "none":  # none: as a desktop without a display meets the host
        raise ValueError("video must be headless, dummy or none, not %r" % video)
    for item in extra:
        name, equals, value = item.partition("=")
        if equals:
            env[name] = value
        else:  # a bare NAME leaves it out
            env.pop(name, None)
    return env


def run_host(host, folder, emulator=(), timeout=60, video="headless", env=()):
    """Runs the host once in `folder` with standard input at end of file."""
    command = list(emulator) + [str(Path(host).resolve())]
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, env=host_environment(folder, video, env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    timed_out = False
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
    return Result(folder, process.returncode, stdout.decode("utf-8", "replace"),
                  stderr.decode("utf-8", "replace"), timed_out, time.monotonic() - started)


def check_result(result, expect_exit=None, expect_output=(), reject_output=(), script=None):
    """Returns the list of failed expectations (empty: the run passed)."""
    failures = []
    if result.timed_out:
        failures.append("the host " + result.describe_status())
    elif result.status < 0:
        failures.append("the host was " + result.describe_status())
    elif expect_exit is not None and result.status != expect_exit:
        failures.append("the host ended with %s, expected %d" % (result.describe_status(), expect_exit))
    for pattern in expect_output:
        if not re.search(pattern, result.stdout, re.MULTILINE):
            failures.append("no output line matches %r" % pattern)
    for pattern in reject_output:
        match = re.search(pattern, result.stdout, re.MULTILINE)
        if match:
            failures.append("the output holds %r (matches %r)" % (match.group(0), pattern))
    if script and not failures:
        try:
            runpy.run_path(str(script))["check"](result)
        except AssertionError as error:
            failures.append("%s: %s" % (script, error or "check failed"))
    return failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True, help="the zolvane executable")
    parser.add_argument("--emulator-arg", action="append", default=[], metavar="WORD",
                        help="one word of the command that runs ARM programs (qemu-arm -L SYSROOT)")
    parser.add_argument("--module", action="append", default=[], metavar="FILE[=NAME]")
    parser.add_argument("--data", action="append", default=[], metavar="FILE[=NAME]",
                        help="a file or folder to put in the data folder")
    parser.add_argument("--config", help="configuration copied into the folder as app.yve")
    parser.add_argument("--video", default="headless", choices=["headless", "dummy", "none"],
                        help="RUQ_HEADLESS (no video), SDL's dummy video driver, or neither (no display)")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--expect-exit", type=int)
    parser.add_argument("--expect-output", action="append", default=[], metavar="REGEX")
    parser.add_argument("--reject-output", action="append", default=[], metavar="REGEX")
    parser.add_argument("--script", help="a Python file whose check(result) runs after the host")
    parser.add_argument("--keep", action="store_true", help="keep the data folder")
    args = parser.parse_args(argv)

    folder = Path(tempfile.mkdtemp(prefix="ruqe2e-"))
    try:
        prepare_folder(folder, args.module, args.data, args.config)
        result = run_host(args.host, folder, args.emulator_arg, args.timeout, args.video, args.env)
        print("data folder: %s%s" % (folder, "" if args.keep else " (removed afterwards)"))
        print("host: %s after %.2f s" % (result.describe_status(), result.seconds))
        print("---- standard output\n%s---- standard error\n%s----" % (result.stdout, result.stderr))
        failures = check_result(result, args.expect_exit, args.expect_output, args.reject_output, args.script)
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
