#!/usr/bin/env python3
"""Crashes of modules, end to end: each fault is reported, leaves a crash log
with the system information, and the next queued module runs; the exit
status follows the last module. Also: faults left to the default action, a
fault inside a host function, a fault in a sound callback on the audio
thread, a hundred crashes in a row (plain and inside host calls), and crash logs
written from data folders 200 and 1000 characters deep.

    crash_e2e.py --host zolvane --emulator-arg=qemu-arm ... --module NAME=file.ruq ...
"""

import argparse
import re
import shutil
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "deep"))
import ruqe2e  # noqa: E402
from deep_folders import deep_folder  # noqa: E402

GUARDED_STACK = r"Memory exception \(11\) attempting to access 0x[0-9a-f]{8} which in or around guarded region 'Stack'"
NULL_WRITE = r"Memory exception \(11\) attempting to access: 0x00000000"
# The distance of the faulting instruction from the load address: the first
# page of a module is its header and tables, its code lies beyond.
APP_CAUSED = (r"App caused %s \(%d\) at 0x[0-9a-f]{8} which is 0x[0-9a-f]+ bytes from its load address "
              r"0x[0-9a-f]{8} \(current ruq function address is 0x00000000\)")
UNDEFINED = APP_CAUSED % ("an llegal instruction exception", 4)
DIVIDE = APP_CAUSED % ("a floating point exception", 8)
SOUND_CALLBACK = (r"Memory exception \(11\) attempting to access: 0x00000000 in the app's sound callback "
                  r"0x[0-9a-f]{8}")
HOST_FAULT = (r"Memory exception \(11\) attempting to access: 0x00000010 inside the Zolvane function "
              r"ruqDebugTraceLine \(0x[0-9a-f]{8}\), called by the app")

LOG_HEAD = re.compile(
    r"\AZolvane Crashlog\n"
    r"----------------\n\n"
    r"System Information:\n\n"
    r"   Zolvane Version: 4\.3\.3 \[253856\] \(RUQ ABI v4\.25\.1\)\n"
    r"   OS             : WEBOS \(20\)\n"
    r"   OS Version     : [^\n]* \(\d+\.\d+\)\n"
    r"   Device ID      : [^\n]* \(0x[0-9a-f]+\)\n"
    r"   Device Class   : WEBOS \(5002\)\n"
    r"   Phone Number   : \n"
    r"\nCrash Information:\n\n")


def crash_logs(folder):
    """The crash logs of a folder and its subfolders: {path: the report it holds}."""
    logs = {}
    for path in sorted(Path(folder).rglob("crashlog-*.txt")):
        text = path.read_text("utf-8", "replace")
        head = LOG_HEAD.match(text)
        assert head, "%s does not begin with the system information:\n%s" % (path.name, text)
        assert re.fullmatch(r"crashlog-\d+\.txt", path.name), path.name
        assert text.endswith("\n"), "%s does not end with its newline" % path.name
        logs[str(path.relative_to(folder))] = text[head.end():-1]
    return logs


class Runner:
    def __init__(self, args):
        self.args = args
        self.failures = []

    def run(self, what, folder, modules, config_text=None, status=None, output=(), reject=(), emulator=None):
        # A module queued by its name runs with the drives rooted in the
        # subfolder of that name: what it queues in turn lies there.
        # An entry is the module's place in the folder, or "place=module".
        entries = [name.partition("=") for name in modules]
        ruqe2e.prepare_folder(folder, ["%s=%s.ruq" % (self.args.modules[module or place.split("/")[-1]], place)
                                       for place, _, module in entries])
        if config_text is not None:
            (Path(folder) / "app.yve").write_text(config_text)
        result = ruqe2e.run_host(self.args.host, folder, emulator or self.args.emulator_arg, self.args.timeout)
        if status is not None and status < 0:
            # Ended by a signal, which check_result counts as a failure.
            problems = ruqe2e.check_result(result, None, output, reject)
            problems = [p for p in problems if not p.startswith("the host was")]
            if result.status != status:
                problems.append("the host ended with %s, expected signal %d" % (result.describe_status(), -status))
        else:
            problems = ruqe2e.check_result(result, status, output, reject)
        try:
            logs = crash_logs(folder)
        except AssertionError as error:
            problems.append(str(error))
            logs = {}
        if problems:
            self.failures.append("%s (%s): %s\n---- output\n%s---- errors\n%s----" %
                                 (what, folder, "; ".join(problems), result.stdout, result.stderr))
        return result, logs

    def expect(self, what, condition, detail=""):
        if not condition:
            self.failures.append("%s: %s" % (what, detail))


def report_matches(report, pattern):
    # After the backtrace: where in the module the fault was, and its callers.
    return re.match(pattern + r"( \[ip=0x[0-9a-f]{8}\])?(\nBacktrace:\n(frame \d+: [^\n]*\n)*)?"
                    r"(\n?In the module: [^\n]*(\n  called from [^\n]*)*)?$", report)


def chain(runner, folder):
    """Four modules, each queueing the next and faulting its own way; the
    fifth checks what the fourth left and ends with 9. Each crash log lies
    on its module's RAM drive."""
    result, logs = runner.run(
        "the chain of crashes", folder,
        ["crash_null", "crash_stack", "crash_stack/crash_undefined", "crash_undefined/crash_divide",
         "crash_divide/crash_after"],
        "[RUQ]\nGameExecutable=crash_null\n", 9,
        ["^crash: crash_null faults now$", NULL_WRITE, GUARDED_STACK, UNDEFINED, DIVIDE,
         "^crash_after: runs after the crashes$", r"^ruqtest: 2 checks, 0 failed$"],
        ["not reached", "could not queue"])
    expected = {"": NULL_WRITE, "crash_stack/": GUARDED_STACK, "crash_undefined/": UNDEFINED,
                "crash_divide/": DIVIDE}
    for prefix, pattern in expected.items():
        found = [name for name in logs if re.fullmatch(re.escape(prefix) + r"crashlog-\d+\.txt", name)]
        runner.expect("the crash log in %r of %s" % (prefix, folder),
                      len(found) == 1 and report_matches(logs[found[0]], pattern), "%r: %r" % (found, logs))
    runner.expect("four crash logs in %s" % folder, len(logs) == 4, repr(sorted(logs)))
    # What the console showed is what the log holds.
    for report in logs.values():
        runner.expect("the console report of a log in %s" % folder, report in result.stdout, report)


def hundred_inside_host_calls(runner, folder, emulator):
    """A hundred crashes in a row, each inside a host function (files,
    settings, compression, surface, sound, sockets, messages, hashing, secure
    storage), then a run that uses all of them: whatever an abandoned call
    held is free again, each crash has its log and its message."""
    (folder / "crash_hostcalls").mkdir(parents=True)
    (folder / "crash_hostcalls" / "count.txt").write_bytes(bytes([1, 0]))
    for place in (folder, folder / "crash_hostcalls"):
        (place / "app.yve").write_text("[hostcalls]\nAnswer=42\n")
    result, logs = runner.run("a hundred crashes inside host calls", folder,
                              ["crash_hostcalls", "crash_hostcalls/crash_hostcalls"], None, 0,
                              ["^hostcalls: runs after the crashes$", r"^ruqtest: \d+ checks, 0 failed$"],
                              ["not reached", "cannot", "Can't open"], emulator)
    crashes = result.stdout.count("sighandler: 11 ")
    runner.expect("a hundred crashes inside host calls", crashes == 100, str(crashes))
    runner.expect("a crash log for each", len(logs) == 100, str(len(logs)))
    inside = [report for report in logs.values() if re.match(
        r"Memory exception \(11\) attempting to access: 0x[0-9a-f]{8} inside the Zolvane function ruq\w+ ", report)]
    runner.expect("every log names the host function", len(inside) == 100, str(len(inside)))
    # The console line and the message after it: a message path left busy
    # by a crash inside it would drop every later one.
    lines = [line for line in result.stdout.split("\n") if line.startswith("Memory exception (11)")]
    runner.expect("each report on the console and in its message", len(lines) == 200, str(len(lines)))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", action="append", default=[], help="NAME=file.ruq")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--descriptors", type=int, default=48)
    args = parser.parse_args()
    args.modules = {}
    for item in args.module:
        name, _, path = item.partition("=")
        args.modules[name] = str(Path(path).resolve())  # the file keeps its name

    runner = Runner(args)
    base = Path(tempfile.mkdtemp(prefix="ruqcrash-"))
    try:
        chain(runner, base / "chain")
        # The crash log lands on the RAM drive of a data folder far deeper
        # than an application path.
        for length in (200, 1000):
            chain(runner, deep_folder(base / ("deep%d" % length), length))

        # The crashing module is the last: its kind is the exit status.
        _, logs = runner.run("a crash in the last module", base / "alone", ["crash_alone"], None, 1,
                             [NULL_WRITE, "^" + NULL_WRITE + "$"])
        runner.expect("the last module's crash log",
                      len(logs) == 1 and report_matches(list(logs.values())[0], NULL_WRITE), repr(logs))

        # The message to the user follows the console line unless "autostop"
        # asks for an unattended run.
        for setting, copies in ((None, 2), ("[RUQ]\nautostop=1\n", 1)):
            result, logs = runner.run("the message with %r" % setting, base / ("message%d" % copies),
                                      ["crash_alone"], setting, 1)
            lines = [line for line in result.stdout.split("\n") if line == NULL_WRITE.replace("\\", "")]
            runner.expect("copies of the report with %r" % setting, len(lines) == copies and len(logs) == 1,
                          "%d copies, %d logs" % (len(lines), len(logs)))

        # Left to the default action: the process ends by the signal, with
        # no crash log and no message box.
        for setting in ("[RUQ]\nHandleCPUExceptions=0\n", "[commandline]\ndb=1\n"):
            _, logs = runner.run("not handling (%s)" % setting.strip(), base / ("unhandled%d" % len(setting)),
                                 ["crash_alone"], setting, -11,
                                 ["^" + NULL_WRITE + "$(\n.*)*\n^Zolvane is not handling this exception$"],
                                 ["crash: not reached"])
            runner.expect("no crash log when not handling (%s)" % setting.strip(), not logs, repr(logs))

        # A fault inside a host function is the host's, named by its slot.
        runner.run("a fault inside a host function", base / "host", ["crash_host", "crash_after=crash_after_host"],
                   "[RUQ]\nGameExecutable=crash_host\n", 9,
                   [HOST_FAULT, "^crash_after: runs after the crashes$", r"^ruqtest: 2 checks, 0 failed$"])

        # A fault on the audio thread, in an end-of-sample callback: reported
        # by that callback, the module ended on the main thread as after any
        # crash, and the queued module runs.
        _, logs = runner.run("a fault in a sound callback", base / "sound", ["crash_audio", "crash_after=crash_after_host"],
                             "[RUQ]\nGameExecutable=crash_audio\n", 9,
                             ["^crash_audio: playing$", "^" + SOUND_CALLBACK,
                              "^crash_after: runs after the crashes$", r"^ruqtest: 2 checks, 0 failed$"],
                             ["not reached", "could not (queue|play)"])
        runner.expect("the sound callback's crash log",
                      len(logs) == 1 and report_matches(list(logs.values())[0], SOUND_CALLBACK), repr(logs))

        # A hundred crashes in a row with few descriptors to spare: a log or
        # module file left open per crash would run out long before the end,
        # a stack or fibre left behind would lose the last report's "Stack".
        emulator = ["prlimit", "--nofile=%d" % args.descriptors] + args.emulator_arg
        # The first run counts in the data folder, the queued ones in their
        # own subfolder, where the count starts at the first run's 1.
        (base / "repeat" / "crash_repeat").mkdir(parents=True)
        (base / "repeat" / "crash_repeat" / "count.txt").write_bytes(bytes([1, 0]))
        result, logs = runner.run("a hundred crashes", base / "repeat", ["crash_repeat", "crash_repeat/crash_repeat"],
                                  None, 1,
                                  ["^crash_repeat: last run overflows its stack$", GUARDED_STACK],
                                  ["cannot"], emulator)
        counter = base / "repeat" / "crash_repeat" / "count.txt"
        count = counter.read_bytes() if counter.exists() else b""
        runner.expect("a hundred runs", count == bytes([100, 0]), repr(count))
        runner.expect("a hundred crash reports", result.stdout.count("sighandler: 11 ") == 100,
                      str(result.stdout.count("sighandler: 11 ")))
        runner.expect("a hundred crash logs", len(logs) == 100, str(len(logs)))

        hundred_inside_host_calls(runner, base / "hostcalls", emulator)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    for failure in runner.failures:
        print("FAIL", failure)
    print("crash_e2e: %d failed" % len(runner.failures))
    return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
