#!/usr/bin/env python3
"""ruqpack on a module linked from two files that call two functions nobody
defined: it fails, naming both functions at once, each use with the
function and the object file it is in.

    missing_test.py RUQPACK MODULE.elf MODULE.map
"""

import subprocess
import sys
import tempfile
from pathlib import Path


def main():
    ruqpack, elf, link_map = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "m.ruq"
        done = subprocess.run([ruqpack, "--map", link_map, elf, "-o", str(out)], capture_output=True, text=True)
        print(done.stdout + done.stderr)
        failures = []
        if done.returncode == 0 or out.exists():
            failures.append("ruqpack packed a module whose functions do not exist")
        expected = [
            "2 names the module uses are not exported by the host:",
            "'glDrawTheThing' is not a function of the host; used",
            "'loadLevel' is not a function of the host; used",
            "in function main (missing_main.c.o): R_ARM_CALL",
            "in function drawFrame (missing_render.c.o): R_ARM_CALL",
        ]
        for text in expected:
            if text not in done.stderr:
                failures.append("ruqpack does not say %r" % text)
        uses = [line for line in done.stderr.splitlines() if line.startswith("    in function ")]
        if len(uses) != 4:  # loadLevel twice, glDrawTheThing twice
            failures.append("ruqpack lists %d uses, not 4" % len(uses))
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
