#!/usr/bin/env python3
"""Edits a stored .ruq module for the loader's tests: header fields that the
SDK never writes, and the symbol names.

    ruqedit.py IN OUT [--version-word W] [--link-base B] [--drop-names]
                      [--first-use shortest|longest] [--set32 OFF=VALUE]...
                      [--compress zlib0|gzip0|gzip|lzma] [--flip OFF]...

--version-word   the header's version word (0x1006 is old-format 1.6)
--link-base      the header's link base, leaving the image as it was linked
--drop-names     remove the symbol names, so no import can be matched
--first-use      give the records of each import section their names in
                 this order of length, the sites staying where they are (for
                 modules that never run: the sites then call other functions)
--set32          set the 32-bit word at OFF of the module (header and header
                 extension) to VALUE: a number, or [W]+N, the word at W (as
                 read) plus N; for damaged headers
--compress       write the module compressed: zlib0 and gzip0 in stored
                 deflate blocks (a damaged byte then still inflates), gzip
                 at level 9, lzma as the LZMA-alone format with its size
--flip           flip bit 2 of the byte at OFF of the written file (negative:
                 from its end), after compression
A compressed IN (zlib, gzip or LZMA-alone) is decompressed first.
"""
import argparse
import gzip
import lzma
import struct
import sys
import zlib


def u32(data, offset):
    return struct.unpack_from("<I", data, offset)[0]


def has_extension(version):
    if version & 0x00FF0000 == 0:
        return False
    major, minor = (version >> 16) & 0xFF, (version >> 8) & 0xFF
    return (major, minor) >= (4, 10)


def read_sections(table):
    sections, position = [], 0
    while position < len(table):
        kind, length = struct.unpack_from("<II", table, position)
        if length < 8 or position + length > len(table):
            sys.exit("ruqedit: damaged section table")
        sections.append([kind, bytearray(table[position + 8:position + length])])
        position += length
    return sections


def order_first_use(sections, order):
    names_section = next((s for s in sections if s[0] == 0), None)
    if names_section is None:
        sys.exit("ruqedit: the module has no symbol names")
    body = names_section[1]
    count = struct.unpack_from("<H", body, 0)[0]
    names = bytes(body[2:]).split(b"\0")[:count]
    for kind, body in sections:
        if kind not in (2, 3, 4):
            continue
        places = [4 + 6 * record + 4 for record in range(u32(body, 0))]
        symbols = [struct.unpack_from("<H", body, at)[0] for at in places]
        symbols.sort(key=lambda i: len(names[i]), reverse=(order == "longest"))
        for at, symbol in zip(places, symbols):
            struct.pack_into("<H", body, at, symbol)


def decompressed(data):
    if data[:4] == b"RUQM":
        return data
    if data[:2] == b"\x1f\x8b":
        return gzip.decompress(data)
    try:
        return zlib.decompress(data)
    except zlib.error:
        return lzma.decompress(data, format=lzma.FORMAT_ALONE)


def compressed(data, form):
    if form in ("zlib0", "gzip0"):
        deflater = zlib.compressobj(0, zlib.DEFLATED, 15 if form == "zlib0" else 31)
        return deflater.compress(data) + deflater.flush()
    if form == "gzip":
        return gzip.compress(data, 9)
    # liblzma writes the size as unknown; the host's detection wants it known.
    packed = lzma.compress(data, format=lzma.FORMAT_ALONE)
    return packed[:5] + struct.pack("<Q", len(data)) + packed[13:]


def word_value(text, data):
    if text.startswith("["):
        at, _, rest = text[1:].partition("]")
        return (u32(data, int(at, 0)) + (int(rest, 0) if rest else 0)) & 0xFFFFFFFF
    return int(text, 0) & 0xFFFFFFFF


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--version-word", type=lambda v: int(v, 0))
    parser.add_argument("--link-base", type=lambda v: int(v, 0))
    parser.add_argument("--drop-names", action="store_true")
    parser.add_argument("--first-use", choices=["shortest", "longest"])
    parser.add_argument("--set32", action="append", default=[])
    parser.add_argument("--compress", choices=["zlib0", "gzip0", "gzip", "lzma"])
    parser.add_argument("--flip", action="append", default=[], type=lambda v: int(v, 0))
    args = parser.parse_args()

    data = bytearray(decompressed(open(args.input, "rb").read()))
    if data[:4] != b"RUQM":
        sys.exit("ruqedit: %s is not a stored module" % args.input)
    version = u32(data, 0x04)
    after_header = 64 + (8 if has_extension(version) else 0)
    table_size, config_offset, config_size = u32(data, 0x10), u32(data, 0x2C), u32(data, 0x30)
    table_start = max(after_header, config_offset) + config_size
    sections = read_sections(data[table_start:table_start + table_size])

    if args.first_use:
        order_first_use(sections, args.first_use)
    if args.drop_names:
        sections = [s for s in sections if s[0] != 0]
    table = b"".join(struct.pack("<II", kind, 8 + len(body)) + bytes(body) for kind, body in sections)

    if args.version_word is not None:
        if has_extension(args.version_word) != has_extension(version):
            sys.exit("ruqedit: the new version would change whether the header extension is read")
        struct.pack_into("<I", data, 0x04, args.version_word)
    if args.link_base is not None:
        struct.pack_into("<I", data, 0x34, args.link_base)
    struct.pack_into("<I", data, 0x10, len(table))
    edited = data[:table_start] + table + data[table_start + table_size:]
    original = bytes(edited)
    for edit in args.set32:
        offset, _, value = edit.partition("=")
        struct.pack_into("<I", edited, int(offset, 0), word_value(value, original))
    if args.compress:
        edited = bytearray(compressed(bytes(edited), args.compress))
    for offset in args.flip:
        edited[offset] ^= 0x04
    open(args.output, "wb").write(edited)


if __name__ == "__main__":
    main()
