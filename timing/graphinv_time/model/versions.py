"""What a report records of the software it timed: the GiNaC and CLN that
graphinv loads (their versions as the libraries themselves state them, and
a digest of each library file, so that two builds of one version can be told
apart) and graphinv's own path and digest. The versions are read from the
library files (pyelftools), never by loading them: a library's own code
never runs inside graphinv-time."""

import hashlib
import os
import re
import stat
import subprocess

# Only a library's version needs pyelftools (Debian's python3-pyelftools, a
# dependency of graphinv-time): reports are read, compared and drawn without it.
try:
    from elftools.elf.dynamic import DynamicSegment
    from elftools.elf.elffile import ELFFile
    from elftools.elf.hash import ELFHashTable, GNUHashTable
except ImportError:
    DynamicSegment = ELFFile = ELFHashTable = GNUHashTable = None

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
    """"major.minor.micro" from the library's own constants `symbols`, read
    from its file as the loader would map them, or None where the file is
    not a regular ELF file exporting them all (or pyelftools is missing)."""
    if ELFFile is None:
        return None
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    if not stat.S_ISREG(os.fstat(descriptor).st_mode):
        os.close(descriptor)
        return None
    with open(descriptor, "rb") as handle:
        try:
            elf = ELFFile(handle)
            values = [exported_int(elf, symbol) for symbol in symbols]
        # pyelftools meets a damaged file with errors of its own, of the
        # struct and stream reads beneath it and of whatever field it then
        # misreads: any of them means the version is not known.
        except Exception:
            return None
    return None if None in values else ".".join(map(str, values))


def exported_int(elf, symbol):
    """The int the dynamic symbol `symbol` of `elf` holds in its file (zero
    where it lies past the file's part of its segment, as in .bss), or None
    where no loaded segment defines it as a 4-byte object."""
    found = dynamic_symbol(elf, symbol)
    entry = found.entry if found is not None else None
    if entry is None or entry.st_shndx == "SHN_UNDEF" or entry.st_info.type != "STT_OBJECT" \
            or entry.st_size != 4:
        return None
    for segment in elf.iter_segments(type="PT_LOAD"):
        start = entry.st_value - segment["p_vaddr"]
        if 0 <= start and start + 4 <= segment["p_filesz"]:
            elf.stream.seek(segment["p_offset"] + start)
            data = elf.stream.read(4)
            return int.from_bytes(data, "little" if elf.little_endian else "big", signed=True) \
                if len(data) == 4 else None
        if 0 <= start and start + 4 <= segment["p_memsz"]:
            return 0
    return None


def dynamic_symbol(elf, symbol):
    """The dynamic symbol `symbol` of `elf`, looked up as the loader does:
    in the hash table its dynamic segment names (section headers may be
    gone); None where it has none or no such symbol."""
    dynamic = next(elf.iter_segments(type="PT_DYNAMIC"), None)
    if not isinstance(dynamic, DynamicSegment):
        return None
    for tag, table in (("DT_GNU_HASH", GNUHashTable), ("DT_HASH", ELFHashTable)):
        address = next((found.entry.d_ptr for found in dynamic.iter_tags(tag)), None)
        offset = next(elf.address_offsets(address), None) if address is not None else None
        if offset is not None:
            return table(elf, offset, dynamic).get_symbol(symbol)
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
