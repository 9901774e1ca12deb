#!/usr/bin/env python3
"""A module debugged as the SDK guide shows it: the host under qemu-arm with
its debugger port, gdb-multiarch stopping in the host's moduleRun, the
module's ELF symbols added at the address the module was placed, and a
breakpoint in the SDK's code inside the game hit, with the game's source
files and lines in the backtrace.

usage: debug_test.py --host PATH --sysroot DIR --module X.ruq --elf X.elf --assets DIR
"""
import argparse
import re
import shutil
import socket
import subprocess
import sys
import tempfile
from pathlib import Path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    for name in ("host", "sysroot", "module", "elf", "assets"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    gdb = shutil.which("gdb-multiarch")
    if not gdb:
        print("gdb-multiarch is not installed (Debian package gdb-multiarch)")
        return 77
    with tempfile.TemporaryDirectory(prefix="debug-") as scratch:
        folder = Path(scratch)
        shutil.copy(args.module, folder)
        for name in ("sprites.png", "tile.bmp", "ship.bmp", "blip.wav"):
            shutil.copy(Path(args.assets) / name, folder)
        port = free_port()
        host = subprocess.Popen(["qemu-arm", "-g", str(port), "-L", args.sysroot, args.host], cwd=folder,
                                env={"PATH": "/usr/bin:/bin", "RUQ_HEADLESS": "1", "SDL_AUDIODRIVER": "dummy",
                                     "HOME": str(folder)},
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        commands = [
            "set sysroot " + args.sysroot,
            "set confirm off",
            # gdb retries the connection until qemu listens.
            "set tcp connect-timeout 120",
            "target remote 127.0.0.1:%d" % port,
            "break moduleRun",
            "continue",
            'eval "add-symbol-file %s -o %%u", (unsigned) module->image - 0x8000' % args.elf,
            # The SDK's blit, called from the game's drawFrame.
            "break ruqImageBlit",
            "continue",
            "bt 3",
            "info symbol $pc",
            "kill",
        ]
        try:
            debug = subprocess.run([gdb, "-q", "-batch", "-nx", args.host] + sum((["-ex", c] for c in commands), []),
                                   capture_output=True, text=True, timeout=300)
            output = debug.stdout + debug.stderr
        finally:
            host.kill()
            hosted = host.communicate()[0]
    print(output)
    print(hosted)
    problems = []
    # gdb writes "Thread N ... hit Breakpoint" only while the host has more
    # than one thread, which it need not have when its module starts.
    if not re.search(r"^(Thread .* hit )?Breakpoint 1, moduleRun \(", output, re.M):
        problems.append("gdb did not stop in the host's moduleRun")
    if "with all sections offset by 0x" not in output:
        problems.append("the module's symbols were not added at its load address")
    if not re.search(r"^(Thread .* hit )?Breakpoint 2, ruqImageBlit \(.*\) at \S*asset_blit\.c:\d+", output, re.M):
        problems.append("gdb did not stop in the SDK's ruqImageBlit with its source line")
    if not re.search(r"^#1 .*drawFrame \(.*\) at \S*sprites\.c:\d+", output, re.M) or \
            not re.search(r"^#2 .*main \(\) at \S*sprites\.c:\d+", output, re.M):
        problems.append("the backtrace does not lead back through the game's drawFrame to its main")
    if not re.search(r"ruqImageBlit(\s\+\s\d+)? in section \.text of \S*sprites\.elf", output):
        problems.append("the stopped address is not named in the module's ELF file")
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
