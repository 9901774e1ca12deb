# The block the module left, checked against an Adler-32 computed here.
import struct
import zlib


def check(result):
    stored = result.folder / "appdata.qot"
    assert stored.exists(), "no appdata.qot in the data folder"
    data = b"saved by the first run"
    content = stored.read_bytes()
    assert content == struct.pack("<I", zlib.adler32(data)) + data, "appdata.qot holds %r" % content[:40]
    pending = sorted(p.name for p in result.folder.glob("appdata.qot.*"))
    assert not pending, "pending blocks were left beside it: %s" % ", ".join(pending)
