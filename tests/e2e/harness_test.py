#!/usr/bin/env python3
"""The e2e harness itself, driven with small shell scripts in place of the host."""

import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

HARNESS = Path(__file__).resolve().parent / "ruqe2e.py"


class Harness(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = Path(self.work.name)
        self.module = self.dir / "game.ruq"
        self.module.write_bytes(b"RUQM")

    def tearDown(self):
        self.work.cleanup()

    def host(self, body):
        path = self.dir / "host.sh"
        path.write_text("#!/bin/sh\n" + body + "\n")
        path.chmod(path.stat().st_mode | stat.S_IEXEC)
        return path

    def run_harness(self, body, *args):
        command = [sys.executable, str(HARNESS), "--host", str(self.host(body)), "--module", str(self.module)]
        started = time.monotonic()
        done = subprocess.run(command + list(args), capture_output=True, text=True)
        return done.returncode, done.stdout, time.monotonic() - started

    def test_exit_status_and_output_expectations(self):
        cases = [
            ("echo hello; exit 7", ["--expect-exit", "7", "--expect-output", "^hello$"], 0),
            ("echo hello; exit 7", ["--expect-exit", "0"], 1),
            ("echo hello", ["--expect-output", "^goodbye$"], 1),
            ("echo 'No executable to load'", ["--reject-output", "No executable"], 1),
            ("echo fine", ["--reject-output", "No executable"], 0),
        ]
        for body, args, expected in cases:
            with self.subTest(body=body, args=args):
                status, out, _ = self.run_harness(body, *args)
                self.assertEqual(status, expected, out)

    def test_a_crash_or_a_hang_fails_whatever_was_expected(self):
        status, out, _ = self.run_harness("kill -SEGV $$")
        self.assertEqual(status, 1, out)
        self.assertIn("killed by SIGSEGV", out)
        # A hang is cut at the timeout, not waited out: the sleep would last
        # far longer than any loaded machine needs to start and stop it.
        status, out, seconds = self.run_harness("sleep 3600", "--timeout", "1")
        self.assertEqual(status, 1, out)
        self.assertIn("timed out", out)
        self.assertLess(seconds, 1800)

    def test_the_host_runs_in_a_fresh_folder_with_the_test_environment(self):
        data = self.dir / "level.dat"
        data.write_text("x")
        config = self.dir / "settings.yve"
        config.write_text("[RUQ]\n")
        body = ('ls; echo "headless=$RUQ_HEADLESS audio=$SDL_AUDIODRIVER video=$SDL_VIDEODRIVER"; '
                'echo "home=$HOME"; echo "user=$USER"; if read line; then echo "stdin has data"; else echo "stdin at end"; fi')
        status, out, _ = self.run_harness(body, "--data", str(data), "--data", "%s=sub/renamed.dat" % data,
                                          "--config", str(config),
                                          "--expect-output", "^game.ruq$", "--expect-output", "^level.dat$",
                                          "--expect-output", "^app.yve$", "--expect-output", "^sub$",
                                          "--expect-output", "^headless=1 audio=disk video=$",
                                          "--expect-output", "^home=.*/ruqe2e-[^/]*/home$",
                                          "--expect-output", "^user=$", "--expect-output", "^stdin at end$")
        self.assertEqual(status, 0, out)
        status, out, _ = self.run_harness('echo "video=$SDL_VIDEODRIVER headless=$RUQ_HEADLESS"', "--video", "dummy",
                                          "--expect-output", "^video=dummy headless=$")
        self.assertEqual(status, 0, out)

    def test_a_check_script_sees_the_folder_after_the_run(self):
        script = self.dir / "check.py"
        script.write_text("def check(result):\n"
                          "    assert (result.folder / 'out.txt').read_text() == 'saved\\n', 'out.txt differs'\n")
        status, out, _ = self.run_harness("echo saved > out.txt", "--script", str(script))
        self.assertEqual(status, 0, out)
        status, out, _ = self.run_harness("echo other > out.txt", "--script", str(script))
        self.assertEqual(status, 1, out)
        self.assertIn("out.txt differs", out)


if __name__ == "__main__":
    unittest.main()
