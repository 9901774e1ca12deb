#!/usr/bin/env python3
"""Stops the host in the middle of a module's file work and looks at the disk.

    stops.py --scenario flush-order|kill-saves|journal --host zolvane \\
             --emulator-arg=qemu-arm ... --module m.ruq [--seed N]

flush-order: 12 bytes flushed to one file, then 4096 to another; while the
             module waits both files are whole on the disk, and still are
             after a kill -9.
kill-saves:  a module saving 50 times through the SDK's atomic save is
             killed after a random line of its output, again and again, until
             all 50 are made; after every kill the save on the disk is the
             last one made or the one being made, whole. The seed is printed
             (--seed repeats a run).
journal:     a module keeping a journaled store is stopped before every step
             of its write sequence (it waits there to be killed), and by a
             file-size limit in the middle of every write of its journal; the
             next run always finds one whole version, the new one exactly
             when the commit record was on the disk.

The host is killed only after the module has printed the line the test
waits for; time limits only stop a broken run.
"""

import argparse
import os
import queue
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

GUARD_SECONDS = 120
# No sound is wanted; the disk driver's file would count against a size limit.
QUIET_AUDIO = ["SDL_AUDIODRIVER=dummy"]


class Run:
    """One host run whose output lines are read as they come."""

    def __init__(self, args, folder):
        command = list(args.emulator_arg) + [str(Path(args.host).resolve())]
        self.process = subprocess.Popen(
            command, cwd=folder, env=ruqe2e.host_environment(folder, "headless", QUIET_AUDIO),
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            start_new_session=True, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        self.lines = []
        self.ended = False  # the end of the output was read
        self.queue = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.queue.put(None)

    def next_line(self):
        """The next line, or None once the host has ended."""
        if self.ended:
            return None
        try:
            line = self.queue.get(timeout=GUARD_SECONDS)
        except queue.Empty:
            os.killpg(self.process.pid, signal.SIGKILL)
            raise AssertionError("no output for %d s; so far:\n%s" % (GUARD_SECONDS, "\n".join(self.lines)))
        if line is None:
            self.ended = True
        else:
            self.lines.append(line)
        return line

    def wait_for(self, text):
        while True:
            line = self.next_line()
            if line is None:
                raise AssertionError("the host ended before printing %r:\n%s" % (text, "\n".join(self.lines)))
            if text in line:
                return

    def kill(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return self.finish()

    def finish(self):
        """Waits for the end; every line the host printed is read."""
        while self.next_line() is not None:
            pass
        return self.process.wait(timeout=GUARD_SECONDS)


def write_config(folder, text):
    (Path(folder) / "app.yve").write_text(text)


def run_to_end(args, folder):
    run = Run(args, folder)
    status = run.finish()
    return status, run.lines


# ---- flush-order

def flush_order(args, work):
    folder = ruqe2e.prepare_folder(work / "flush", modules=[args.module])
    page = bytes(ord("A") + i % 23 for i in range(4096))
    expected = {"header.dat": b"HEADER-12345", "page.dat": page}

    def check(when):
        for name, data in expected.items():
            path = folder / name
            assert path.exists(), "%s: %s is not on the disk" % (when, name)
            found = path.read_bytes()
            assert found == data, "%s: %s holds %d bytes, %d expected" % (when, name, len(found), len(data))

    run = Run(args, folder)
    run.wait_for("flush-order: flushed, waiting for go")
    check("while the module waits")
    status = run.kill()
    assert status == -signal.SIGKILL, "the host ended by itself (status %s)" % status
    check("after the kill")


# ---- kill-saves

SAVES = 50


def expected_save(number):
    size = 10 + (number * 1237) % 6000
    data = bytes((number * 7 + i * 13 + (i >> 8)) & 0xFF for i in range(size))
    checksum = 2166136261
    for byte in data:
        checksum = ((checksum ^ byte) * 16777619) & 0xFFFFFFFF
    return b"save %d %d %08x\n" % (number, size, checksum) + data


def saved_number(path):
    """The number of the whole save in `path`, or an AssertionError."""
    data = path.read_bytes()
    head = data.split(b"\n", 1)[0].split()
    assert len(head) == 4 and head[0] == b"save", "the save starts %r" % data[:40]
    number = int(head[1])
    assert 1 <= number <= SAVES and data == expected_save(number), \
        "save %d is not whole (%d bytes, %d expected)" % (number, len(data), len(expected_save(number)))
    return number


def kill_saves(args, work):
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 32)
    print("kill-saves: seed %d (--seed %d repeats this run)" % (seed, seed))
    rng = random.Random(seed)
    folder = ruqe2e.prepare_folder(work / "saves", modules=[args.module])
    save = folder / "game.sav"
    last_saved = 0
    kills = 0
    for _ in range(20 * SAVES):
        run = Run(args, folder)
        after = rng.randint(1, 9)  # the kill comes after this many lines of the module
        seen = 0
        while seen < after:
            line = run.next_line()
            if line is None:
                break
            if "kill-saves:" in line:
                seen += 1
        status = run.kill()
        lines = [line for line in run.lines if line.startswith("kill-saves:")]
        assert not any("BROKEN" in line or "could not" in line for line in lines), "\n".join(run.lines)
        loaded = [int(line.split()[-1]) for line in lines if line.startswith("kill-saves: loaded save")]
        assert loaded == ([last_saved] if last_saved else []), \
            "the module found save %s, the disk held %d" % (loaded, last_saved)
        made = [int(line.split()[-1]) for line in lines if line.startswith("kill-saves: saved ")]
        begun = [int(line.split()[-1]) for line in lines if line.startswith("kill-saves: saving ")]
        allowed = {made[-1] if made else last_saved}
        if begun and (not made or begun[-1] > made[-1]):
            allowed.add(begun[-1])
        if save.exists():
            number = saved_number(save)
            assert number in allowed, "the disk holds save %d, expected one of %s" % (number, sorted(allowed))
            last_saved = number
        else:
            assert 0 in allowed, "no save on the disk after save %d" % min(allowed)
        if any("all %d saved" % SAVES in line for line in lines):
            # The kill may come before the module's own end.
            assert status in (0, -signal.SIGKILL), "the module ended with %s" % status
            assert last_saved == SAVES, "the last save on the disk is %d" % last_saved
            print("kill-saves: %d kills, every save whole" % kills)
            return
        assert status == -signal.SIGKILL, "the host ended with %s:\n%s" % (status, "\n".join(run.lines))
        kills += 1
    raise AssertionError("50 saves were not made in %d runs" % (20 * SAVES))


# ---- journal

SLOTS, SLOT_SIZE = 4, 1024
JOURNAL_SIZE = 12 + SLOTS * SLOT_SIZE + 8
# Steps of a change: the three journal writes, its sync, the four slots,
# the store's sync, the journal's removal. The commit is step 3.
STEPS = 10
COMMIT_STEP = 3


def store_version(path):
    """The one version the store holds whole, or an AssertionError."""
    data = path.read_bytes()
    assert len(data) == SLOTS * SLOT_SIZE, "the store has %d bytes" % len(data)
    versions = set()
    for slot in range(SLOTS):
        at = data[slot * SLOT_SIZE:(slot + 1) * SLOT_SIZE]
        version = int.from_bytes(at[:4], "little")
        pattern = bytes((version * 31 + slot * 7 + i) & 0xFF for i in range(8, SLOT_SIZE - 4))
        assert int.from_bytes(at[4:8], "little") == slot and at[8:SLOT_SIZE - 4] == pattern, \
            "slot %d is not whole" % slot
        versions.add(version)
    assert len(versions) == 1, "the slots hold versions %s" % sorted(versions)
    return versions.pop()


def journal(args, work):
    base = ruqe2e.prepare_folder(work / "base", modules=[args.module])
    write_config(base, "[journal]\nWrite = 0\n")
    status, lines = run_to_end(args, base)
    assert status == 0 and "store: version 0" in lines, "\n".join(lines)

    def case(name, stop_at=None, wait_for_go=False):
        folder = work / name
        shutil.copytree(base, folder)
        config = "[journal]\nWrite = 1\n" + ("StopAt = %d\n" % stop_at if stop_at else "")
        config += "WaitForGo = 1\n" if wait_for_go else ""
        write_config(folder, config)
        return folder

    def recovered(folder, expected, what):
        write_config(folder, "[journal]\nWrite = 0\n")
        status, lines = run_to_end(args, folder)
        text = "\n".join(lines)
        assert status == 0 and ("store: version %d" % expected) in lines, \
            "%s: the next run did not find version %d:\n%s" % (what, expected, text)
        assert not (folder / "store.jnl").exists(), "%s: the journal stayed" % what
        assert store_version(folder / "store.dat") == expected, what

    for step in range(1, STEPS + 1):
        what = "stopped before step %d" % step
        folder = case("step%d" % step, stop_at=step)
        run = Run(args, folder)
        run.wait_for("journal: stopped before step %d " % step)
        run.kill()
        recovered(folder, 0 if step <= COMMIT_STEP else 1, what)

    # A file-size limit stops the host inside a journal write (the system
    # takes the bytes up to the limit, then ends the process): inside the
    # header, the data and the commit record, and at their edges. The limit
    # is set once the host has started (qemu-arm writes a file of its own
    # while it starts) and the module waits for it.
    for limit in (0, 5, 12, 13, 2000, 12 + 4096, JOURNAL_SIZE - 3, JOURNAL_SIZE - 1, JOURNAL_SIZE):
        what = "file-size limit %d" % limit
        folder = case("limit%d" % limit, wait_for_go=True)
        run = Run(args, folder)
        run.wait_for("journal: waiting for go")
        resource.prlimit(run.process.pid, resource.RLIMIT_FSIZE, (limit, limit))
        (folder / "go").touch()
        status = run.finish()
        lines = run.lines
        if limit < JOURNAL_SIZE:
            assert status < 0, "%s: the host was not stopped (%s):\n%s" % (what, status, "\n".join(lines))
            journal_file = folder / "store.jnl"
            assert journal_file.exists(), "%s: no journal (%s):\n%s" % (what, status, "\n".join(lines))
            size = journal_file.stat().st_size
            assert size == limit, "%s: the journal has %d bytes" % (what, size)
        else:
            assert status == 0 and "store: committed version 1" in lines, "%s:\n%s" % (what, "\n".join(lines))
        recovered(folder, 0 if limit < JOURNAL_SIZE else 1, what)
    print("journal: %d stops between steps and 9 inside writes, one whole version each time" % STEPS)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", required=True, choices=["flush-order", "kill-saves", "journal"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    work = Path(tempfile.mkdtemp(prefix="zv-stops-"))
    try:
        {"flush-order": flush_order, "kill-saves": kill_saves, "journal": journal}[args.scenario](args, work)
    except AssertionError as error:
        print("FAILED: %s" % error)
        print("(work folder %s)" % work if args.keep else "")
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
