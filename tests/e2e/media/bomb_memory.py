# The host's peak resident memory (qemu-arm's, guest and translator
# together) while it refused the JPEG bombs: libjpeg never got to allocate
# for the claimed sizes, which would take gigabytes.
import resource

LIMIT_KB = 200 * 1024


def check(result):
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    assert peak < LIMIT_KB, "peak resident memory %d KB, limit %d KB" % (peak, LIMIT_KB)
