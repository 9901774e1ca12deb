#!/usr/bin/env python3
"""Makes the compression tests' data with the real tools.

    make_compression_data.py OUTDIR [LZMA_ALONE]

original.bin     text, tables, executable code, noise and zeros (about 130 KB)
named.gz         gzip -9 with the file name in the header (FNAME)
flags.gz         our own gzip writer: FEXTRA, FNAME, FCOMMENT and FHCRC, deflate by zlib
empty.gz         gzip of nothing
level1.zz, level9.zz, level0.zz   zlib streams (level 0: stored deflate blocks)
patched.lzma     xz --format=lzma with the real size patched into the header
unknown.lzma     xz --format=lzma as it comes (size unknown, all 0xFF)
sdk.lzma         the LZMA SDK's own encoder (real size, no end mark), when
                 LZMA_ALONE names it
"""
import os
import random
import struct
import subprocess
import sys
import zlib

WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at "
         "which but have an they you were her she there one all we their can has been if more "
         "when will would who so no stream module header inflate window buffer device surface "
         "callback configuration heap fibre socket timer").split()


def original_bytes():
    rng = random.Random(0x5A17)
    parts = []
    # Text, with a Zipf-like choice of words, in lines.
    lines = []
    for _ in range(1500):
        n = rng.randint(3, 14)
        words = [WORDS[min(int(rng.paretovariate(1.2)) - 1, len(WORDS) - 1)] for _ in range(n)]
        lines.append(" ".join(words).capitalize() + ".")
    parts.append(("\n".join(lines) + "\n").encode())
    # A table of little-endian records with slowly changing fields.
    value = 1000
    table = bytearray()
    for i in range(3000):
        value += rng.randint(-3, 5)
        table += struct.pack("<IHhf", i, value & 0xFFFF, rng.randint(-50, 50), i * 0.25)
    parts.append(bytes(table))
    # Real machine code: the start of the Python interpreter running this.
    with open(sys.executable, "rb") as f:
        parts.append(f.read(32768))
    # Noise that does not compress, and a run that compresses very well.
    parts.append(bytes(rng.getrandbits(8) for _ in range(10000)))
    parts.append(bytes(16000))
    return b"".join(parts)


def run(args, data):
    return subprocess.run(args, input=data, stdout=subprocess.PIPE, check=True).stdout


def patch_lzma_size(data, size):
    assert data[5:13] == b"\xff" * 8, "expected an unknown size in the header"
    return data[:5] + struct.pack("<Q", size) + data[13:]


def gzip_with_every_field(data):
    flags = 0x02 | 0x04 | 0x08 | 0x10  # FHCRC, FEXTRA, FNAME, FCOMMENT
    header = bytearray(b"\x1f\x8b\x08")
    header.append(flags)
    header += struct.pack("<I", 1700000000)  # modification time
    header += bytes([2, 3])                  # extra flags (best compression), OS Unix
    extra = b"RQ" + struct.pack("<H", 6) + b"zolvan"
    header += struct.pack("<H", len(extra)) + extra
    header += b"level data.bin\0"
    header += b"written with every optional header field\0"
    header += struct.pack("<H", zlib.crc32(bytes(header)) & 0xFFFF)
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = deflater.compress(data) + deflater.flush()
    trailer = struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)
    return bytes(header) + body + trailer


def main():
    out = sys.argv[1]
    lzma_alone = sys.argv[2] if len(sys.argv) > 2 else ""
    os.makedirs(out, exist_ok=True)
    data = original_bytes()

    def write(name, content):
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)

    write("original.bin", data)
    path = os.path.join(out, "original.bin")
    write("named.gz", subprocess.run(["gzip", "-9", "-c", path], stdout=subprocess.PIPE,
                                     check=True).stdout)
    write("flags.gz", gzip_with_every_field(data))
    write("empty.gz", run(["gzip", "-c"], b""))
    for level in (0, 1, 9):
        write("level%d.zz" % level, zlib.compress(data, level))
    raw_lzma = run(["xz", "--format=lzma", "-6", "-c"], data)
    write("unknown.lzma", raw_lzma)
    write("patched.lzma", patch_lzma_size(raw_lzma, len(data)))
    sdk = os.path.join(out, "sdk.lzma")
    if lzma_alone:
        subprocess.run([lzma_alone, "e", path, sdk], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
    elif os.path.exists(sdk):
        os.remove(sdk)


if __name__ == "__main__":
    main()
