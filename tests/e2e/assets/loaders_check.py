"""Compares what the SDK's loaders made in the module with references
decoded by ImageMagick (pictures) and Python's wave and audioop (sounds),
bit for bit."""
import re
import subprocess
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import audioop
import wave

CONVERT = "/usr/bin/convert"


def reference_rgba(path):
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], check=True, capture_output=True,
                          text=True).stdout.split()
    # A TGA's origin is kept as a property, not applied, unless asked.
    pixels = subprocess.run([CONVERT, str(path), "-auto-orient", "-depth", "8", "rgba:-"], check=True,
                            capture_output=True).stdout
    return int(size[0]), int(size[1]), pixels


def check_image(folder, name, lines, problems):
    width, height, rgba = reference_rgba(folder / name)
    count = width * height
    assert len(rgba) == count * 4, name
    want_alpha = any(rgba[4 * i + 3] != 255 for i in range(count))
    expected = {
        "8888": b"".join((rgba[4 * i] << 16 | rgba[4 * i + 1] << 8 | rgba[4 * i + 2]).to_bytes(4, "little")
                         for i in range(count)),
        "565": b"".join(((rgba[4 * i] >> 3) << 11 | (rgba[4 * i + 1] >> 2) << 5 | rgba[4 * i + 2] >> 3)
                        .to_bytes(2, "little") for i in range(count)),
    }
    for suffix, data in expected.items():
        line = lines.get((name, suffix))
        if line != (width, height, width * len(data) // count, int(want_alpha)):
            problems.append("%s as %s: size, pitch, alpha %s, reference %dx%d alpha %d" %
                            (name, suffix, line, width, height, want_alpha))
            continue
        got = (folder / ("%s.%s" % (name, suffix))).read_bytes()
        if got != data:
            first = next(i for i in range(min(len(got), len(data))) if got[i] != data[i]) if got[:len(data)] != data \
                else len(data)
            pixel = first // (len(data) // count)
            problems.append("%s as %s: pixel %d, %d differs from the reference (%d of %d bytes equal)" %
                            (name, suffix, pixel % width, pixel // width, first, len(data)))
    if want_alpha:
        alpha = (folder / (name + ".alpha")).read_bytes()
        if alpha != bytes(rgba[3::4]):
            problems.append("%s: the alpha plane differs from the reference" % name)


def check_wave(folder, name, lines, problems):
    with wave.open(str(folder / name)) as source:
        channels, width, rate = source.getnchannels(), source.getsampwidth(), source.getframerate()
        frames = source.readframes(source.getnframes())
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        if width == 1:
            frames = audioop.lin2lin(audioop.bias(frames, 1, -128), 1, 2)
        if channels == 2:
            frames = audioop.tomono(frames, 2, 0.5, 0.5)
    line = lines.get((name, "wave"))
    if line != (len(frames) // 2, rate, channels, width * 8):
        problems.append("%s: count, frequency, channels, bits %s; reference %s" %
                        (name, line, (len(frames) // 2, rate, channels, width * 8)))
    elif (folder / (name + ".pcm")).read_bytes() != frames:
        problems.append("%s: the samples differ from the reference" % name)


def check(result):
    folder = result.folder / "assets"
    assert re.search(r"^assets: \d+ cases, 0 failed$", result.stdout, re.M), result.stdout
    lines = {}
    for match in re.finditer(r"^image assets/(\S+) (\S+) (\d+) (\d+) (\d+) alpha (\d)$", result.stdout, re.M):
        lines[(match[1], match[2])] = tuple(int(v) for v in match.group(3, 4, 5, 6))
    for match in re.finditer(r"^wave assets/(\S+) (\d+) (\d+) (\d+) (\d+)$", result.stdout, re.M):
        lines[(match[1], "wave")] = tuple(int(v) for v in match.group(2, 3, 4, 5))
    problems = []
    good = [line.split()[1] for line in (folder / "cases.txt").read_text().splitlines() if line.startswith("good ")]
    assert good, "no good cases listed"
    for name in good:
        (check_wave if name.endswith(".wav") else check_image)(folder, name, lines, problems)
    assert not problems, "\n".join(problems)
