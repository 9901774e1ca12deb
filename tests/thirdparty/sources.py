"""Debian source packages of the games, fetched with apt-get's deb-src method
through a private apt instance (its own source list, lists and cache under
the given folder: the system's apt configuration is left alone), checked
against the package's .dsc and unpacked once into the build tree.

    fetch("nikwi", "0.0.20120213-6", folder) -> folder/nikwi-0.0.20120213-6
"""
import hashlib
import re
import shutil
import subprocess
import tarfile
from pathlib import Path

KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
DEFAULT_MIRROR = "http://deb.debian.org/debian"
SUITE = "bookworm"


def system_mirror():
    """The Debian archive the machine's own apt uses (one-line or deb822 form)."""
    for path in sorted(Path("/etc/apt").glob("sources.list.d/*.sources")) + [Path("/etc/apt/sources.list")]:
        if not path.exists():
            continue
        for line in path.read_text(errors="replace").splitlines():
            line = line.strip()
            match = re.match(r"URIs:\s*(\S+)", line) or re.match(r"deb(?:-src)?\s+(?:\[[^]]*\]\s+)?(\S+)", line)
            if match and "security" not in match.group(1):
                return match.group(1).rstrip("/")
    return DEFAULT_MIRROR


def apt(folder, *args, cwd=None):
    options = ["-o", "Dir::Etc::SourceList=%s" % (folder / "sources.list"), "-o", "Dir::Etc::SourceParts=/dev/null",
               "-o", "Dir::State::Lists=%s" % (folder / "lists"), "-o", "Dir::Cache=%s" % (folder / "cache"),
               "-o", "APT::Sandbox::User=root", "-q"]
    return subprocess.run(["apt-get"] + options + list(args), capture_output=True, text=True, cwd=cwd)


def prepare_apt(folder):
    (folder / "lists" / "partial").mkdir(parents=True, exist_ok=True)
    (folder / "cache" / "archives" / "partial").mkdir(parents=True, exist_ok=True)
    (folder / "sources.list").write_text("deb-src [signed-by=%s] %s %s main\n" % (KEYRING, system_mirror(), SUITE))
    if not any((folder / "lists").glob("*Sources*")):
        done = apt(folder, "update")
        if done.returncode != 0 or not any((folder / "lists").glob("*Sources*")):
            raise RuntimeError("apt-get update of the private deb-src list in %s failed (is Debian's archive "
                               "reachable?):\n%s%s" % (folder, done.stdout, done.stderr))


def orig_tarball(dsc):
    """(name, sha256) of the upstream tarball that the .dsc lists."""
    text = dsc.read_text(errors="replace")
    section = text.split("Checksums-Sha256:", 1)[1]
    for line in section.splitlines()[1:]:
        if not line.startswith(" "):
            break
        digest, _, name = line.split()
        if ".orig.tar." in name:
            return name, digest
    raise RuntimeError("%s lists no .orig.tar file" % dsc)


def fetch(package, version, folder):
    folder = Path(folder)
    target = folder / ("%s-%s" % (package, version))
    if (target / ".unpacked").exists():
        return target
    prepare_apt(folder / "apt")
    downloads = folder / "downloads"
    downloads.mkdir(parents=True, exist_ok=True)
    dsc = downloads / ("%s_%s.dsc" % (package, version.split(":")[-1]))
    done = None
    if not dsc.exists():
        # It may fail on the Debian packaging tarball alone, which the games
        # do not need: the .dsc and the upstream tarball are checked below.
        done = apt(folder / "apt", "source", "--download-only", "%s=%s" % (package, version), cwd=downloads)
    if not dsc.exists():
        raise RuntimeError("apt-get source %s=%s gave no %s:\n%s%s" % (
            package, version, dsc.name, done.stdout if done else "", done.stderr if done else ""))
    name, digest = orig_tarball(dsc)
    tarball = downloads / name
    if not tarball.exists() or hashlib.sha256(tarball.read_bytes()).hexdigest() != digest:
        raise RuntimeError("%s is missing or does not match the sha256 %s that %s lists; delete %s and run again"
                           % (tarball, digest, dsc.name, downloads))
    shutil.rmtree(target, ignore_errors=True)
    unpack = folder / (target.name + ".unpack")
    shutil.rmtree(unpack, ignore_errors=True)
    with tarfile.open(tarball) as archive:
        archive.extractall(unpack, filter="tar")
    top = [entry for entry in unpack.iterdir()]
    shutil.move(str(top[0] if len(top) == 1 and top[0].is_dir() else unpack), target)
    shutil.rmtree(unpack, ignore_errors=True)
    (target / ".unpacked").write_text(name + "\n")
    return target
