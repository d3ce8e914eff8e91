"""A build's graphinv loads its libraries from its prefix and the system,
never from the working directory: graphinv built by build_graphinv (what
every build runs) against a prefix holding the system's libginac, the
system's CLN beside it as a build of cln = debian has, then run from a
directory holding a marker library of each name it loads.

Run by ctest with GINAC_BUILDS (the ginac_builds directory) and PROJECT (the
sources graphinv is built from, only read) in the environment."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ["GINAC_BUILDS"])
import autotools  # noqa: E402

PROJECT = os.environ["PROJECT"]
# Writes a file where loaded, and ends the process before graphinv runs.
MARKER_SOURCE = r"""
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void loaded(void) {
  close(open("MARKER_LOADED", O_WRONLY | O_CREAT, 0600));
  _exit(97);
}
"""


def dynamic_entries(program, tag):
    """The values of the dynamic section's `tag` lines (NEEDED, RUNPATH)."""
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", program], capture_output=True,
                             text=True, check=True).stdout
    return re.findall(rf"\({tag}\)\s+[^\[]*\[(.*)\]$", dynamic, re.MULTILINE)


def system_prefix(prefix):
    """A prefix whose lib/ holds the system's libginac and a ginac.pc that
    names it, as a GiNaC build's prefix does."""
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "ginac"], capture_output=True,
                            text=True, check=True).stdout.strip()
    os.makedirs(os.path.join(prefix, "lib", "pkgconfig"))
    for name in os.listdir(libdir):
        if name.startswith("libginac.so"):
            shutil.copy(os.path.join(libdir, name), os.path.join(prefix, "lib"),
                        follow_symlinks=False)
    with open(os.path.join(libdir, "pkgconfig", "ginac.pc"), encoding="utf-8") as handle:
        description = re.sub(r"(?m)^libdir=.*$", f"libdir={prefix}/lib", handle.read())
    with open(os.path.join(prefix, "lib", "pkgconfig", "ginac.pc"), "w",
              encoding="utf-8") as handle:
        handle.write(description)


class RunPath(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="run_path_test")
        cls.prefix = os.path.join(cls.scratch, "prefix")
        system_prefix(cls.prefix)
        cls.program = autotools.build_graphinv(PROJECT, os.path.join(cls.scratch, "graphinv"),
                                               cls.prefix, 4, os.path.join(cls.scratch, "log"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_the_run_path_is_the_prefix_alone(self):
        self.assertEqual(dynamic_entries(self.program, "RUNPATH"),
                         [os.path.join(self.prefix, "lib")])

    def test_no_library_in_the_working_directory_is_loaded(self):
        here = tempfile.mkdtemp(dir=self.scratch)
        source = os.path.join(here, "marker.c")
        with open(source, "w", encoding="utf-8") as handle:
            handle.write(MARKER_SOURCE)
        needed = [name for name in dynamic_entries(self.program, "NEEDED")
                  if not name.startswith("libc.so")]
        beside = os.listdir(os.path.join(self.prefix, "lib"))
        self.assertTrue(set(needed) - set(beside), "every library it loads is in the prefix")
        for name in needed:
            subprocess.run(["cc", "-shared", "-fPIC", f"-Wl,-soname,{name}", "-o",
                            os.path.join(here, name), source], check=True)
        completed = subprocess.run([self.program], input="a b\n", capture_output=True,
                                   text=True, cwd=here, timeout=60)
        self.assertFalse(os.path.exists(os.path.join(here, "MARKER_LOADED")))
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(completed.stdout.splitlines()[-1], "Success")


if __name__ == "__main__":
    unittest.main()
