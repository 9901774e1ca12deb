#!/usr/bin/env python3
"""Seeds for the compression fuzz target: small inputs of every format made
by zlib, gzip's layout and liblzma, each behind the two control bytes.

    make_seeds.py OUTDIR
"""
import lzma
import os
import struct
import sys
import zlib

TEXT = (b"The module header is followed by the section table and the image; "
        b"relocations and imports come last. " * 12) + bytes(range(256))


def gzip_member(data, flags):
    header = bytearray(b"\x1f\x8b\x08") + bytes([flags]) + struct.pack("<I", 0) + b"\x00\x03"
    if flags & 0x04:
        header += struct.pack("<H", 4) + b"ab\x00\x00"
    if flags & 0x08:
        header += b"name.bin\0"
    if flags & 0x10:
        header += b"comment\0"
    if flags & 0x02:
        header += struct.pack("<H", zlib.crc32(bytes(header)) & 0xFFFF)
    deflater = zlib.compressobj(9, zlib.DEFLATED, -15)
    body = deflater.compress(data) + deflater.flush()
    return bytes(header) + body + struct.pack("<II", zlib.crc32(data), len(data))


def lzma_alone(data, patch):
    raw = lzma.compress(data, format=lzma.FORMAT_ALONE,
                        filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}])
    return raw[:5] + struct.pack("<Q", len(data)) + raw[13:] if patch else raw


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    seeds = {
        "stored": TEXT[:300],
        "zlib": zlib.compress(TEXT, 9),
        "gzip-plain": gzip_member(TEXT, 0x00),
        "gzip-every-field": gzip_member(TEXT, 0x1E),
        "lzma-sized": lzma_alone(TEXT, True),
        "lzma-unknown-size": lzma_alone(TEXT, False),
    }
    for name, body in seeds.items():
        for control in (0, 5, 10):  # stream, one call, one call into a buffer
            with open(os.path.join(out, "%s-%d" % (name, control)), "wb") as f:
                f.write(bytes([control, 7]) + body)


if __name__ == "__main__":
    main()
