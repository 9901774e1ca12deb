#!/usr/bin/env python3
"""What a game developer does with the SDK, from outside this tree: install it
to a fresh prefix, copy a project template (C, then C++) to a fresh folder,
configure it with find_package(ZolvaneSDK), build and pack it, and run the
module twice with the host (the second run finds the first run's save).
Then the configuration's own checks: an SDK with a piece missing, and no ARM
compiler, each stop with a message that says what to do.

    template_test.py --build BUILD_DIR --host ZOLVANE --emulator-arg=qemu-arm ...
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402


def run(command, **kwargs):
    print("$ " + " ".join(str(word) for word in command), flush=True)
    done = subprocess.run([str(word) for word in command], capture_output=True, text=True, **kwargs)
    print(done.stdout + done.stderr, flush=True)
    return done


def configure(project, build, prefix, *extra):
    return run(["cmake", "-S", project, "-B", build, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=%s" % prefix] + list(extra))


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

    with tempfile.TemporaryDirectory(prefix="ruqsdk-") as scratch:
        scratch = Path(scratch)
        prefix = scratch / "prefix"
        installed = run(["cmake", "--install", args.build, "--component", "sdk", "--prefix", prefix])
        if not expect(installed.returncode == 0, "cmake --install of the SDK failed"):
            return 1
        for file in ["bin/ruqpack", "bin/ruqdump", "bin/ruqrun", "bin/ruqpkg", "bin/zolvane",
                     "lib/cmake/ZolvaneSDK/ZolvaneSDKConfig.cmake",
                     "share/zolvane-sdk/ruq.ld", "share/zolvane-sdk/include/ruq/ruq.h"]:
            expect((prefix / file).exists(), "the installed SDK has no " + file)

        # The guide lists every file it comes with.
        guide = (prefix / "share/zolvane-sdk/README.md").read_text()
        for file in sorted(path for path in prefix.rglob("*") if path.is_file()):
            expect(file.name in guide, "the SDK guide does not list the installed file %s" % file.relative_to(prefix))

        for language in ["c", "cpp"]:
            project = scratch / ("game-" + language)
            shutil.copytree(prefix / "share/zolvane-sdk/template" / language, project)
            build = project / "build"
            if not expect(configure(project, build, prefix).returncode == 0, language + ": configuring failed"):
                continue
            if not expect(run(["cmake", "--build", build]).returncode == 0, language + ": building failed"):
                continue
            module = build / "mygame.ruq"
            if not expect(module.exists(), language + ": no mygame.ruq"):
                continue
            dump = run([prefix / "bin/ruqdump", module])
            expect(dump.returncode == 0 and "lzma" in dump.stdout and "[Game]" in dump.stdout,
                   language + ": ruqdump does not show an LZMA module with its embedded settings")

            folder = ruqe2e.prepare_folder(scratch / ("run-" + language), [module])
            for attempt in (1, 2):
                result = ruqe2e.run_host(args.host, folder, args.emulator_arg, timeout=120)
                print(result.stdout + result.stderr, flush=True)
                failed = ruqe2e.check_result(
                    result, expect_exit=0,
                    expect_output=["^mygame: hello Ada, run %d$" % attempt, "^mygame: 30 frames, saved$"],
                    reject_output=["could not find ruq.yve", "stderr: "])
                for failure in failed:
                    expect(False, "%s, run %d: %s" % (language, attempt, failure))
            save = folder / "mygame.sav"
            expect(save.exists() and save.read_text() == "2\n", language + ": the save file does not hold 2")

            # The installed ruqrun finds the host installed beside it: no
            # --host, no ZOLVANE_HOST, no zolvane on PATH.
            env = {name: value for name, value in os.environ.items() if name != "ZOLVANE_HOST"}
            env["PATH"] = os.pathsep.join(part for part in env.get("PATH", "").split(os.pathsep)
                                          if not (Path(part) / "zolvane").exists())
            sysroot = args.emulator_arg[args.emulator_arg.index("-L") + 1:][:1] if "-L" in args.emulator_arg else []
            played = run([sys.executable, prefix / "bin/ruqrun", "--headless", "--timeout", "120"] +
                         (["--sysroot"] + sysroot if sysroot else []) + [module], env=env, cwd=scratch)
            expect(played.returncode == 0 and "mygame: hello Ada, run 1" in played.stdout and
                   "mygame: 30 frames, saved" in played.stdout,
                   language + ": the installed ruqrun does not run the game with the installed host")

        # The configuration stops at what is missing, and says how to get it.
        broken = scratch / "broken"
        shutil.copytree(prefix, broken)
        (broken / "bin/ruqpack").unlink()
        project = scratch / "game-c"
        failed = configure(project, scratch / "no-ruqpack", broken)
        expect(failed.returncode != 0 and "bin/ruqpack is missing" in failed.stderr and "cmake --install" in failed.stderr,
               "an SDK without ruqpack is not named as such")
        shutil.copy(prefix / "bin/ruqpack", broken / "bin/ruqpack")
        (broken / "share/zolvane-sdk/lib/start.c").unlink()
        failed = configure(project, scratch / "no-start", broken)
        expect(failed.returncode != 0 and "lib/start.c is missing" in failed.stderr,
               "an SDK without its start-up code is not named as such")
        failed = configure(project, scratch / "no-compiler", prefix,
                           "-DRUQ_ARM_CC=%s" % (scratch / "nowhere/arm-none-eabi-gcc"))
        expect(failed.returncode != 0 and "apt-get install gcc-arm-none-eabi" in failed.stderr,
               "a missing ARM compiler is not named with its package")

    print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
