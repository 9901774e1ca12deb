# The module's printf lines against those of the same table built as a Linux
# program with the system's C library (run under the same emulator).
import os
import shlex
import subprocess


def lines_of(text):
    return [line for line in text.splitlines() if line.startswith(("formats: ", "scans: "))]


def check(result):
    command = shlex.split(os.environ["LIBC_FORMATS_EMULATOR"]) + [os.environ["LIBC_FORMATS_NATIVE"]]
    native = subprocess.run(command, capture_output=True, text=True, timeout=60, check=True)
    expected = lines_of(native.stdout)
    got = lines_of(result.stdout)
    assert len(expected) > 40, "the native program wrote %d lines" % len(expected)
    for want, have in zip(expected, got):
        assert want == have, "printf or scanf differs from the system's C library:\n  system: %s\n  module: %s" % (want, have)
    assert len(got) == len(expected), "the module wrote %d lines, the system's library %d" % (len(got), len(expected))
