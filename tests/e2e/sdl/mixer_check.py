"""The mixer module's answers and its sound against the same program on
Debian's SDL_mixer and disk driver. The program plays its sounds one after
the other, each free of zero samples: A twice (6000 samples a time at 44100
Hz, made from 3000 at 22050), B once at half volume (2500), the music once
(20000), in the module B looped with a 100 ms limit, then A and B at once.
The limit is where the two differ by design: SDL_mixer checks it against the
clock once a buffer, which the disk driver outruns by far (a million samples
and more, as many as the machine's load allows), while the host counts it in
samples; so only the module plays it, and its sound must be exactly 4410
samples of B over and over. A and B together start in one buffer
in SDL_mixer and up to a mixing pass apart in the host: each output must be
A and B added at some distance, which is searched for. The music played for
ever last is halted at once, so each output holds some beginning of it
over and over."""
import array
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import native  # noqa: E402

LENGTHS = (12000, 2500, 20000)
TIMED = 4410
APART = 4096  # the furthest two chunks started together may start apart


def sounds(raw, who, timed):
    """The sounds of LENGTHS, the timed one (when `timed`) and A and B
    together after them, cut out of the output by the first non-zero sample
    of each, then the rest."""
    samples = array.array("h", raw)
    found, at = [], 0
    for length in LENGTHS + ((None, None) if timed else (None,)):
        start = next((i for i in range(at, len(samples)) if samples[i]), None)
        assert start is not None, "%s: the output ends after %d sounds of %d" % (
            who, len(found), len(LENGTHS) + 1 + timed)
        if length is None:
            end = next((i for i in range(start, len(samples)) if not samples[i]), len(samples))
        else:
            end = start + length
            assert all(samples[start:end]), "%s: sound %d holds silence within its %d samples" % (
                who, len(found) + 1, length)
        found.append(samples[start:end])
        at = end
    # The music played for ever until halted, paused once on the way: the
    # rest of the sound (the silent channels add nothing).
    found.append([v for v in samples[at:] if v])
    return found


def together(mixed, a, b, who):
    """The distance at which A and B added make `mixed`, either first."""
    for distance in range(APART):
        for early, late in ((a, b), (b, a)):
            length = max(len(early), distance + len(late))
            if len(mixed) != length:
                continue
            if all(mixed[i] == (early[i] if i < len(early) else 0) +
                   (late[i - distance] if 0 <= i - distance < len(late) else 0) for i in range(length)):
                return distance
    raise AssertionError("%s: the %d samples of A and B played together are not the two added at any distance "
                         "below %d" % (who, len(mixed), APART))


def mix_lines(text):
    return "\n".join(line for line in text.splitlines() if line.startswith("mix "))


def check(result):
    folder = native.run_native("mixer", env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIODELAY": "0"},
                               libraries=["-lSDL_mixer"])
    try:
        theirs_text = mix_lines((folder / "stdout.txt").read_text())
        theirs = sounds((folder / "sdlaudio.raw").read_bytes(), "SDL_mixer", timed=False)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    native.compare_lines("mixer", mix_lines(result.stdout), theirs_text)
    ours = sounds(result.audio_bytes(), "module", timed=True)
    timed = ours.pop(3)
    for name, mine, sdl in zip(("A twice", "B at half volume", "the music"), ours, theirs):
        wrong = [i for i in range(len(sdl)) if mine[i] != sdl[i]]
        assert not wrong, "%s: %d of %d samples differ from SDL_mixer's, first at %d (%d, SDL_mixer %d)" % (
            name, len(wrong), len(sdl), wrong[0], mine[wrong[0]], sdl[wrong[0]])
    b = list(theirs[1])
    endless = b * (TIMED // len(b) + 1)
    assert list(timed) == endless[:TIMED], "B timed: %d samples, not the %d of B over and over in 100 ms" % (
        len(timed), TIMED)
    a = theirs[0][:6000]
    together(theirs[3], a, b, "SDL_mixer")
    together(ours[3], a, b, "module")
    music = list(theirs[2])
    for who, sound in (("SDL_mixer", theirs[4]), ("module", ours[4])):
        endless = music * (len(sound) // len(music) + 1)
        wrong = [i for i in range(len(sound)) if sound[i] != endless[i]]
        assert not wrong, "%s: the music played for ever differs from the music at %d of %d samples, first at %d" % (
            who, len(wrong), len(sound), wrong[0])
