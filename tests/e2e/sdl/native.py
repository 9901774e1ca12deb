"""Builds a test program of tests/modules/sdl natively against the build
machine's real SDL 1.2 (sdl-config) and runs it on SDL's dummy drivers, so
that a module's results can be compared with SDL's own."""
import os
import pathlib
import shutil
import subprocess
import tempfile

SOURCES = pathlib.Path(__file__).resolve().parents[2] / "modules" / "sdl"


def build_native(program, libraries=()):
    """Builds SOURCES/program.c natively in a fresh folder, linked with SDL and
    `libraries` (say "-lSDL_mixer"); returns the folder and the program's path."""
    sdl_config = shutil.which("sdl-config")
    assert sdl_config, ("sdl-config is missing: the native reference needs Debian's libsdl1.2-dev "
                        "(apt-get install libsdl1.2-dev)")
    flags = subprocess.run([sdl_config, "--cflags", "--libs"], check=True, capture_output=True,
                           text=True).stdout.split()
    folder = pathlib.Path(tempfile.mkdtemp(prefix="sdl-native-"))
    binary = folder / program
    subprocess.run(["gcc", "-O1", "-o", str(binary), str(SOURCES / (program + ".c"))] + flags + list(libraries),
                   check=True)
    return folder, binary


def run_native(program, env=None, libraries=()):
    """Runs SOURCES/program.c natively in a fresh folder, linked as
    build_native links it; returns the folder."""
    folder, binary = build_native(program, libraries)
    run_env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    run_env.pop("DISPLAY", None)
    run_env.update(env or {})
    if run_env.get("SDL_AUDIODRIVER") == "disk":
        run_env["SDL_DISKAUDIOFILE"] = str(folder / "sdlaudio.raw")
    done = subprocess.run([str(binary)], cwd=folder, env=run_env, capture_output=True, text=True, timeout=120)
    (folder / "stdout.txt").write_text(done.stdout)
    assert done.returncode == 0, "the native %s failed (%d): %s%s" % (program, done.returncode, done.stdout,
                                                                      done.stderr)
    return folder


def compare_lines(name, ours, theirs):
    """Fails with the first lines that differ, both shown."""
    ours_lines = ours.splitlines()
    theirs_lines = theirs.splitlines()
    differing = [(i, a, b) for i, (a, b) in enumerate(zip(ours_lines, theirs_lines)) if a != b]
    assert len(ours_lines) == len(theirs_lines), "%s: %d lines from the module, %d from SDL" % (
        name, len(ours_lines), len(theirs_lines))
    report = "\n".join("line %d:\n  module: %s\n  SDL:    %s" % (i + 1, a[:400], b[:400]) for i, a, b in differing[:4])
    assert not differing, "%s: %d of %d lines differ from Debian's SDL 1.2:\n%s" % (
        name, len(differing), len(ours_lines), report)
