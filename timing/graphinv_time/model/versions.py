"""What a report records of the software it timed: the GiNaC and CLN that
graphinv loads (their versions as the libraries themselves state them, and
a digest of each library file, so that two builds of one version can be told
apart) and graphinv's own path and digest. Python's standard library only."""

import ctypes
import hashlib
import os
import re
import subprocess

# Each library's version numbers, as the exported constants it defines.
VERSION_SYMBOLS = {
    "ginac": ("libginac.so", ["_ZN5GiNaC13version_majorE", "_ZN5GiNaC13version_minorE",
                              "_ZN5GiNaC13version_microE"]),
    "cln": ("libcln.so", ["_ZN3cln13version_majorE", "_ZN3cln13version_minorE",
                          "_ZN3cln18version_patchlevelE"]),
}


def loaded_libraries(program, environment=None):
    """{file name: path} of the shared libraries the loader gives `program`
    (from ldd, in `environment`, this process's when None); empty where ldd
    cannot tell."""
    try:
        completed = subprocess.run(["ldd", program], capture_output=True, text=True, timeout=30,
                                   env=environment, errors="surrogateescape")
    except (OSError, subprocess.SubprocessError):
        return {}
    # "name => path (address)": a path may hold spaces, or bytes not UTF-8.
    found = re.findall(r"^\s*(\S+) => (/.*) \(0x[0-9a-f]+\)$", completed.stdout, re.MULTILINE)
    return dict(found)


def digest(path):
    """The SHA-256 of the file at `path`, or None."""
    hashed = hashlib.sha256()
    try:
        with open(path, "rb") as handle:
            for block in iter(lambda: handle.read(1 << 20), b""):
                hashed.update(block)
    except OSError:
        return None
    return hashed.hexdigest()


def library_version(path, symbols):
    """"major.minor.micro" read from the library's own constants, or None."""
    try:
        library = ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)
        return ".".join(str(ctypes.c_int.in_dll(library, symbol).value) for symbol in symbols)
    except (OSError, ValueError):
        return None


def describe(graphinv, version, environment=None):
    """The machine entries naming what `graphinv` runs with: "ginac_version",
    "cln_version", "ginac_library", "ginac_sha256", "cln_library",
    "cln_sha256", "graphinv_version" (`version`, graphinv-time's and its
    graphinv's), "graphinv_path" and "graphinv_sha256"; the libraries as
    the loader finds them in `environment` (this process's when None)."""
    libraries = loaded_libraries(graphinv, environment)
    found = {}
    for name, (prefix, symbols) in VERSION_SYMBOLS.items():
        path = next((path for soname, path in libraries.items() if soname.startswith(prefix)),
                    None)
        found[f"{name}_version"] = library_version(path, symbols) if path else None
        found[f"{name}_library"] = path
        found[f"{name}_sha256"] = digest(path) if path else None
    graphinv_path = os.path.realpath(graphinv)
    return dict(found, graphinv_version=version, graphinv_path=graphinv_path,
                graphinv_sha256=digest(graphinv_path))


def same_build(machine, other):
    """Whether two reports' machines ran the same GiNaC and CLN build: the
    same versions and, where both record them, the same library digests."""
    for key in ("ginac_version", "cln_version", "ginac_sha256", "cln_sha256"):
        mine, theirs = machine.get(key), other.get(key)
        if key.endswith("version") and mine != theirs:
            return False
        if mine is not None and theirs is not None and mine != theirs:
            return False
    return True
