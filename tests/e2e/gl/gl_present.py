#!/usr/bin/env python3
"""A GL game that also presents, in a window on Xvfb: every screen grab shows its GL frame.

The module clears the window to green with OpenGL ES and then presents its
2D surface (blue) through a blit handler that says it showed the frame
itself. Once it says it is drawing, the screen is read back 20 times while
it goes on; every grab must show the green of the GL frame, never the 2D
surface or the black of the host's device buffer. Then "grabbed.txt" tells
the module to end.

    gl_present.py --host build/arm/src/zolvane --emulator-arg=qemu-arm ... --module gl_present.ruq
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402
from xvfb_frames import mismatches, read_screen, start_xvfb  # noqa: E402

GRABS = 20
GREEN = (0, 204, 0)
POINTS = [(x, y) + GREEN for x, y in ((5, 5), (160, 240), (314, 474), (40, 400), (280, 30))]


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--timeout", type=float, default=240)
    args = parser.parse_args(argv)

    folder = Path(tempfile.mkdtemp(prefix="ruqglp-"))
    server, display = start_xvfb()
    host = None
    try:
        ruqe2e.prepare_folder(folder, [args.module])
        (folder / "app.yve").write_text("[RUQ]\nGLESVersion=2\n")
        env = ruqe2e.host_environment(folder, "dummy", ["SDL_VIDEODRIVER=x11", "DISPLAY=" + display])
        host = subprocess.Popen(list(args.emulator_arg) + [str(Path(args.host).resolve())], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                start_new_session=True)
        output = []
        drawing = threading.Event()

        def collect():
            for line in host.stdout:
                output.append(line.decode("utf-8", "replace"))
                if line.startswith(b"present: drawing"):
                    drawing.set()
            drawing.set()

        reader = threading.Thread(target=collect, daemon=True)
        reader.start()
        drawing.wait(args.timeout)  # a bound for a hung host, not a measure
        failures = []
        if host.poll() is not None or not any(l.startswith("present: drawing") for l in output):
            failures.append("the module never said it was drawing")
        else:
            for grab in range(GRABS):
                wrong = mismatches(POINTS, read_screen(display))
                if wrong:
                    failures.append("grab %d of %d: %s" % (grab + 1, GRABS, "; ".join(wrong)))
        (folder / "grabbed.txt").write_text("done\n")
        try:
            host.wait(timeout=args.timeout)
        except subprocess.TimeoutExpired:
            os.killpg(host.pid, 9)
            host.wait()
            failures.append("the host did not end")
        reader.join()
        print("---- host output\n%s----" % "".join(output))
        if host.returncode != 0:
            failures.append("the host ended with %d" % host.returncode)
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0
    finally:
        if host and host.poll() is None:
            os.killpg(host.pid, 9)
            host.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
