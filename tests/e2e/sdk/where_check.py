"""Checks the lines that say where a module failed: the location line and
the chain of callers name the module's own functions in order (ctest sets
WHERE_MODULE, the module's file, and WHERE_CHAIN, the functions from the
faulting one outwards, a "*" after one that recurses), the crash log holds
the same lines, and ruqdump --addr maps the location line, the whole crash
log and the report's memory line (RUQDUMP)."""

import os
import re
import subprocess

PLACE = r"%s\+0x[0-9a-f]+ \(%s\+0x[0-9a-f]+\)"


def ruqdump(module, given):
    dump = subprocess.run([os.environ["RUQDUMP"], "--addr", given, str(module)], capture_output=True, text=True)
    print("ruqdump --addr %r:\n%s%s" % (given, dump.stdout, dump.stderr))
    return dump


def check(result):
    name = os.environ["WHERE_MODULE"]
    chain = os.environ["WHERE_CHAIN"].split()
    module = result.folder / name
    quoted = re.escape(name)

    lines = [PLACE % (quoted, re.escape(chain[0].rstrip("*")))]
    for function in chain[1:]:
        repeats = r", \d+ times" if function.endswith("*") else ""
        lines.append(r"  called from " + PLACE % (quoted, re.escape(function.rstrip("*"))) + repeats)
    expected = r"^In the module: " + r"\n".join(lines) + r"$"
    assert re.search(expected, result.stdout, re.MULTILINE), "the report does not say where:\n%s" % expected

    logs = sorted(result.folder.glob("crashlog-*.txt"))
    assert len(logs) == 1, "expected one crash log, found %s" % logs
    log = logs[0].read_text()
    assert re.search(expected, log, re.MULTILINE), "the crash log does not say where:\n%s" % log

    location = re.search(r"^In the module: .*$", result.stdout, re.MULTILINE).group(0)
    dump = ruqdump(module, location)
    assert dump.returncode == 0, "ruqdump --addr refused the location line"
    assert "is in %s+0x" % chain[0].rstrip("*") in dump.stdout

    # The whole log: every place of the chain, in its order.
    dump = ruqdump(module, str(logs[0]))
    assert dump.returncode == 0, "ruqdump --addr refused the crash log"
    named = re.findall(r" is in ([^+\n]+)\+0x", dump.stdout)
    assert named == [function.rstrip("*") for function in chain], "the log maps to %s" % named

    # The memory line alone names data, not code: explained, not refused.
    memory = re.search(r"^Memory exception \(11\) attempting to access.*$", log, re.MULTILINE).group(0)
    dump = ruqdump(module, memory)
    assert "names the address the code tried to reach" in dump.stdout, "ruqdump --addr does not explain the line"
    assert "neither" not in dump.stderr
