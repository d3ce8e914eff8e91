"""What a start of graphinv-time pays for: the modules a wall-clock sweep
imports (never the callgrind support or another command's), the package
versions read from dpkg's status file without running dpkg-query, and the
source-tree script's bytecode cache, kept only where no other user can
write."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from graphinv_time.model import machine

TIMING = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(
    __file__)))), "timing")

# Modules a wall-clock sweep has no use for.
NOT_FOR_A_SWEEP = ("graphinv_time.run.callgrind", "graphinv_time.stats.instruction_stats",
                   "graphinv_time.cli.merge",
                   "graphinv_time.cli.history", "graphinv_time.cli.plot",
                   "graphinv_time.cli.compare", "graphinv_time.report.history_page")

# The modules loaded once the timing command's options are parsed and its
# wall-clock measure looked up, as a sweep does before its first run.
IMPORTED = """
import sys
from graphinv_time.cli import time_command, time_options
from graphinv_time import measures
time_options.parse_arguments(["x.txt"], ("graphinv", "libraries", "build it"))
measures.BY_NAME["wall"].missing_tool()
print("\\n".join(sorted(sys.modules)))
"""

# (case, status file text, package, its version or None)
STATUS_CASES = [
    ("installed", "Package: libginac11\nStatus: install ok installed\nVersion: 1.8.6-1\n",
     "libginac11", "1.8.6-1"),
    ("among others, a longer name sharing its start",
     "Package: libginac11-dev\nStatus: install ok installed\nVersion: 9\n\n"
     "Package: libcln6\nStatus: install ok installed\nArchitecture: amd64\n"
     "Description: x\n more\nVersion: 1.3.6-4\n\n", "libcln6", "1.3.6-4"),
    ("a name that is only a prefix of an entry's", "Package: libcln6x\nStatus: install ok "
     "installed\nVersion: 1\n", "libcln6", None),
    ("removed, its configuration kept", "Package: libcln6\nStatus: deinstall ok config-files\n"
     "Version: 1.3.6-3\n", "libcln6", None),
    ("the installed one of two entries", "Package: libcln6\nStatus: deinstall ok config-files\n"
     "Version: 1.0\n\nPackage: libcln6\nStatus: install ok installed\nVersion: 1.3.6-4\n",
     "libcln6", "1.3.6-4"),
    ("not in the file", "Package: gzip\nStatus: install ok installed\nVersion: 1.12-1\n",
     "libginac11", None),
    ("an empty file", "", "libginac11", None),
]


def python_lines(code):
    completed = subprocess.run([sys.executable, "-I", "-c", f"import sys; sys.path.insert(0, "
                                f"{TIMING!r})\n{code}"], capture_output=True, text=True,
                               check=True)
    return completed.stdout.splitlines()


class Start(unittest.TestCase):
    def test_a_sweep_imports_no_module_it_does_not_use(self):
        loaded = set(python_lines(IMPORTED))
        self.assertIn("graphinv_time.measures.wall", loaded)
        for module in NOT_FOR_A_SWEEP:
            self.assertNotIn(module, loaded, module)

    def test_the_callgrind_support_is_loaded_where_instructions_are_counted(self):
        loaded = python_lines("from graphinv_time import measures\n"
                              "measures.BY_NAME['instructions'].sweep_settings()\n"
                              "print('\\n'.join(sorted(sys.modules)))")
        self.assertIn("graphinv_time.run.callgrind", loaded)

    def test_package_versions_from_the_status_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "status")
            for case, text, package, version in STATUS_CASES:
                with open(path, "w", encoding="utf-8") as status:
                    status.write(text)
                self.assertEqual(machine.package_versions([package], path), {package: version},
                                 case)
            self.assertEqual(machine.package_versions(["libcln6"], os.path.join(scratch, "none")),
                             {"libcln6": None}, "no status file")

    @unittest.skipUnless(shutil.which("dpkg-query") and os.path.exists(machine.DPKG_STATUS),
                         "not a Debian system")
    def test_package_versions_are_dpkg_querys(self):
        packages = list(machine.GINAC_PACKAGES) + ["dpkg", "no-such-package-here"]
        for package, version in machine.package_versions(packages).items():
            queried = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                     capture_output=True, text=True)
            self.assertEqual(version, queried.stdout.strip() or None, package)


class SourceTreeBytecode(unittest.TestCase):
    """The source-tree script in a copy of timing/ beside a build/ of each kind."""

    def start(self, prepare):
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        shutil.copytree(TIMING, os.path.join(scratch, "timing"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        prepare(scratch)
        completed = subprocess.run([os.path.join(scratch, "timing", "graphinv-time"),
                                    "--version"], capture_output=True, text=True)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        cache = os.path.join(scratch, "build", "pycache")
        compiled = [name for _, _, names in os.walk(cache) for name in names
                    if name.endswith(".pyc") and not os.path.islink(cache)]
        return cache, compiled

    def test_kept_in_a_build_of_its_own_user(self):
        cache, compiled = self.start(lambda scratch: os.mkdir(os.path.join(scratch, "build")))
        self.assertIn(f"time_command.cpython-{sys.version_info[0]}{sys.version_info[1]}.pyc",
                      compiled)
        self.assertEqual(os.stat(cache).st_mode & 0o777, 0o700)

    def test_none_without_a_build(self):
        cache, _ = self.start(lambda scratch: None)
        self.assertFalse(os.path.exists(cache))

    def test_none_through_a_link(self):
        elsewhere = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, elsewhere)

        def linked(scratch):
            os.mkdir(os.path.join(scratch, "build"))
            os.symlink(elsewhere, os.path.join(scratch, "build", "pycache"))
        self.start(linked)
        self.assertEqual(os.listdir(elsewhere), [])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to give a directory to another user")
    def test_none_in_another_users_directory(self):
        for owned in ("build", os.path.join("build", "pycache")):
            def given_away(scratch):
                os.makedirs(os.path.join(scratch, "build", "pycache"))
                os.chown(os.path.join(scratch, owned), 65534, 65534)
            cache, compiled = self.start(given_away)
            self.assertEqual(compiled, [], owned)


if __name__ == "__main__":
    unittest.main()
