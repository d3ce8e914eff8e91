"""README's quick start, run as written: every `$ ` line of the console
blocks of its "Quick start" section, in order, in a scratch copy of the
source tree holding what `make run` builds (graphinv and graphinv-time's
libraries), each ending with status 0; where the README shows a command's
output, what the command prints now has its shape: the tables' headings
and each answer line, the figures aside. A README that drifts fails here.

Run by ctest with GRAPHINV and GRAPHINV_LIBRARIES in the environment."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
# "g: new 1.02× old [0.99–1.04], same path — no difference shown", to the dash.
ANSWER = re.compile(r"^(\S+: \S+ )[0-9.e+-]+(× \S+)(?: \[[0-9.e+-]+–[0-9.e+-]+\])?(, .+? — )")


def quick_start_commands():
    """[(command, the output the README shows after it)] of the quick start."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as handle:
        readme = handle.read()
    section = re.search(r"^## Quick start\b.*?(?=^## )", readme, re.MULTILINE | re.DOTALL)[0]
    found = []
    for block in re.findall(r"^```console\n(.*?)^```", section, re.MULTILINE | re.DOTALL):
        for line in block.splitlines():
            if line.startswith("$ "):
                found.append([line[2:], []])
            elif found:
                found[-1][1].append(line)
    return [(command, "\n".join(shown)) for command, shown in found]


def shape(output):
    """What a report's table keeps whatever its figures: the words of each
    heading line, and each answer line up to its verdict's dash, without its
    figures."""
    lines = output.splitlines()
    headings = [line.split() for line in lines if line.startswith("graph ")]
    answers = ["".join(match.groups()) for match in map(ANSWER.match, lines) if match]
    return headings, answers


def scratch_tree(directory):
    """A copy of the source tree's timing/ and examples/ in `directory`,
    with build/ as `make run` leaves it."""
    for part in ("timing", "examples"):
        shutil.copytree(os.path.join(SOURCE, part), os.path.join(directory, part),
                        ignore=shutil.ignore_patterns("__pycache__"))
    os.mkdir(os.path.join(directory, "build"))
    shutil.copy(GRAPHINV, os.path.join(directory, "build", "graphinv"))
    os.symlink(os.path.realpath(LIBRARIES), os.path.join(directory, "build", "timing"))


class QuickStart(unittest.TestCase):
    def test_the_readme_s_quick_start_runs_as_written_and_prints_what_it_shows(self):
        commands = quick_start_commands()
        self.assertGreaterEqual(len(commands), 4)
        with tempfile.TemporaryDirectory() as scratch:
            scratch_tree(scratch)
            for command, shown in commands:
                with self.subTest(command):
                    completed = subprocess.run(["bash", "-c", command], cwd=scratch,
                                               capture_output=True, text=True, timeout=300)
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                    if shown:
                        self.assertEqual(shape(completed.stdout), shape(shown),
                                         completed.stdout)
                        self.assertTrue(shape(shown)[1], "the README shows no answer line")


if __name__ == "__main__":
    unittest.main()
