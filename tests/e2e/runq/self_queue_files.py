# Each run of the module queued by its own file name saved its file in the
# data folder, beside the module; no folder was made in its name.
def check(result):
    for run in range(3):
        saved = result.folder / ("run%d.txt" % run)
        assert saved.is_file(), "run %d saved no %s" % (run, saved.name)
        assert saved.read_bytes() == b"saved\n", saved.read_bytes()
    assert (result.folder / "game.ruq").is_file(), "the module file is gone"
