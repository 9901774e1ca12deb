#!/usr/bin/env python3
"""Two secure-storage writers and a reader, three hosts at once in one data
folder: every put succeeds, the reader never sees a damaged or failed block,
and afterwards the store holds one writer's last block and no pending file.

    concurrent_writers.py --host zolvane --emulator-arg=qemu-arm ... --module storage_concurrent.ruq
"""

import argparse
import shutil
import struct
import sys
import tempfile
import threading
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

BLOCK = 3000
PUTS = 300


def block(writer, number):
    head = bytes([writer, number & 0xFF, number >> 8, 0])
    return head + bytes((writer * 31 + number * 7 + at * 13) & 0xFF for at in range(4, BLOCK))


def stored(data):
    return struct.pack("<I", zlib.adler32(data)) + data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--timeout", type=float, default=240)
    args = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="ruqe2e-storage-"))
    try:
        ruqe2e.prepare_folder(folder, [args.module])
        for token in ("role-writer-a", "role-writer-b", "role-reader"):
            (folder / token).write_bytes(b"")
        # A block is there before anyone starts, so a read never finds none.
        (folder / "appdata.qot").write_bytes(stored(block(ord("i"), 0)))
        results = [None] * 3

        def run(index):
            results[index] = ruqe2e.run_host(args.host, folder, args.emulator_arg, args.timeout)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(3)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

        failures = []
        for index, result in enumerate(results):
            print("---- host %d: exit status %s after %.2f s" % (index, result.status, result.seconds))
            print(result.stdout, end="")
            if result.timed_out or result.status != 0:
                failures.append("host %d ended with status %s%s" % (
                    index, result.status, " (timed out)" if result.timed_out else ""))
        outputs = "".join(result.stdout for result in results)
        for line in ("concurrent: writer a done", "concurrent: writer b done", "concurrent: reader done"):
            if line not in outputs:
                failures.append("no host printed %r" % line)
        final = (folder / "appdata.qot").read_bytes()
        if final not in (stored(block(ord("a"), PUTS)), stored(block(ord("b"), PUTS))):
            failures.append("appdata.qot holds neither writer's last block (%d bytes)" % len(final))
        pending = sorted(p.name for p in folder.glob("appdata.qot.*"))
        if pending:
            failures.append("pending files left: %s" % ", ".join(pending))
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "")
        return 1 if failures else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
