#!/usr/bin/env python3
"""The sprites demo played by ruqrun: every captured frame equals the same
frame composed by ImageMagick from the demo's files (tiles copied, ships over
their key colour, balls blended by their alpha, all cut at the edges), the
blip is in the recording from the first sample of its frame exactly as
Python's wave module reads the file, and the game's own frame timing line is
there and consistent.

usage: sprites_test.py --ruqrun PATH --host PATH --sysroot DIR --module PATH --assets DIR
"""
import argparse
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib
from pathlib import Path

CONVERT = "/usr/bin/convert"
WIDTH, HEIGHT, BALL, TILE = 320, 480, 24, 32
FRAMES, BLIP_FRAME = 8, 3


def read_png(path):
    """The RGB bytes of a frame the runner wrote (8-bit RGB, filter 0)."""
    data = Path(path).read_bytes()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat += data[at + 8:at + 8 + length]
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = 1 + WIDTH * 3
    return b"".join(raw[y * stride + 1:(y + 1) * stride] for y in range(HEIGHT))


def reference(assets, frame):
    """The frame as sprites.c draws it, composed by ImageMagick."""
    steps = ["-size", "%dx%d" % (WIDTH, HEIGHT), "tile:" + str(assets / "tile.bmp")]

    def ship(x, y):
        steps.extend(["(", str(assets / "ship.bmp"), "-transparent", "#FF00FF", ")", "-geometry", "%+d%+d" % (x, y),
                      "-composite"])

    def ball(index, x, y):
        steps.extend(["(", str(assets / "sprites.png"), "-crop", "%dx%d%+d+0" % (BALL, BALL, BALL * index),
                      "+repage", ")", "-geometry", "%+d%+d" % (x, y), "-composite"])

    ship(40 + 8 * frame, 300)
    ship(-15, -7)
    ship(WIDTH - 25, HEIGHT - 9)
    for i in range(4):
        ball(i, 20 + 60 * i + 3 * frame, 100 + 10 * i)
        ball(i, 30 + 70 * i, 296 + 4 * i)
    ball(1, -10, HEIGHT - 12)
    ball(1, WIDTH - 7, 200)
    return subprocess.run([CONVERT] + steps + ["-alpha", "off", "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout


def main():
    parser = argparse.ArgumentParser()
    for name in ("ruqrun", "host", "sysroot", "module", "assets"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    assets = Path(args.assets)
    problems = []
    with tempfile.TemporaryDirectory(prefix="sprites-") as scratch:
        scratch = Path(scratch)
        data = scratch / "data"
        data.mkdir()
        shutil.copy(args.module, data)
        for name in ("sprites.png", "tile.bmp", "ship.bmp", "blip.wav"):
            shutil.copy(assets / name, data)
        run = subprocess.run([sys.executable, args.ruqrun, "--headless", "--host", args.host, "--sysroot", args.sysroot,
                              "--frames", str(scratch / "frames"), "--audio", str(scratch / "sound.wav"),
                              "--timeout", "240", str(data)], capture_output=True, text=True)
        print(run.stdout + run.stderr)
        if run.returncode != 0:
            print("FAILED: ruqrun ended with %d" % run.returncode)
            return 1
        for frame in range(FRAMES):
            got = read_png(scratch / "frames" / ("frame-%06d.png" % frame))
            want = reference(assets, frame)
            if got != want:
                first = next(i for i in range(len(want)) if got[i] != want[i])
                pixel = first // 3
                problems.append("frame %d: pixel %d, %d is %s, ImageMagick composes %s" % (
                    frame, pixel % WIDTH, pixel // WIDTH, tuple(got[pixel * 3:pixel * 3 + 3]),
                    tuple(want[pixel * 3:pixel * 3 + 3])))
        with wave.open(str(assets / "blip.wav")) as blip:
            blip_samples = blip.readframes(blip.getnframes())
        with wave.open(str(scratch / "sound.wav")) as sound:
            rate, channels = sound.getframerate(), sound.getnchannels()
            recorded = sound.readframes(sound.getnframes())
        if rate != 44100:
            problems.append("the output runs at %d Hz; the blip is made for 44100 Hz" % rate)
        else:
            mono = recorded[0::2 * channels], recorded[1::2 * channels]
            mono = bytes(b for pair in zip(*mono) for b in pair)
            start = BLIP_FRAME * rate // 60 * 2
            if any(mono[:start]):
                problems.append("sound before the blip's frame")
            if mono[start:start + len(blip_samples)] != blip_samples:
                problems.append("the recording from sample %d is not the blip as the file holds it" % (start // 2))
        stats = re.search(r"^sprites: (\d+) frames, min (\d+) ms, median (\d+) ms, 99th percentile (\d+) ms, "
                          r"max (\d+) ms, (\d+)\.(\d+) fps, (\d+) over (\d+) ms, (\d+)\.(\d) % yielding$", run.stdout, re.M)
        if not stats:
            problems.append("the game printed no frame timing line")
        else:
            count, low, median, p99, high, fps, _, over, budget, yielding, _ = (int(v) for v in stats.groups())
            if count != FRAMES - 1 or not low <= median <= p99 <= high or over > count or budget != 16 or \
                    yielding > 100:
                problems.append("the game's frame timing is inconsistent: %s" % stats.group(0))
            if high > 0 and fps * 1000 < 1000000 // high - 1000:
                problems.append("%d fps is below what the longest frame allows: %s" % (fps, stats.group(0)))
    for problem in problems:
        print("FAILED: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
