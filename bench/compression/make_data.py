#!/usr/bin/env python3
"""Benchmark data for the decompression streams.

    make_data.py OUTDIR SIZE_MB

corpus.bin   SIZE_MB of text, executables of this machine, tables and noise,
             interleaved in 256 KB blocks
corpus.gz    gzip -6 of it (the gzip tool)
corpus.zz    zlib level 6 of it
corpus.lzma  xz --format=lzma -6 of it, the real size patched into the header

Nothing is made again when corpus.bin already has the size asked for.
"""
import glob
import os
import random
import struct
import subprocess
import sys
import zlib

BLOCK = 256 * 1024


def text_block(rng, lines):
    out = bytearray()
    while len(out) < BLOCK:
        out += rng.choice(lines)
    return bytes(out[:BLOCK])


def line_pool(rng):
    words = ("the of and to in is that for it as was with be by on not this are or from at which "
             "but have an they you were there one all we their can has been if more when will "
             "would who so no stream module header inflate window buffer device surface callback "
             "configuration heap fibre socket timer texture sprite level player score").split()
    pool = []
    for _ in range(4000):
        n = rng.randint(4, 16)
        chosen = [words[min(int(rng.paretovariate(1.1)) - 1, len(words) - 1)] for _ in range(n)]
        pool.append((" ".join(chosen).capitalize() + ".\n").encode())
    return pool


def executables():
    paths = sorted(glob.glob("/usr/bin/*") + glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"))
    for path in paths:
        if os.path.isfile(path) and not os.path.islink(path):
            try:
                with open(path, "rb") as f:
                    head = f.read(4)
                    if head == b"\x7fELF":
                        f.seek(0)
                        yield f.read()
            except OSError:
                pass


def table_block(rng):
    out = bytearray()
    value = rng.randint(0, 1000)
    i = 0
    while len(out) < BLOCK:
        value += rng.randint(-4, 6)
        out += struct.pack("<IiHh", i, value, rng.randint(0, 255), rng.randint(-100, 100))
        i += 1
    return bytes(out[:BLOCK])


def make_corpus(size):
    rng = random.Random(20240601)
    lines = line_pool(rng)
    binaries = executables()
    pending = b""
    blocks = []
    total = 0
    while total < size:
        kind = rng.random()
        if kind < 0.45:
            block = text_block(rng, lines)
        elif kind < 0.85:
            while len(pending) < BLOCK:
                nxt = next(binaries, None)
                if nxt is None:
                    binaries = executables()
                    nxt = next(binaries, b"") or bytes(BLOCK)
                pending += nxt
            block, pending = pending[:BLOCK], pending[BLOCK:]
        elif kind < 0.95:
            block = table_block(rng)
        else:
            block = rng.randbytes(BLOCK)
        blocks.append(block)
        total += len(block)
    return b"".join(blocks)[:size]


def main():
    out, size_mb = sys.argv[1], float(sys.argv[2])
    size = int(size_mb * 1024 * 1024)
    os.makedirs(out, exist_ok=True)
    corpus_path = os.path.join(out, "corpus.bin")
    if os.path.exists(corpus_path) and os.path.getsize(corpus_path) == size and \
            os.path.exists(os.path.join(out, "corpus.lzma")):
        return
    data = make_corpus(size)
    with open(corpus_path, "wb") as f:
        f.write(data)
    with open(os.path.join(out, "corpus.gz"), "wb") as f:
        subprocess.run(["gzip", "-6", "-c", corpus_path], stdout=f, check=True)
    with open(os.path.join(out, "corpus.zz"), "wb") as f:
        f.write(zlib.compress(data, 6))
    raw = subprocess.run(["xz", "--format=lzma", "-6", "-T1", "-c", corpus_path],
                         stdout=subprocess.PIPE, check=True).stdout
    assert raw[5:13] == b"\xff" * 8
    with open(os.path.join(out, "corpus.lzma"), "wb") as f:
        f.write(raw[:5] + struct.pack("<Q", len(data)) + raw[13:])


if __name__ == "__main__":
    main()
