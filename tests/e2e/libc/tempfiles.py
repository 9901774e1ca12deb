# The temporary file the module left open is gone after the run; the folder
# it lived in stays.
def check(result):
    folder = result.folder / "tmp"
    assert folder.is_dir(), "no tmp folder on the RAM drive"
    left = sorted(p.name for p in folder.iterdir())
    assert not left, "temporary files left behind: %s" % ", ".join(left)
