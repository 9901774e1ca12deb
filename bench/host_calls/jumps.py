"""Counts the emulator's jumps per call of each kind the host-call benchmark
times, from a run of its small build under `qemu-arm -d exec`.

qemu chains a direct branch to the next block only within a 4 KiB page;
every other jump (a branch to another page, a branch through a register, a
return) ends in a lookup of the next block, and under the emulator these
lookups, not the instructions, make up nearly all of a call's time. With
`-d exec` qemu logs each block it enters through a lookup (chained blocks go
unlogged), so a loop of N calls shows as a run of N repeats of the same few
block addresses: its period is the number of jumps one call makes.

The expected counts are the floor the import entry's form allows. With
stack switching: the call into the entry (another page), the entry's load
of the program counter, the thunk's call of the host function, that
function's return and the thunk's return. Without it the entry jumps
straight to the host function, which returns to the caller: three, as for
the bare entry. A thunk that makes one more (it crossed a page, or calls a
helper) fails here long before its cost shows through the timing noise.
"""

import re

# The kinds in the order the module runs them, with the jumps each call
# makes with and without stack switching.
KINDS = [
    ("local function", 1, 1),
    ("through a pointer", 2, 2),
    ("bare import entry", 3, 3),
    ("full call", 5, 3),
    ("short call", 5, 3),
    ("short light call", 5, 3),
]
CALLS = 1009  # the small build's calls per kind; no other loop repeats so exactly
LOG = "qemu-exec.log"

# "Trace <cpu>: <host code> [<flags>/<guest address>/...": each thread of the
# program is a cpu of its own, the main thread (the application's) cpu 0.
TRACE = re.compile(r"^Trace 0: 0x[0-9a-f]+ \[[0-9a-f]+/([0-9a-f]+)/")


def block_addresses(path):
    """The addresses of the blocks the main thread entered through lookups."""
    addresses = []
    with open(path, errors="replace") as log:
        for line in log:
            match = TRACE.match(line)
            if match:
                addresses.append(match.group(1))
    return addresses


def loops(addresses, calls, longest_period=12):
    """Runs of a repeating sequence of `calls` - 10 to `calls` repeats (the
    first calls translate the blocks and take other paths), in the order they
    ran, as (period, repeats, start)."""
    found = []
    for period in range(1, longest_period + 1):
        start = None
        same = [x == y for x, y in zip(addresses, addresses[period:])] + [False]
        for k, equal in enumerate(same):
            if equal and start is None:
                start = k
            elif not equal and start is not None:
                repeats = (k - start) // period + 1
                if calls - 10 <= repeats <= calls:
                    found.append((start, period, repeats))
                start = None
    return [(period, repeats, start) for start, period, repeats in sorted(found)]


def switching(folder):
    config = folder / "app.yve"
    return not (config.exists() and re.search(r"^\s*StackSwitch\s*=\s*0\s*$", config.read_text(), re.M))


def check(result):
    found = loops(block_addresses(result.folder / LOG), CALLS)
    assert len(found) == len(KINDS), "found %d loops of about %d calls in the log, expected %d: %s" % (
        len(found), CALLS, len(KINDS), found)
    switched = switching(result.folder)
    print("emulator jumps per call (lookups of the next block), stacks %sswitched:" % ("" if switched else "not "))
    wrong = []
    for (name, with_switch, without), (period, repeats, _) in zip(KINDS, found):
        expected = with_switch if switched else without
        print("  %-18s %d%s" % (name, period, "" if period == expected else "  (expected %d)" % expected))
        if period != expected:
            wrong.append(name)
    assert not wrong, "jumps per call changed for: " + ", ".join(wrong)
