#!/usr/bin/env python3
"""Writes the seed inputs of module_fuzz into corpus/.

Each seed is one byte choosing the device (bits 0-1: ARM6, ARM4T, ARM4,
ARM7; bit 2: stack switching) followed by a decompressed module stream:
header, header extension, configuration text, section table, file image.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def section(kind, body):
    return struct.pack("<II", kind, 8 + len(body)) + body


def names(*symbols):
    body = struct.pack("<H", len(symbols))
    for symbol in symbols:
        body += symbol.encode() + b"\0"
    return section(0, body)


def relocations(*offsets):
    return section(1, struct.pack("<I", len(offsets)) + b"".join(struct.pack("<I", o) for o in offsets))


def imports(kind, *records):
    body = struct.pack("<I", len(records))
    for site, symbol in records:
        body += struct.pack("<HHH", site >> 16, site & 0xFFFF, symbol)
    return section(kind, body)


def module(version=0x041901, arch=5, sections=b"", image=b"", image_size=None, code_size=0,
           link_base=0x10000, config=b"", extension=True):
    ext = struct.pack("<II", 8, code_size) if extension else b""
    header = struct.pack(
        "<IIHBB" + "I" * 13,
        0x4D515552, version, 0, arch, 0, 0, len(sections), 0, len(image),
        image_size if image_size is not None else len(image), 0, 0xFFFFFFFF, 0,
        64 + len(ext), len(config), link_base, 0, 0)
    assert len(header) == 64
    return header + ext + config + sections + image


def words(*values):
    return b"".join(struct.pack("<I", v) for v in values)


def main():
    out = os.path.join(HERE, "corpus")
    os.makedirs(out, exist_ok=True)
    image = words(0xE92D4010, 0xEBFFFFFE, 0xE8BD8010, 0x00010040, 0) + bytes.fromhex("10b5fff7feff10bd")
    typical = (names("ruqFileOpen", "ruqFileClose", "ruqMissing") +
               imports(2, (0x04, 0)) + imports(3, (0x16, 1)) + imports(4, (0x10, 1)) +
               relocations(0x0C))
    seeds = {
        "typical": (0, module(sections=typical, image=image, image_size=0x40)),
        "armv4_switching": (1 | 4, module(sections=typical, image=image, image_size=0x40)),
        "code_size": (0, module(sections=typical + relocations(0x1C), image=image + words(0x10030),
                                image_size=0x80, code_size=0x10, config=b"[RUQ]\nX=1\n")),
        "unresolved": (2, module(sections=names("ruqMissing", "ruqMiss") + imports(2, (0, 0), (4, 1)),
                                 image=image)),
        "no_names": (3, module(sections=imports(4, (0, 7), (4, 9)), image=image)),
        "old_format": (0, module(version=0x1004, extension=False, sections=relocations(0, 4),
                                 image=words(0x8004, 0x8000))),
    }
    for name, (device, stream) in seeds.items():
        with open(os.path.join(out, name), "wb") as seed:
            seed.write(bytes([device]) + stream)


if __name__ == "__main__":
    main()
