#!/usr/bin/env python3
"""Damaged and misnamed music files for the audio end-to-end tests.

make_damaged_music.py OUT_FOLDER OGG_FILE MP3_FILE

Every WAV is written here from its fields, so each damage is exactly the one
its name says. The tone is the one the check script expects: 4000 samples of
16-bit mono at 44100 Hz, the output's own rate, so it comes out value for value.
"""
import struct
import sys
from pathlib import Path

RATE = 44100
COUNT = 4000


def tone_value(i):
    return (i * 53) % 16000 - 8000 + (200 if i % 2 else -200)


def samples(count=COUNT):
    return struct.pack("<%dh" % count, *(tone_value(i) for i in range(count)))


def wav(channels=1, rate=RATE, bits=16, block=None, data=None, data_size=None, fmt_size=16, extra=b"",
        encoding=1):
    data = samples() if data is None else data
    if block is None:
        block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", encoding, channels, rate, rate * block & 0xFFFFFFFF, block, bits)
    fmt += bytes(max(0, fmt_size - 16))
    body = b"WAVE" + b"fmt " + struct.pack("<I", fmt_size) + fmt + extra
    body += b"data" + struct.pack("<I", len(data) if data_size is None else data_size) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def flip(data, offset, bit):
    out = bytearray(data)
    out[offset] ^= 1 << bit
    return bytes(out)


def main():
    out = Path(sys.argv[1])
    ogg = Path(sys.argv[2]).read_bytes()
    mp3 = Path(sys.argv[3]).read_bytes()
    out.mkdir(parents=True, exist_ok=True)
    good = wav()
    files = {
        "good.wav": good,
        "channels0.wav": wav(channels=0, block=2),
        "channels3.wav": wav(channels=3),
        "rate0.wav": wav(rate=0),
        "rate_huge.wav": wav(rate=0xFFFFFFF0),
        # The ends of what SDL converts to the 44100 Hz output, and past them.
        "rate_192000_stereo_8bit.wav": wav(channels=2, rate=192000, bits=8, data=bytes(range(256)) * 40),
        "rate_4000.wav": wav(rate=4000, data=samples(400)),
        "rate_2000.wav": wav(rate=2000, data=samples(400)),
        "rate_768000.wav": wav(rate=768000),
        "bits24.wav": wav(bits=24),
        "block_align.wav": wav(block=4),
        "not_pcm.wav": wav(encoding=3),
        "fmt_short.wav": wav(fmt_size=8),
        "fmt_past_end.wav": good[:16] + struct.pack("<I", 0x7FFFFFF0) + good[20:],
        "data_fffffff0.wav": wav(data_size=0xFFFFFFF0),
        "no_data.wav": good[:36],
        "chunk_past_end.wav": wav(extra=b"LIST" + struct.pack("<I", 0x10000000) + b"INFO"),
        "truncated.wav": good[: 44 + COUNT],  # half of the samples
        "empty_data.wav": wav(data=b""),
        "odd_chunk.wav": wav(extra=b"junk" + struct.pack("<I", 3) + b"abc"),
    }
    # Single bit flips through the header: in the data chunk's tag, in the
    # fmt chunk's size, in every byte of the fmt fields.
    for offset in range(12, 44):
        for bit in (0, 3, 7):
            files["flip_%02d_%d.wav" % (offset, bit)] = flip(good, offset, bit)
    # A WAV named as MP3, an MP3 named as WAV, and Ogg Vorbis behind a
    # 10-byte ID3 header (tag size 0) named as Ogg.
    files["wave_named.mp3"] = good
    files["mpeg_named.wav"] = mp3
    files["tagged_ogg.ogg"] = b"ID3\x03\x00\x00\x00\x00\x00\x00" + ogg
    for name, data in files.items():
        (out / name).write_bytes(data)
    (out / "flips.txt").write_text("".join(n + "\n" for n in sorted(files) if n.startswith("flip_")))


if __name__ == "__main__":
    main()
