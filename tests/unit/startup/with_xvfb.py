#!/usr/bin/env python3
"""Runs an X client test on a fresh Xvfb and plays its user with xdotool.

usage: with_xvfb.py COMMAND...

Xvfb picks a free display itself (-displayfd). The client runs with DISPLAY
and SDL's x11 driver; when it prints "x11: window TOP INNER" (its top-level
window and the drawing window inside) the script focuses the top-level window,
types "b" and clicks at (10, 20) in the inner one; when it prints "x11: input
seen" it unmaps and maps the top-level window. The exit status is the client's; Xvfb
is stopped whatever happens.
"""
import os
import subprocess
import sys

TIMEOUT = 240


def xdotool(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=True,
                   timeout=60)


def main():
    command = sys.argv[1:]
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    client = None
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            print("with_xvfb: Xvfb did not start")
            return 1
        display = ":" + number
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11")
        client = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
        window = None
        for line in client.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            if line.startswith("x11: window "):
                window, inner = line.split()[2:4]
                xdotool(display, "windowfocus", "--sync", window)
                xdotool(display, "key", "b")
                xdotool(display, "mousemove", "--window", inner, "--sync", "10", "20")
                xdotool(display, "click", "1")
            elif line.startswith("x11: input seen"):
                xdotool(display, "windowunmap", "--sync", window)
                try:
                    xdotool(display, "windowmap", "--sync", window)
                except subprocess.CalledProcessError:
                    # The unmap alone can bring the client both its focus
                    # events, and a client that has seen them ends and takes
                    # its window with it; its exit status says whether it
                    # saw what it waited for.
                    pass
        return client.wait(timeout=TIMEOUT)
    finally:
        if client and client.poll() is None:
            client.kill()
            client.wait()
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


if __name__ == "__main__":
    sys.exit(main())
