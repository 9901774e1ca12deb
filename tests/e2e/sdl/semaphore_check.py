import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import native  # noqa: E402


def sem_lines(text):
    return "\n".join(line for line in text.splitlines() if line.startswith("sem "))


def check(result):
    folder = native.run_native("semaphore")
    try:
        theirs = sem_lines((folder / "stdout.txt").read_text())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    native.compare_lines("semaphores", sem_lines(result.stdout), theirs)
