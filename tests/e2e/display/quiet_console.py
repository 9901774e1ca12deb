import re


def check(result):
    # What the libraries would say on their own (ALSA's lines, a text-art
    # driver's drawing) has no place beside the host's own lines.
    assert result.stderr.strip() == "", "the error stream is not empty:\n" + result.stderr
    for line in ("No display", "sound: no sound device"):
        count = len(re.findall("^" + line, result.stdout, re.MULTILINE))
        # Said once where it applies (the test's OUTPUT asks for the line), never more.
        assert count <= 1, "%r said %d times" % (line, count)
    assert "\x1b[" not in result.stdout, "terminal escapes on the console (a text-art driver drew there)"
