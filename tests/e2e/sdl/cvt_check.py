import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import native  # noqa: E402


def cvt_lines(text):
    return "\n".join(line for line in text.splitlines() if line.startswith("cvt "))


def check(result):
    folder = native.run_native("cvt")
    try:
        theirs = cvt_lines((folder / "stdout.txt").read_text())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    assert theirs.count("\n") >= 20, "the native run printed too little:\n" + theirs
    native.compare_lines("audio conversion", cvt_lines(result.stdout), theirs)
