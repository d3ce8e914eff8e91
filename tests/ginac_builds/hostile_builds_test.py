"""ginac_builds under hostile builds files and OUT directories: each case
runs make_builds.py from a copy of ginac_builds/ in a scratch checkout (a
fake .git, sources and an uncommitted file), its OUT holding another build,
Debian's shared sources and builds.json, so that a fault removes only
scratch files. Every GiNaC tree here is a fake whose configure fails: no
case builds GiNaC.

Run by ctest with GINAC_BUILDS (the ginac_builds directory) in the
environment."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

GINAC_BUILDS = os.environ["GINAC_BUILDS"]


def tree_listing(root):
    """Every path under `root` (symbolic links not followed), and what each
    is: the scratch tree's state before and after a case."""
    listing = {}
    for directory, subdirectories, files in os.walk(root):
        for name in subdirectories + files:
            path = os.path.join(directory, name)
            listing[os.path.relpath(path, root)] = (
                "link" if os.path.islink(path) else "dir" if os.path.isdir(path) else "file")
    return listing


def write(path, data=b"kept\n"):
    """Writes `data` (bytes) to `path`, making its directory."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def section(name, ginac="../../fake-ginac", extra=""):
    """A builds file's section `name` of the fake GiNaC tree."""
    return f"[{name}]\nginac = {ginac}\n{extra}".encode()


# (case, the builds file's bytes, --out relative to the scratch checkout,
#  what the one line must say, FILE standing for the builds file's path)
CASES = [
    ("dots naming the checkout", section(".."), "build-ginac", ["FILE", "'..'", "dots"]),
    ("a dot naming OUT", section("."), "build-ginac", ["FILE", "'.'", "dots"]),
    ("three dots", section("..."), "build-ginac", ["FILE", "'...'", "dots"]),
    ("the shared sources", section("sources"), "build-ginac", ["FILE", "'sources'", "OUT"]),
    ("the shared sources in capitals", section("Sources"), "build-ginac", ["FILE", "'Sources'"]),
    ("the list of builds", section("builds.json"), "build-ginac", ["FILE", "'builds.json'"]),
    ("a name that reads as an option", section("-rf"), "build-ginac",
     ["FILE", "'-rf'", "option"]),
    ("a slash in the name", section("a/../.."), "build-ginac", ["FILE", "'a/../..'"]),
    ("a symbolic link as the build's directory", section("linked"), "build-ginac",
     ["FILE", "linked", "symbolic link", "not removed"]),
    ("a directory no build made", section("src"), ".",
     ["FILE", "src", "no build.log", "not removed"]),
    ("a patch inside the build's directory",
     section("other", extra="patch = ../build-ginac/other/mine.patch\n"), "build-ginac",
     ["FILE", "other", "mine.patch", "removes"]),
    ("OUT inside the source tree", section("mine"), "../fake-ginac/out",
     ["FILE", "mine", "inside its source tree"]),
    ("a NUL in a patch's path", section("mine", extra="patch = a\0b\n"), "build-ginac",
     ["FILE", "mine", "patch", "control character"]),
    ("a ':' in OUT", section("mine"), "build:ginac", ["':'"]),
    ("a space in OUT", section("mine"), "build ginac", ["' '"]),
    ("a builds file not UTF-8",
     b"# builds\n[mine]\nginac = \xff\xfe../../fake-ginac\n", "build-ginac",
     ["FILE", "line 3", "not UTF-8"]),
    ("a builds file of no section", b"ginac = x\n", "build-ginac", ["FILE", "line 1", "[section]"]),
    ("a line of no field", section("mine", extra="garbage\n"), "build-ginac",
     ["FILE", "line 3", "garbage"]),
]


class HostileBuilds(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="hostile_builds_")
        self.addCleanup(shutil.rmtree, self.root)
        self.fresh_scratch()

    def fresh_scratch(self):
        """A new scratch tree: the checkout, its OUT, a directory elsewhere
        that OUT/linked points to, and the fake GiNaC tree."""
        self.scratch = tempfile.mkdtemp(dir=self.root)
        self.checkout = os.path.join(self.scratch, "checkout")
        shutil.copytree(GINAC_BUILDS, os.path.join(self.checkout, "ginac_builds"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        for path in (".git/HEAD", "src/main.cc", "uncommitted.txt",
                     "build-ginac/other/build.log", "build-ginac/other/stamp",
                     "build-ginac/other/mine.patch",
                     "build-ginac/sources/trixie/ginac/.graphinv-unpacked",
                     "build-ginac/builds.json", "../elsewhere/build.log",
                     "../elsewhere/precious.txt"):
            write(os.path.join(self.checkout, path))
        os.symlink(os.path.join(self.scratch, "elsewhere"),
                   os.path.join(self.checkout, "build-ginac", "linked"))
        write(os.path.join(self.scratch, "fake-ginac", "configure"),
              b"#!/bin/sh\necho 'configure: error: a fake tree' >&2\nexit 1\n")
        os.chmod(os.path.join(self.scratch, "fake-ginac", "configure"), 0o755)
        self.builds = os.path.join(self.checkout, "ginac_builds", "hostile.conf")

    def make_builds(self, out):
        """(status, the lines of both streams) of make_builds.py on the
        builds file written, OUT relative to the checkout."""
        completed = subprocess.run(
            [sys.executable, os.path.join(self.checkout, "ginac_builds", "make_builds.py"),
             "--builds", self.builds, "--out", os.path.join(self.checkout, out), "--jobs", "1"],
            capture_output=True, text=True, errors="replace", timeout=120,
            env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        return completed.returncode, (completed.stdout + completed.stderr).splitlines()

    def test_each_hostile_case_is_refused_in_one_line_and_removes_nothing(self):
        for case, text, out, words in CASES:
            with self.subTest(case):
                self.fresh_scratch()
                write(self.builds, text)
                before = tree_listing(self.scratch)
                status, lines = self.make_builds(out)
                self.assertEqual(tree_listing(self.scratch), before)
                self.assertEqual(status, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("ginac-builds: "), lines)
                for word in words:
                    self.assertIn(self.builds if word == "FILE" else word, lines[0])

    def test_a_build_that_fails_leaves_the_others_and_the_sources(self):
        write(self.builds, section("mine") + b"\n" + section("other"))
        before = tree_listing(self.scratch)
        status, lines = self.make_builds("build-ginac")
        self.assertEqual(status, 1, lines)
        self.assertEqual([line.split(": ")[1:3] for line in lines],
                         [["mine", "failed at configure"], ["other", "failed at configure"]])
        after = tree_listing(self.scratch)
        self.assertEqual({path for path in before if path not in after},
                         {os.path.join("checkout", "build-ginac", "other", name)
                          for name in ("stamp", "mine.patch")})
        self.assertIn(os.path.join("checkout", "build-ginac", "sources", "trixie", "ginac",
                                   ".graphinv-unpacked"), after)

    def test_a_second_run_on_the_same_out_is_refused(self):
        out = os.path.join(self.checkout, "build-ginac")
        descriptor = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
        self.addCleanup(os.close, descriptor)
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        write(self.builds, section("other"))
        before = tree_listing(self.scratch)
        status, lines = self.make_builds("build-ginac")
        self.assertEqual(tree_listing(self.scratch), before)
        self.assertEqual((status, len(lines)), (1, 1), lines)
        self.assertIn("another ginac-builds", lines[0])


if __name__ == "__main__":
    unittest.main()
