#!/usr/bin/env python3
"""The host's packages as a device or a Debian system gets them.

Deb: scripts/make-deb's package passes lintian with no error or warning, its
Depends carry the versions the host's symbols need, and its host is stripped
with the debug information beside the package. Ipk: ruqpkg's package holds a
stripped host and the libraries a device lacks, which the host loads from
the package's lib/. Check: ruqpkg --check lists what readelf reads in the
host, and packaging refuses a host that could not work on a device.
"""

import argparse
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

TOP = Path(__file__).resolve().parents[3]
RUQPKG = TOP / "sdk/tools/ruqpkg"
READELF = "arm-linux-gnueabi-readelf"
SKIPPED = 77
OPTIONS = None


def readelf(*args):
    return subprocess.run([READELF, "-W"] + list(args), capture_output=True, text=True, check=True).stdout


def section_names(path):
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", readelf("-S", str(path)), re.M)


def readelf_needs(path):
    """(NEEDED libraries in order, {library: [versions]}, RUNPATH or None) as
    binutils reads them."""
    dynamic = readelf("-d", str(path))
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    runpath = re.search(r"\(RUNPATH\)\s+Library runpath: \[([^\]]*)\]", dynamic)
    versions, current = {}, None
    in_needs = False
    for line in readelf("-V", str(path)).splitlines():
        if line.startswith("Version needs section"):
            in_needs = True
        elif line.startswith("Version ") and in_needs:
            in_needs = False
        if not in_needs:
            continue
        file_line = re.search(r"File: (\S+)\s+Cnt:", line)
        name_line = re.search(r"Name: (\S+)\s+Flags:", line)
        if file_line:
            current = versions.setdefault(file_line.group(1), [])
        elif name_line:
            current.append(name_line.group(1))
    return needed, versions, runpath.group(1) if runpath else None


def glibc_floor(version_lists):
    numbers = [tuple(int(n) for n in v[len("GLIBC_"):].split("."))
               for versions in version_lists for v in versions if re.fullmatch(r"GLIBC_[\d.]+", v)]
    return ".".join(str(n) for n in max(numbers))


def debuglink(path):
    """(file name, CRC-32) of the .gnu_debuglink section: the name, padded
    with zeros to four bytes, then the checksum."""
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / "link"
        subprocess.run(["arm-linux-gnueabi-objcopy", "--dump-section", ".gnu_debuglink=%s" % out,
                        str(path), str(Path(scratch) / "copy")], check=True)
        raw = out.read_bytes()
    return raw[:raw.index(b"\0")].decode(), int.from_bytes(raw[-4:], "little")


def sysroot_file(soname):
    for folder in ("lib/arm-linux-gnueabi", "usr/lib/arm-linux-gnueabi"):
        candidate = Path(OPTIONS.sysroot) / folder / soname
        if candidate.exists():
            return candidate.resolve()
    raise AssertionError("%s is not in the sysroot" % soname)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="packaging-"))

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def assert_stripped_with_debug_beside(self, host, debug):
        sections = section_names(host)
        self.assertEqual([s for s in sections if s.startswith(".debug_")], [], "debug sections left in the host")
        self.assertNotIn(".symtab", sections)
        self.assertIn(".debug_info", section_names(debug))
        name, crc = debuglink(host)
        self.assertEqual(name, debug.name)
        self.assertEqual(crc, zlib.crc32(debug.read_bytes()), "the debug link names another file's checksum")


class Deb(Scratch):
    def test_the_deb_passes_lintian_with_versioned_depends_and_a_stripped_host(self):
        made = subprocess.run([sys.executable, str(TOP / "scripts/make-deb"), "--host", OPTIONS.host,
                               "--output", str(self.scratch), "--sysroot", OPTIONS.sysroot],
                              capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        deb = Path(made.stdout.strip())

        lintian = subprocess.run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                                  str(deb)], capture_output=True, text=True)
        tags = [line for line in lintian.stdout.splitlines() if re.match(r"^[EW]: ", line)]
        self.assertEqual((lintian.returncode, tags), (0, []), lintian.stdout + lintian.stderr)

        depends = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True, text=True,
                                 check=True).stdout.strip().split(", ")
        _, versions, _ = readelf_needs(OPTIONS.host)
        self.assertIn("libc6 (>= %s)" % glibc_floor(versions.values()), depends)
        for package in ("libsdl1.2debian", "libsdl-mixer1.2", "zlib1g", "liblzma5", "libjpeg62-turbo"):
            with self.subTest(package=package):
                self.assertTrue(any(re.fullmatch(re.escape(package) + r" \(>= [^)]+\)", d) for d in depends),
                                "%s without a version in %s" % (package, depends))

        root = self.scratch / "root"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        host = root / "usr/bin/zolvane"
        self.assert_stripped_with_debug_beside(host, self.scratch / "zolvane.debug")
        self.assertIsNone(readelf_needs(host)[2], "a system install searches lib/ beside /usr/bin")
        for page in ("zolvane", "ruqrun"):
            with self.subTest(page=page):
                text = gzip.decompress((root / "usr/share/man/man1" / (page + ".1.gz")).read_bytes()).decode()
                self.assertTrue(text.startswith(".TH %s 1" % page.upper()))


class Ipk(Scratch):
    def test_the_ipk_holds_a_stripped_host_that_loads_the_bundled_libraries(self):
        data = self.scratch / "data"
        data.mkdir()
        shutil.copy(OPTIONS.hello, data)
        icon = TOP / "examples/breakout/screenshot-play.png"
        output = self.scratch / "out"
        output.mkdir()
        made = subprocess.run([sys.executable, str(RUQPKG), "--id", "com.example.hello", "--version", "1.0.0",
                               "--vendor", "Example", "--title", "Hello", "--icon", str(icon),
                               "--host", OPTIONS.host, "--sysroot", OPTIONS.sysroot, str(data),
                               "-o", str(output / "hello.ipk")], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        unpacked = self.scratch / "unpacked"
        unpacked.mkdir()
        subprocess.run(["ar", "x", str(output / "hello.ipk")], cwd=unpacked, check=True)
        subprocess.run(["tar", "xzf", "data.tar.gz"], cwd=unpacked, check=True)
        app = unpacked / "usr/palm/applications/com.example.hello"
        self.assert_stripped_with_debug_beside(app / "zolvane", output / "zolvane.debug")
        for soname in ("liblzma.so.5", "libjpeg.so.62"):
            with self.subTest(soname=soname):
                self.assertEqual((app / "lib" / soname).read_bytes(), sysroot_file(soname).read_bytes())

        # The dynamic linker's own account of where each library came from.
        environment = dict(os.environ, RUQ_HEADLESS="1", SDL_AUDIODRIVER="dummy")
        if OPTIONS.emulator:
            command = OPTIONS.emulator + ["-E", "LD_DEBUG=libs", str(app / "zolvane")]
        else:
            command, environment["LD_DEBUG"] = [str(app / "zolvane")], "libs"
        done = subprocess.run(command, cwd=app, env=environment, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 7, done.stdout + done.stderr)
        for soname in ("liblzma.so.5", "libjpeg.so.62"):
            with self.subTest(loaded=soname):
                self.assertRegex(done.stderr, r"calling init: %s\n" % re.escape(str(app / "lib" / soname)))


class Check(Scratch):
    def check(self, host, sysroot=None):
        return subprocess.run([sys.executable, str(RUQPKG), "--check", "--host", str(host),
                               "--sysroot", sysroot or OPTIONS.sysroot], capture_output=True, text=True)

    def test_check_lists_what_readelf_reads(self):
        done = self.check(OPTIONS.host)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        needed, versions, _ = readelf_needs(OPTIONS.host)
        listed = {}
        for line in lines[1:1 + len(needed)]:
            fields = line.split()
            listed[fields[0]] = (fields[1], sorted(fields[2:]))
        self.assertEqual(list(listed), needed)
        for soname in needed:
            with self.subTest(soname=soname):
                place = "bundled" if soname in ("liblzma.so.5", "libjpeg.so.62") else "device"
                self.assertEqual(listed[soname], (place, sorted(versions.get(soname, []))))
        bundled = {}
        for line in lines[lines.index("bundled in lib/, they need:") + 1:-1]:
            fields = line.split()
            bundled[(fields[0], fields[1])] = sorted(fields[2:])
        expected, floor = {}, [glibc_floor(versions.values())]
        for soname in ("liblzma.so.5", "libjpeg.so.62"):
            library_needed, library_versions, _ = readelf_needs(sysroot_file(soname))
            floor.append(glibc_floor(library_versions.values()))
            for library in library_needed:
                expected[(soname, library)] = sorted(library_versions.get(library, []))
        self.assertEqual(bundled, expected)
        lowest = max(floor, key=lambda v: [int(n) for n in v.split(".")])
        self.assertEqual(lines[-1].split()[:3], ["lowest", "glibc:", lowest])

    def test_packaging_refuses_a_host_a_device_could_not_run(self):
        no_search = self.scratch / "zolvane-no-runpath"
        shutil.copyfile(OPTIONS.host, no_search)
        subprocess.run([sys.executable, "-c", "import importlib.machinery as m; "
                        "m.SourceFileLoader('ruqpkg', %r).load_module().drop_search_path(%r)"
                        % (str(RUQPKG), str(no_search))], check=True)
        self.assertIsNone(readelf_needs(no_search)[2])
        self.assertEqual(readelf_needs(no_search)[0], readelf_needs(OPTIONS.host)[0])
        empty = self.scratch / "empty-sysroot"
        empty.mkdir()
        cases = [
            (no_search, None, "does not look in lib/ beside itself"),
            (Path(sys.executable).resolve(), None, "is not an ARM program"),
            (OPTIONS.host, str(empty), "liblzma.so.5, which the package must bring, is not in the sysroot"),
        ]
        for host, sysroot, message in cases:
            with self.subTest(message=message):
                done = self.check(host, sysroot)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(message, done.stderr)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("host", "sysroot", "hello"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--emulator-arg", action="append", default=[], dest="emulator")
    OPTIONS, rest = parser.parse_known_args()
    for name in ("host", "hello"):
        setattr(OPTIONS, name, str(Path(getattr(OPTIONS, name)).resolve()))
    if rest and rest[0] == "Deb" and not shutil.which("lintian"):
        print("packaging: lintian is not installed (Debian package lintian), so the .deb is not checked: "
              "skipped")
        return SKIPPED
    for tool in (READELF, "dpkg-deb"):
        if not shutil.which(tool):
            print("packaging: %s is needed (binutils-arm-linux-gnueabi, dpkg): skipped" % tool)
            return SKIPPED
    program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
