#!/usr/bin/env python3
"""What each formatting engine adds to a module: the code and data of the
same benchmark module built with only the SDK's engine and with only
newlib's, and of the module with neither call (the floor)."""
import subprocess
import sys


def size_of(elf):
    out = subprocess.run(["arm-none-eabi-size", "-A", elf], capture_output=True, text=True, check=True).stdout
    total = 0
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[0] in (".text", ".rodata", ".data", ".init_array", ".ARM.exidx", ".ARM.extab"):
            total += int(parts[1])
    return total


def main(argv):
    sdk, newlib = size_of(argv[1]), size_of(argv[2])
    print("module code and data: SDK engine %d bytes, newlib engine %d bytes (%+d)" % (sdk, newlib, sdk - newlib))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
