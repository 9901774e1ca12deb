#!/usr/bin/env python3
"""ruqrun passes the host's exit status on: a module's own code, and the 126
of a module the host could not load.

    ruqrun_status.py RUQRUN HOST SYSROOT MODULE=STATUS...
"""

import subprocess
import sys


def main(ruqrun, host, sysroot, *cases):
    failures = 0
    for case in cases:
        module, _, expected = case.rpartition("=")
        run = subprocess.run([sys.executable, ruqrun, "--headless", "--host", host, "--sysroot", sysroot,
                              "--timeout", "120", module],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if run.returncode != int(expected):
            failures += 1
            print("%s: ruqrun ended with %d, expected %s\n%s%s" % (module, run.returncode, expected,
                                                                   run.stdout, run.stderr))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
