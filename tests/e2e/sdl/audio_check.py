import array
import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import native  # noqa: E402

WAVE = 40000


def wave_of(raw):
    """The 16-bit samples from the first non-zero one (the disk driver writes
    silence while audio is paused) for the length of the wave."""
    samples = array.array("h", raw)
    start = next((i for i, v in enumerate(samples) if v), None)
    assert start is not None, "the sound output holds only silence"
    return samples[start:start + WAVE]


def check(result):
    ours = wave_of(result.audio_bytes())
    folder = native.run_native("audio", env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIODELAY": "0"})
    try:
        theirs = wave_of((folder / "sdlaudio.raw").read_bytes())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    assert len(theirs) == WAVE, "the native run wrote %d samples of the wave" % len(theirs)
    assert len(ours) == WAVE, "the module's output holds %d samples of the wave, not %d" % (len(ours), WAVE)
    wrong = [i for i in range(WAVE) if ours[i] != theirs[i]]
    assert not wrong, "%d of %d samples differ from SDL's, first at %d (%d, SDL %d)" % (
        len(wrong), WAVE, wrong[0], ours[wrong[0]], theirs[wrong[0]])
