#!/usr/bin/env python3
"""Writes the pictures and sounds the asset loaders are tested on into a
folder, with cases.txt listing them: 'good NAME' for files every loader must
read like the reference, 'bad NAME TEXT' for damaged files the loader must
refuse with TEXT in its message.

PNGs of every colour type, bit depth and row filter are written here with
zlib (the writer is small; the decoder that judges them is ImageMagick's);
BMP, TGA and WAV files come from ImageMagick and SoX themselves, except a
top-down BMP, which they do not write.
"""
import struct
import subprocess
import sys
import zlib
from pathlib import Path

CONVERT = "/usr/bin/convert"
WIDTH, HEIGHT = 37, 21


def rgba(x, y):
    """A picture with gradients, flat runs (for RLE) and varied alpha."""
    if y < 6 and x < 20:
        return (200, 40, 90, 255)
    r = (x * 7 + y * 3) % 256
    g = (x * 13) % 256
    b = (255 - y * 12) % 256
    a = (x * 255 // (WIDTH - 1)) if y % 3 else (0 if x % 2 else 255)
    return (r, g, b, a)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def filter_rows(rows, step):
    """Each row gets filter (y % 5): every filter is met, with real data."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for y, row in enumerate(rows):
        kind = y % 5
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 0:
                predicted = 0
            elif kind == 1:
                predicted = left
            elif kind == 2:
                predicted = up
            elif kind == 3:
                predicted = (left + up) // 2
            else:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predicted = left if pa <= pb and pa <= pc else (up if pb <= pc else corner)
            out.append((value - predicted) & 0xFF)
        previous = row
    return bytes(out)


def pack_bits(values, depth):
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(values), per):
        byte = 0
        group = values[i:i + per]
        for j, v in enumerate(group):
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def png(colour_type, depth, extra=b"", palette=None, sample=None, idat_pieces=3):
    """sample(x, y) gives the pixel's raw samples at this depth."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    rows = []
    for y in range(HEIGHT):
        values = [v for x in range(WIDTH) for v in sample(x, y)]
        if depth < 8:
            rows.append(pack_bits(values, depth))
        elif depth == 8:
            rows.append(bytes(values))
        else:
            rows.append(b"".join(struct.pack(">H", v) for v in values))
    step = max(1, channels * depth // 8)
    data = zlib.compress(filter_rows(rows, step), 9)
    head = struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 0)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head)
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c[:3]) for c in palette))
    out += extra
    # The image data split over several IDAT chunks, as encoders do.
    piece = len(data) // idat_pieces + 1
    for i in range(0, len(data), piece):
        out += chunk(b"IDAT", data[i:i + piece])
    return out + chunk(b"IEND", b"")


def scale(value, depth):
    return value * ((1 << depth) - 1) // 255


def write_pngs(folder, cases):
    def grey(x, y):
        r, g, b, a = rgba(x, y)
        return (r * 3 + g * 5 + b * 2) // 10

    files = {
        "rgb8.png": png(2, 8, sample=lambda x, y: rgba(x, y)[:3]),
        "rgba8.png": png(6, 8, sample=rgba),
        "rgb16.png": png(2, 16, sample=lambda x, y: [min(65535, v * 257 + (x * 31 + y) % 257) for v in rgba(x, y)[:3]]),
        "rgba16.png": png(6, 16, sample=lambda x, y: [min(65535, v * 257 + (x + y * 17) % 257) for v in rgba(x, y)]),
        "grey8.png": png(0, 8, sample=lambda x, y: [grey(x, y)]),
        "grey16.png": png(0, 16, sample=lambda x, y: [min(65535, grey(x, y) * 257 + x)]),
        "greyalpha8.png": png(4, 8, sample=lambda x, y: [grey(x, y), rgba(x, y)[3]]),
        "greyalpha16.png": png(4, 16, sample=lambda x, y: [grey(x, y) * 257, min(65535, rgba(x, y)[3] * 257 + y)]),
        # A grey key colour made transparent by tRNS.
        "greykey8.png": png(0, 8, extra=chunk(b"tRNS", struct.pack(">H", 200 * 3 // 10 + 40 * 5 // 10 + 90 * 2 // 10)),
                            sample=lambda x, y: [grey(x, y)]),
        "rgbkey8.png": png(2, 8, extra=chunk(b"tRNS", struct.pack(">HHH", 200, 40, 90)),
                           sample=lambda x, y: rgba(x, y)[:3]),
    }
    for depth in (1, 2, 4):
        files["grey%d.png" % depth] = png(0, depth, sample=lambda x, y, d=depth: [scale(grey(x, y), d)])
    # Palettes of each depth, with transparency for some entries.
    for depth in (1, 2, 4, 8):
        count = 1 << depth
        palette = [((i * 97) % 256, (i * 53 + 20) % 256, (255 - i * 31) % 256) for i in range(count)]
        alphas = bytes((i * 61) % 256 for i in range(count // 2 + 1))
        files["palette%d.png" % depth] = png(
            3, depth, palette=palette, extra=chunk(b"tRNS", alphas),
            sample=lambda x, y, c=count: [(x * 3 + y * 5) % c])
    files["palette8-opaque.png"] = png(3, 8, palette=[(i, 255 - i, i // 2) for i in range(256)],
                                       sample=lambda x, y: [(x * 7 + y) % 256])
    for name, data in files.items():
        (folder / name).write_bytes(data)
        cases.append("good " + name)

    good = files["rgba8.png"]
    # Damaged copies, each refused with its reason.
    (folder / "cut.png").write_bytes(good[:len(good) // 2])
    cases.append("bad cut.png runs past the end of the file")
    flipped = bytearray(good)
    flipped[60] ^= 0x40
    (folder / "crc.png").write_bytes(bytes(flipped))
    cases.append("bad crc.png fails its CRC check")
    # Image data damaged inside the deflate stream, with CRCs made to fit.
    broken = png(6, 8, sample=rgba, idat_pieces=1)
    start = broken.index(b"IDAT") + 4
    length = struct.unpack(">I", broken[start - 8:start - 4])[0]
    body = bytearray(broken[start:start + length])
    for i in range(10, len(body) - 4, 7):
        body[i] ^= 0xA5
    fixed = broken[:start - 4] + chunk(b"IDAT", bytes(body))[4:] + broken[start + length + 4:]
    (folder / "inflate.png").write_bytes(fixed)
    cases.append("bad inflate.png image data is damaged")
    short_data = png(2, 8, sample=lambda x, y: rgba(x, y)[:3])
    rows = filter_rows([bytes(v for x in range(WIDTH) for v in rgba(x, y)[:3]) for y in range(HEIGHT - 3)], 3)
    head = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    (folder / "fewrows.png").write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) +
                                         chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    cases.append("bad fewrows.png image data ends in row 18 of 21")
    index = png(3, 8, palette=[(1, 2, 3)] * 4, sample=lambda x, y: [(x + y) % 9])
    (folder / "index.png").write_bytes(index)
    cases.append("bad index.png uses palette entry")
    huge = bytearray(short_data)
    huge[16:24] = struct.pack(">II", 0x7FFFFFFF, 0x7FFFFFFF)
    huge[29:33] = struct.pack(">I", zlib.crc32(bytes(huge[12:29])) & 0xFFFFFFFF)
    (folder / "huge.png").write_bytes(bytes(huge))
    cases.append("bad huge.png is damaged or too large")
    subprocess.run([CONVERT, str(folder / "rgba8.png"), "-interlace", "PNG", str(folder / "interlaced.png")],
                   check=True)
    cases.append("bad interlaced.png is interlaced (Adam7)")
    (folder / "text.png").write_bytes(good.replace(b"\r\n", b"\n"))
    cases.append("bad text.png signature is damaged")


def rle4(path):
    """An uncompressed 4-bit BMP coded as RLE4: runs of one colour, literal
    runs where colours change (ImageMagick writes no RLE4 itself)."""
    data = bytearray(path.read_bytes())
    offset = struct.unpack("<I", data[10:14])[0]
    stride = (WIDTH * 4 + 31) // 32 * 4
    out = bytearray()
    for y in range(HEIGHT):
        row = data[offset + y * stride:offset + (y + 1) * stride]
        pixels = [(row[x // 2] >> (0 if x % 2 else 4)) & 15 for x in range(WIDTH)]
        x = 0
        while x < WIDTH:
            run = 1
            while x + run < WIDTH and pixels[x + run] == pixels[x] and run < 255:
                run += 1
            if run >= 2:
                out += bytes([run, pixels[x] << 4 | pixels[x]])
                x += run
                continue
            end = x
            while end < WIDTH and end - x < 255 and not (end + 1 < WIDTH and pixels[end + 1] == pixels[end]):
                end += 1
            literal = pixels[x:end]
            if len(literal) < 3:
                for value in literal:
                    out += bytes([1, value << 4])
            else:
                packed = bytes((literal[i] << 4) | (literal[i + 1] if i + 1 < len(literal) else 0)
                               for i in range(0, len(literal), 2))
                out += bytes([0, len(literal)]) + packed + (b"\0" if len(packed) % 2 else b"")
            x = end
        out += b"\0\0"
    out += b"\0\1"
    header = data[:offset]
    header[30:34] = struct.pack("<I", 2)
    header[34:38] = struct.pack("<I", len(out))
    header[2:6] = struct.pack("<I", offset + len(out))
    return bytes(header) + bytes(out)


def write_bmp_tga(folder, cases):
    source = folder / "source.png"
    # The source of the converted files: the RGBA picture itself.
    (folder / "source.png").write_bytes(png(6, 8, sample=rgba))
    jobs = [
        ("bgr24.bmp", ["-alpha", "off", "-type", "truecolor", "BMP3:"]),
        ("palette8-rle.bmp", ["-alpha", "off", "-colors", "200", "-type", "palette", "BMP3:"]),
        ("palette8.bmp", ["-alpha", "off", "-colors", "200", "-type", "palette", "-compress", "none", "BMP3:"]),
        ("palette4.bmp", ["-alpha", "off", "-colors", "12", "-type", "palette", "BMP3:"]),
        ("bgra32.bmp", ["-type", "truecoloralpha", "BMP:"]),
        ("rgb24.tga", ["-alpha", "off", "-compress", "none", "TGA:"]),
        ("rgba32.tga", ["-compress", "none", "TGA:"]),
        ("rgb24-rle.tga", ["-alpha", "off", "-compress", "RLE", "TGA:"]),
        ("rgba32-rle.tga", ["-compress", "RLE", "TGA:"]),
    ]
    for name, arguments in jobs:
        kind = arguments[-1]
        subprocess.run([CONVERT, str(source)] + arguments[:-1] + [kind + str(folder / name)], check=True)
        cases.append("good " + name)
    # Top-down: the 24-bit file's rows reversed and its height negated.
    data = (folder / "bgr24.bmp").read_bytes()
    offset = struct.unpack("<I", data[10:14])[0]
    stride = (WIDTH * 3 + 3) // 4 * 4
    rows = [data[offset + i * stride:offset + (i + 1) * stride] for i in range(HEIGHT)]
    header = bytearray(data[:offset])
    header[22:26] = struct.pack("<i", -HEIGHT)
    (folder / "topdown24.bmp").write_bytes(bytes(header) + b"".join(reversed(rows)) + data[offset + stride * HEIGHT:])
    cases.append("good topdown24.bmp")
    (folder / "palette4-rle.bmp").write_bytes(rle4(folder / "palette4.bmp"))
    cases.append("good palette4-rle.bmp")
    # The TGA's rows the other way round, marked as starting at the top.
    plain = (folder / "rgb24.tga").read_bytes()
    rows = [plain[18 + i * WIDTH * 3:18 + (i + 1) * WIDTH * 3] for i in range(HEIGHT)]
    (folder / "topleft24.tga").write_bytes(plain[:17] + bytes([plain[17] | 0x20]) + b"".join(reversed(rows)) +
                                           plain[18 + HEIGHT * WIDTH * 3:])
    cases.append("good topleft24.tga")
    palette = (folder / "palette8.bmp").read_bytes()
    (folder / "cut.bmp").write_bytes(palette[:len(palette) - 40])
    cases.append("bad cut.bmp run past the end of the file")
    coded = (folder / "palette8-rle.bmp").read_bytes()
    (folder / "cut-rle.bmp").write_bytes(coded[:len(coded) - 40])
    cases.append("bad cut-rle.bmp without its end mark")
    # A few bytes of run-length data may claim a picture of any size.
    huge = bytearray(coded)
    huge[18:26] = struct.pack("<ii", 8000, 6000)
    (folder / "huge-rle.bmp").write_bytes(bytes(huge))
    cases.append("bad huge-rle.bmp is more than the loaders take")
    odd = bytearray(palette)
    odd[14:18] = struct.pack("<I", 7)
    (folder / "header.bmp").write_bytes(bytes(odd))
    cases.append("bad header.bmp header size 7 is unknown")
    rle = (folder / "rgba32-rle.tga").read_bytes()
    (folder / "cut.tga").write_bytes(rle[:len(rle) * 2 // 3])
    cases.append("bad cut.tga run-length data ends at pixel")
    (folder / "noise.bin").write_bytes(bytes((i * 89 + 7) % 256 for i in range(64)))
    cases.append("bad noise.bin is neither a PNG, a BMP nor a TGA file")


def write_waves(folder, cases):
    for name, arguments in [
        ("mono16.wav", ["-r", "22050", "-b", "16", "-c", "1"]),
        ("stereo16.wav", ["-r", "44100", "-b", "16", "-c", "2"]),
        ("mono8.wav", ["-r", "11025", "-b", "8", "-c", "1"]),
        ("stereo8.wav", ["-r", "8000", "-b", "8", "-c", "2"]),
    ]:
        # Two tones a channel so that left and right differ; loud enough to
        # clip, so the mix-down meets the ends of the range.
        subprocess.run(["sox", "-n", "-D"] + arguments + [str(folder / name), "synth", "0.05", "sine", "440",
                        "sine", "997", "gain", "3"], check=True, stderr=subprocess.DEVNULL)
        cases.append("good " + name)
    subprocess.run(["sox", "-n", "-D", "-r", "8000", "-e", "floating-point", "-b", "32", str(folder / "float.wav"),
                    "synth", "0.01", "sine", "440"], check=True)
    cases.append("bad float.wav is not PCM")
    mono = (folder / "mono16.wav").read_bytes()
    (folder / "cut.wav").write_bytes(mono[:len(mono) - 100])
    cases.append("bad cut.wav the file is cut short")
    (folder / "riff.wav").write_bytes(b"RIFX" + mono[4:])
    cases.append("bad riff.wav is not a WAV file")


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    cases = []
    write_pngs(folder, cases)
    write_bmp_tga(folder, cases)
    write_waves(folder, cases)
    (folder / "cases.txt").write_text("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
