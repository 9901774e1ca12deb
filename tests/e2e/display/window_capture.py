#!/usr/bin/env python3
"""ruqrun's captures of a game in a window are those of the same game headless.

Runs the breakout demo with one input script twice through ruqrun: in a
window on an Xvfb larger than the device (so the window is the 320 x 480
device at twice its size) and headless. --frames and --audio must give the
same frames and the same sound, byte for byte, and --size names the device.

    window_capture.py --ruqrun sdk/tools/ruqrun --host build/arm/src/zolvane --sysroot DIR --module breakout.ruq
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from window_test import start_xvfb  # noqa: E402

SCRIPT = "3 key down Right\n30 key up Right\n90 quit\n"


def run(args, folder, name, display, extra=()):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": str(folder)}
    if display:
        env["DISPLAY"] = display
    out = folder / name
    command = [sys.executable, args.ruqrun, "--host", args.host, "--sysroot", args.sysroot, "--input",
               str(folder / "play.txt"), "--frames", str(out / "frames"), "--every", "15", "--audio",
               str(out / "sound.wav"), "--timeout", "200"] + list(extra) + [args.module]
    result = subprocess.run(command, env=env, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    print("---- %s: exit %d\n%s%s" % (name, result.returncode, result.stdout, result.stderr))
    frames = sorted((out / "frames").glob("frame-*.png")) if (out / "frames").is_dir() else []
    sound = (out / "sound.wav").read_bytes() if (out / "sound.wav").exists() else b""
    return result.returncode, {p.name: p.read_bytes() for p in frames}, sound


def main():
    parser = argparse.ArgumentParser()
    for option in ("--ruqrun", "--host", "--sysroot", "--module"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    folder = Path(tempfile.mkdtemp(prefix="zv-capture-"))
    xvfb, display = start_xvfb(24, (800, 1000))
    failures = []
    try:
        (folder / "play.txt").write_text(SCRIPT)
        window = run(args, folder, "window", display)
        sized = run(args, folder, "sized", display, ["--size", "480x320"])
        headless = run(args, folder, "headless", None, ["--headless"])
        for name, got in (("window", window), ("headless", headless), ("sized", sized)):
            if got[0] != 0:
                failures.append("the %s run ended with %d" % (name, got[0]))
        if len(headless[1]) < 5:
            failures.append("the headless run wrote %d frames" % len(headless[1]))
        if len(headless[2]) <= 44:
            failures.append("the headless run recorded no sound")
        if sorted(window[1]) != sorted(headless[1]):
            failures.append("frames %s in the window, %s headless" % (sorted(window[1]), sorted(headless[1])))
        failures += ["%s differs in the window" % name for name in sorted(headless[1])
                     if window[1].get(name, headless[1][name]) != headless[1][name]]
        if window[2] != headless[2]:
            failures.append("the sound in the window (%d bytes) is not the headless sound (%d bytes)"
                            % (len(window[2]), len(headless[2])))
        # The frame's width and height in its PNG header: the device --size named.
        first = sized[1].get("frame-000000.png", b"")
        size = (int.from_bytes(first[16:20], "big"), int.from_bytes(first[20:24], "big")) if first else None
        if size != (480, 320):
            failures.append("with --size 480x320 the first frame is %s" % (size,))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
