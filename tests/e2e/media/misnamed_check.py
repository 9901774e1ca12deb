# The WAV named ".mp3" is the first sound in the disk audio driver's file,
# value for value: it went to the WAV decoder, not the MP3 one (silence).
import struct


def tone_value(i):
    return (i * 53) % 16000 - 8000 + (200 if i % 2 else -200)


def check(result):
    data = result.audio_bytes()
    values = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    first = next((i for i, v in enumerate(values) if v != 0), None)
    assert first is not None, "no sound in %s" % result.audio_path
    got = list(values[first : first + 4000])
    want = [tone_value(i) for i in range(4000)]
    assert got == want, "the first sound is not the WAV's tone (first difference at value %d)" % next(
        i for i, (g, w) in enumerate(zip(got + [None] * 4000, want)) if g != w)
