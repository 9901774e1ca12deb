#!/usr/bin/env python3
"""Puts the fuzz target's control byte in front of every seed: 0x80 for the
sounds, a few pixel types and blits for the pictures."""
import sys
from pathlib import Path

folder = Path(sys.argv[1])
for index, path in enumerate(sorted(folder.iterdir())):
    if path.name == "cases.txt":
        continue
    control = 0x80 if path.suffix == ".wav" else (index * 37) % 0x80
    path.write_bytes(bytes([control]) + path.read_bytes())
