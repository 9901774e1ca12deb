# The 1000 samples of the sound module, value for value, in the disk audio
# driver's file: after the silence written while the output was paused,
# the first sound is the module's pattern, followed by silence.
import struct


def pattern(i):
    return (i * 37) % 20000 - 10000 + (300 if i % 2 else -300)


def check(result):
    data = result.audio_bytes()
    values = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])
    first = next((i for i, v in enumerate(values) if v != 0), None)
    assert first is not None, "no sound in %s" % result.audio_path
    got = values[first : first + 1200]
    assert len(got) == 1200, "only %d values after the first sound" % len(got)
    want = [pattern(i) for i in range(1000)] + [0] * 200
    for i, (g, w) in enumerate(zip(got, want)):
        assert g == w, "value %d after the first sound: %d, expected %d" % (i, g, w)
