"""A developer's loop on their own GiNaC tree: make_builds.py --tree DIR
--name NAME builds it, says it up to date while nothing changed, and after
a change makes it again in its kept copy without configuring again, make
remaking only what the change touched; builds.json keeps the other builds'
entries. The tree is a stand-in whose make copies each source to its object
and whose install puts the system's libginac in the prefix, so graphinv
really links. Also: the line a failed step is told by.

Run by ctest with GINAC_BUILDS (the ginac_builds directory) and PROJECT in
the environment."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.environ["GINAC_BUILDS"])
import steps  # noqa: E402

GINAC_BUILDS = os.environ["GINAC_BUILDS"]
# configure records that it ran (in the build's directory, beside the copy)
# and where the prefix is.
CONFIGURE = """#!/bin/sh
echo configure >> ../configure.calls
for argument; do case $argument in --prefix=*) echo "PREFIX = ${argument#--prefix=}" > prefix.mk;; esac; done
"""
# Each source is "compiled" once it is newer than its object; install puts
# the system's libginac and a ginac.pc naming the prefix there.
GINAC_MAKEFILE = """include ../prefix.mk
all: add.o mul.o
%.o: %.cpp
\tcp $< $@
\techo $< >> ../../compiled.calls
install: all
\tmkdir -p $(PREFIX)/lib/pkgconfig
\tcp -P {libdir}/libginac.so* $(PREFIX)/lib/
"""
TOP_MAKEFILE = """include prefix.mk
install-pkgconfigDATA:
\tsed 's|^libdir=.*|libdir=$(PREFIX)/lib|' {libdir}/pkgconfig/ginac.pc > $(PREFIX)/lib/pkgconfig/ginac.pc
"""


def stand_in_tree(tree):
    """Writes the stand-in GiNaC tree at `tree`."""
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "ginac"], capture_output=True,
                            text=True, check=True).stdout.strip()
    os.makedirs(os.path.join(tree, "ginac"))
    files = {"configure": CONFIGURE, "Makefile": TOP_MAKEFILE.format(libdir=libdir),
             "ginac/Makefile": GINAC_MAKEFILE.format(libdir=libdir),
             "ginac/add.cpp": "add\n", "ginac/mul.cpp": "mul\n"}
    for name, text in files.items():
        with open(os.path.join(tree, name), "w", encoding="utf-8") as handle:
            handle.write(text)
    os.chmod(os.path.join(tree, "configure"), 0o755)


def lines_of(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read().split()


class DevelopersLoop(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="rebuild_test")
        self.tree, self.out = os.path.join(self.scratch, "my-ginac"), os.path.join(
            self.scratch, "out")
        stand_in_tree(self.tree)

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def made(self):
        """make_builds.py on the tree: its status and its one line."""
        completed = subprocess.run(
            [sys.executable, os.path.join(GINAC_BUILDS, "make_builds.py"), "--tree", self.tree,
             "--name", "mine", "--out", self.out, "--jobs", "2"],
            capture_output=True, text=True, timeout=600)
        return completed.returncode, completed.stdout.strip()

    def test_a_change_is_made_again_in_the_kept_copy_and_nothing_else(self):
        os.makedirs(self.out)
        other = {"name": "other", "build": "other=/x/graphinv:/x/lib"}
        with open(os.path.join(self.out, "builds.json"), "w", encoding="utf-8") as handle:
            json.dump([other], handle)
        here = os.path.join(self.out, "mine")
        for words in ("built", "up to date"):
            with self.subTest(words):
                status, line = self.made()
                self.assertEqual(status, 0, line)
                self.assertRegex(line, rf"^ginac-builds: mine: {words} \(")
                self.assertEqual(sorted(lines_of(os.path.join(here, "compiled.calls"))),
                                 ["add.cpp", "mul.cpp"])
        # A one-line change a second on, so that its time is newer.
        time.sleep(1.1)
        with open(os.path.join(self.tree, "ginac", "add.cpp"), "a", encoding="utf-8") as handle:
            handle.write("one line more\n")
        status, line = self.made()
        self.assertEqual(status, 0, line)
        self.assertRegex(line, r"^ginac-builds: mine: remade \(1 changed file\) ")
        compiled = lines_of(os.path.join(here, "compiled.calls"))
        self.assertEqual((sorted(compiled[:2]), compiled[2:]),
                         (["add.cpp", "mul.cpp"], ["add.cpp"]))
        self.assertEqual(lines_of(os.path.join(here, "configure.calls")), ["configure"])
        with open(os.path.join(here, "ginac", "ginac", "add.o"), encoding="utf-8") as handle:
            self.assertIn("one line more", handle.read())
        with open(os.path.join(self.out, "builds.json"), encoding="utf-8") as handle:
            listed = json.load(handle)
        self.assertEqual([entry["name"] for entry in listed], ["other", "mine"])
        program = listed[1]["build"].split("=", 1)[1].rsplit(":", 1)[0]
        completed = subprocess.run([program], input="a b\n", capture_output=True, text=True,
                                   timeout=60)
        self.assertEqual(completed.stdout.splitlines()[-1:], ["Success"], completed.stderr)


class FailedStep(unittest.TestCase):
    def test_the_line_a_failed_step_is_told_by(self):
        cases = [
            ("the compiler's first error, with its file and line",
             "make[1]: Entering directory\n"
             "add.cpp:42:7: error: expected ';' before '}' token\n"
             "add.cpp:50:1: error: 'x' was not declared in this scope\n"
             "make[1]: *** [Makefile:600: add.lo] Error 1\n"
             "make: *** [Makefile:400: all] Error 2\n",
             "add.cpp:42:7: error: expected ';' before '}' token"),
            ("a fatal error without a column",
             "In file included from mul.cpp:3:\n"
             "ex.h:10: fatal error: nothing.h: No such file or directory\n"
             "make: *** [Makefile:1: all] Error 2\n",
             "ex.h:10: fatal error: nothing.h: No such file or directory"),
            ("configure's own error",
             "checking for CLN... no\nconfigure: error: CLN 1.2.2 or later is needed\n",
             "configure: error: CLN 1.2.2 or later is needed"),
            ("apt's first E:",
             "E: Unable to find a source package for ginac\nE: later summary\n",
             "E: Unable to find a source package for ginac"),
            ("none that tells an error", "one\nlast words\n", "last words"),
            ("nothing at all", "", ""),
        ]
        for name, text, expected in cases:
            with self.subTest(name):
                self.assertEqual(steps.last_line(text), expected)


if __name__ == "__main__":
    unittest.main()
