#!/usr/bin/env python3
"""An SDL 1.2 game built the way many are, by a Makefile that asks
sdl-config for its flags: the SDK installed to a fresh prefix, the Makefile
of tests/e2e/sdk/makefile run with SDL_CONFIG naming the installed
ruq-sdl-config, and the module it made run by the host.

    makefile_test.py --build BUILD_DIR --host ZOLVANE --emulator-arg=qemu-arm ...
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
import ruqe2e  # noqa: E402


def run(command, **kwargs):
    print("$ " + " ".join(str(word) for word in command), flush=True)
    done = subprocess.run([str(word) for word in command], capture_output=True, text=True, **kwargs)
    print(done.stdout + done.stderr, flush=True)
    return done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder whose SDK is installed")
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    args = parser.parse_args()
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)
            print("FAILED: " + what, flush=True)
        return condition

    with tempfile.TemporaryDirectory(prefix="ruqsdk-make-") as scratch:
        scratch = Path(scratch)
        prefix = scratch / "prefix"
        installed = run(["cmake", "--install", args.build, "--component", "sdk", "--prefix", prefix])
        if not expect(installed.returncode == 0, "cmake --install of the SDK failed"):
            return 1
        config = prefix / "bin/ruq-sdl-config"
        env = dict(os.environ, RUQ_SDK_CACHE=str(scratch / "cache"))
        answers = run([config, "--version", "--prefix"], env=env)
        expect(answers.returncode == 0 and answers.stdout.split() == ["1.2.15", str(prefix)],
               "ruq-sdl-config --version --prefix does not answer 1.2.15 and the prefix")

        project = scratch / "game"
        shutil.copytree(HERE / "makefile", project)
        made = run(["make", "SDL_CONFIG=%s" % config], cwd=project, env=env)
        module = project / "makegame.ruq"
        if expect(made.returncode == 0 and module.exists(), "make did not build makegame.ruq"):
            folder = ruqe2e.prepare_folder(scratch / "run", [module])
            result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=120)
            print(result.stdout + result.stderr, flush=True)
            for failure in ruqe2e.check_result(
                    result, expect_exit=0,
                    expect_output=["^makegame: 320x480 16 bpp, pixel 0xf800, SDL 1.2.15, SDL_mixer 1.2.12$"]):
                expect(False, "the Makefile's module: " + failure)

        # Without the ARM compiler the flags cannot be had, and the message
        # says which package brings it.
        missing = run([config, "--libs"], env=dict(env, RUQ_ARM_CC=str(scratch / "nowhere/arm-none-eabi-gcc")))
        expect(missing.returncode != 0 and missing.stdout == "" and
               "apt-get install gcc-arm-none-eabi" in missing.stderr,
               "a missing ARM compiler is not named with its package")

    print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
