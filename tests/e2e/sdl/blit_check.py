import pathlib
import shutil
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import native  # noqa: E402


def check(result):
    ours = (result.folder / "blit.txt").read_text()
    folder = native.run_native("blit")
    try:
        native.compare_lines("blit.txt", ours, (folder / "blit.txt").read_text())
    finally:
        shutil.rmtree(folder, ignore_errors=True)
