# The three effects the mute module plays after turning the volume back up,
# value for value and in order, in the disk audio driver's file; before the
# first of them only silence (the effects played while muted are not heard).
import struct

LATER_COUNT = 1000


def later(effect):
    return [(i * 37 + effect * 5000) % 20000 - 10000 + (300 if i % 2 else -300) for i in range(LATER_COUNT)]


def find(values, pattern, start):
    first = pattern[0]
    for i in range(start, len(values) - len(pattern) + 1):
        if values[i] == first and values[i : i + len(pattern)] == pattern:
            return i
    return -1


def check(result):
    data = result.audio_bytes()
    values = list(struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2]))
    at = 0
    for effect in range(3):
        found = find(values, later(effect), at)
        assert found >= 0, "effect %d after the volume came back is not in %s" % (effect, result.audio_path)
        if effect == 0:
            loud = [i for i, v in enumerate(values[:found]) if v != 0]
            assert not loud, "%d values of sound before the first effect, the first at %d" % (len(loud), loud[0])
        at = found + LATER_COUNT
