"""Checks that ruqdump --addr turns the module offset the run reported into
the function it names (ctest sets RUQDUMP, RUQ_ADDR_MODULE, RUQ_ADDR_FUNCTION
and RUQ_ADDR_PATTERN, whose group 1 is what --addr is given)."""

import os
import re
import subprocess


def check(result):
    pattern = os.environ["RUQ_ADDR_PATTERN"]
    match = re.search(pattern, result.stdout, re.MULTILINE)
    assert match, "no line of the output matches %r" % pattern
    module = result.folder / os.environ["RUQ_ADDR_MODULE"]
    dump = subprocess.run([os.environ["RUQDUMP"], "--addr", match.group(1), str(module)],
                          capture_output=True, text=True)
    print("ruqdump --addr %r: %s%s" % (match.group(1), dump.stdout, dump.stderr))
    assert dump.returncode == 0, "ruqdump --addr ended with %d" % dump.returncode
    expected = "is in %s+0x" % os.environ["RUQ_ADDR_FUNCTION"]
    assert expected in dump.stdout, "ruqdump --addr does not say %r" % expected
