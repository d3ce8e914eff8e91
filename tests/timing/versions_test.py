"""A library's version read from its file (versions.library_version), never
by loading it: the same as the library states when loaded, for the GiNaC and
CLN graphinv loads, stripped or without section headers too; None, at once
and with no exception, for whatever else a file named libginac.so.11 may be.

Run by ctest with Debian's python3 (which has pyelftools), timing/ on
PYTHONPATH and GRAPHINV, a graphinv linked to GiNaC, in the environment."""

import ctypes
import os
import random
import shutil
import subprocess
import tempfile
import time
import unittest

from graphinv_time.model import versions

GRAPHINV = os.environ["GRAPHINV"]
LOADED = versions.loaded_libraries(GRAPHINV)
LIBRARIES = {name: next(path for soname, path in LOADED.items() if soname.startswith(prefix))
             for name, (prefix, _) in versions.VERSION_SYMBOLS.items()}
GINAC_SYMBOLS = versions.VERSION_SYMBOLS["ginac"][1]
# The most one read of a damaged file may take.
READ_SECONDS = 5


def stated_version(path, symbols):
    """The version the library at `path` states once loaded: the oracle, for
    the system's own libraries only."""
    library = ctypes.CDLL(path, mode=ctypes.RTLD_LOCAL)
    return ".".join(str(ctypes.c_int.in_dll(library, symbol).value) for symbol in symbols)


def copy(scratch, name="libginac.so.11"):
    """A copy of graphinv's libginac in `scratch`, as bytes and its path."""
    path = os.path.join(scratch, name)
    shutil.copyfile(LIBRARIES["ginac"], path)
    with open(path, "rb") as handle:
        return bytearray(handle.read()), path


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def without_section_headers(scratch):
    """libginac with its header naming no section table, as sstrip leaves it."""
    data, path = copy(scratch)
    shoff, shnum = 0x28, 0x3c
    data[shoff:shoff + 8] = bytes(8)
    data[shnum:shnum + 4] = bytes(4)
    write(path, data)
    return path


def stripped(scratch):
    _, path = copy(scratch)
    subprocess.run(["strip", "--strip-all", path], check=True)
    return path


def truncated(scratch):
    data, path = copy(scratch)
    write(path, data[:4096])
    return path


def header_then_noise(scratch):
    data, path = copy(scratch)
    write(path, data[:64] + random.Random(7).randbytes(len(data) - 64))
    return path


def text_file(scratch):
    path = os.path.join(scratch, "libginac.so.11")
    write(path, b"INPUT(-lginac)\n")
    return path


def empty_file(scratch):
    path = os.path.join(scratch, "libginac.so.11")
    write(path, b"")
    return path


def symlink_loop(scratch):
    path = os.path.join(scratch, "libginac.so.11")
    os.symlink("libginac.so", path)
    os.symlink("libginac.so.11", os.path.join(scratch, "libginac.so"))
    return path


def directory(scratch):
    path = os.path.join(scratch, "libginac.so.11")
    os.mkdir(path)
    return path


def fifo(scratch):
    path = os.path.join(scratch, "libginac.so.11")
    os.mkfifo(path)
    return path


def cln_as_ginac(scratch):
    """A real library that exports none of GiNaC's constants."""
    return LIBRARIES["cln"]


# (case, makes the file in a scratch directory, whether it still states
# GiNaC's version).
ODD_FILES = [
    ("stripped of its symbol table", stripped, True),
    ("without section headers", without_section_headers, True),
    ("cut after 4 KiB", truncated, False),
    ("an ELF header, then noise", header_then_noise, False),
    ("a linker script", text_file, False),
    ("empty", empty_file, False),
    ("a symlink loop", symlink_loop, False),
    ("a directory", directory, False),
    ("a FIFO no one writes to", fifo, False),
    ("another library, exporting none of the constants", cln_as_ginac, False),
]


class LibraryVersions(unittest.TestCase):
    def test_the_loaded_libraries_version_is_read_from_its_file(self):
        for name, (_, symbols) in versions.VERSION_SYMBOLS.items():
            with self.subTest(name):
                self.assertEqual(versions.library_version(LIBRARIES[name], symbols),
                                 stated_version(LIBRARIES[name], symbols))

    def test_an_odd_file_gives_its_version_or_none_at_once(self):
        expected = stated_version(LIBRARIES["ginac"], GINAC_SYMBOLS)
        for name, make, states in ODD_FILES:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                path = make(scratch)
                began = time.monotonic()
                found = versions.library_version(path, GINAC_SYMBOLS)
                self.assertLess(time.monotonic() - began, READ_SECONDS)
                self.assertEqual(found, expected if states else None)

    def test_a_damaged_library_gives_its_version_or_none(self):
        # Bytes changed at random, over the whole file and over its first
        # pages (headers, dynamic table, hash table): never an exception.
        expected = stated_version(LIBRARIES["ginac"], GINAC_SYMBOLS)
        draw = random.Random(39)
        with tempfile.TemporaryDirectory() as scratch:
            original, path = copy(scratch)
            for trial in range(60):
                data = bytearray(original)
                span = len(data) if trial % 2 else 1 << 16
                for _ in range(draw.randint(1, 40)):
                    data[draw.randrange(span)] = draw.randrange(256)
                write(path, data)
                with self.subTest(trial=trial):
                    began = time.monotonic()
                    self.assertIn(versions.library_version(path, GINAC_SYMBOLS), (expected, None))
                    self.assertLess(time.monotonic() - began, READ_SECONDS)


if __name__ == "__main__":
    unittest.main()
