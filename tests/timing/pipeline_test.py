"""One pipeline for every measure: a sweep of seconds and one of
instructions, each of algorithms side by side and of builds side by side
(one with a library directory holding copies of GiNaC and CLN), written in every format by merge and
compared with itself in every format. A graph whose name holds ESC and BEL
is shown escaped in every table, each column gets its row and the others
their comparison, and the run under callgrind of a build with a library
directory gets it on its LD_LIBRARY_PATH as its native run does. Nothing
here depends on how long an inversion takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES and EXAMPLES
in the environment."""

import csv
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from graphinv_time import measures
from graphinv_time.report import safe_text

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
NAME = "cycle\x1b[2J\x07.txt"
MEASURES = tuple(measures.BY_NAME)
LAYOUTS = ("algorithms", "builds")
FORMATS = ("table", "csv", "json")
# A valgrind in front of the real one that writes down the LD_LIBRARY_PATH
# it was started with, one line a run.
RECORDING_VALGRIND = """#!/bin/sh
printf '%s\\n' "$LD_LIBRARY_PATH" >> "$RECORDED_LIBRARY_PATHS"
exec {valgrind} "$@"
"""


def tool(*arguments, environment=None, cwd=None):
    """(status, standard output, standard error) of graphinv-time."""
    completed = subprocess.run([TOOL] + list(arguments), capture_output=True, text=True,
                               timeout=300, env=environment, cwd=cwd)
    return completed.returncode, completed.stdout, completed.stderr


def loaded_libraries(program, prefixes):
    """The paths of the libraries whose names start with one of `prefixes`
    that `program` loads, as ldd resolves them."""
    listed = subprocess.run(["ldd", program], capture_output=True, text=True,
                            check=True).stdout
    return [found.group(2) for found in re.finditer(r"^\s*(\S+) => (\S+)", listed, re.M)
            if found.group(1).startswith(prefixes)]


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class OnePipeline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="pipeline_test_")
        shutil.copy(CYCLE_4, os.path.join(cls.scratch, NAME))
        cls.library_directory = os.path.join(cls.scratch, "lib")
        os.mkdir(cls.library_directory)
        for library in loaded_libraries(GRAPHINV, ("libginac", "libcln")):
            shutil.copy(library, cls.library_directory)
        os.mkdir(os.path.join(cls.scratch, "b"))
        cls.copy = os.path.join(cls.scratch, "b", "graphinv")
        shutil.copy(GRAPHINV, cls.copy)
        tools = os.path.join(cls.scratch, "bin")
        os.mkdir(tools)
        with open(os.path.join(tools, "valgrind"), "w") as script:
            script.write(RECORDING_VALGRIND.format(valgrind=shutil.which("valgrind")))
        os.chmod(os.path.join(tools, "valgrind"), 0o755)
        cls.recorded = os.path.join(cls.scratch, "library paths")
        cls.environment = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"],
                               RECORDED_LIBRARY_PATHS=cls.recorded)
        cls.reports = {(measure, layout): cls.sweep(measure, layout)
                       for measure in MEASURES for layout in LAYOUTS}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    @classmethod
    def sweep(cls, measure, layout):
        """The JSON report's path of a sweep over two slots of the graph,
        named as given in its directory."""
        columns = (["--graphinv", GRAPHINV, "--algorithm", "default,gauss"]
                   if layout == "algorithms" else
                   ["--build", f"a={GRAPHINV}",
                    "--build", f"b={cls.copy}:{cls.library_directory}"])
        status, output, error = tool("--libraries", LIBRARIES, "--measure", measure,
                                     "--slots", "0,1", "--runs", "1", "--format", "json",
                                     *columns, NAME, environment=cls.environment,
                                     cwd=cls.scratch)
        if status != 0:
            raise AssertionError(f"{measure}, {layout}: {error}")
        path = os.path.join(cls.scratch, f"{measure} {layout}.json")
        with open(path, "w") as handle:
            handle.write(output)
        return path

    def columns(self, layout):
        """The columns timed side by side, the baseline first."""
        return ["default", "gauss"] if layout == "algorithms" else ["a", "b"]

    def written(self, case, *arguments):
        status, output, error = tool(*arguments)
        self.assertEqual(status, 0, f"{case}: {error}")
        return output

    def check_table(self, case, output, expected_rows):
        """Every row of the graph escaped, none of its control bytes raw."""
        for control in ("\x1b", "\x07"):
            self.assertNotIn(control, output, case)
        rows = [line for line in output.splitlines()
                if line.startswith(safe_text.shown(NAME) + " ")]
        self.assertEqual(len(rows), expected_rows, f"{case}: {output}")

    def cases(self, command):
        """(case, layout, columns, form, output) of `command` (merge, or
        compare of a report with itself) on each report in each format."""
        for (measure, layout), path in self.reports.items():
            for form in FORMATS:
                case = f"{command}, {measure}, {layout}, {form}"
                reports = [path] * (1 + (command == "compare"))
                yield (case, layout, self.columns(layout), form,
                       self.written(case, command, *reports, "--format", form))

    def test_every_measure_layout_and_format_of_a_report(self):
        for case, layout, columns, form, output in self.cases("merge"):
            if form == "table":
                # A row for each column, and one comparison.
                self.check_table(case, output, len(columns) + 1)
            elif form == "csv":
                rows = list(csv.DictReader(io.StringIO(output)))
                named = "build" if layout == "builds" else "algorithm"
                self.assertEqual([(row["graph"], row[named]) for row in rows],
                                 [(NAME, column) for column in columns], case)
                self.assertEqual([row["against"] for row in rows],
                                 ["", columns[0]], case)
            else:
                results = json.loads(output)["results"]
                labels = [summary.get("build") or summary["algorithm"]
                          for summary in results["summaries"]]
                self.assertEqual(labels, columns, case)
                self.assertEqual([comparison["against"]
                                  for comparison in results["comparisons"]],
                                 [columns[0]], case)

    def test_every_measure_layout_and_format_of_a_comparison(self):
        for case, layout, columns, form, output in self.cases("compare"):
            if form == "table":
                self.check_table(case, output, len(columns))
            elif form == "csv":
                rows = list(csv.DictReader(io.StringIO(output)))
                # A report against itself: the same medians.
                self.assertEqual([(row["graph"], row["algorithm"], row["ratio"])
                                  for row in rows],
                                 [(NAME, column, "1.0") for column in columns], case)
            else:
                rows = json.loads(output)["results"]["comparisons"]
                self.assertEqual([(row["algorithm"], row["same_path"]) for row in rows],
                                 [(column, True) for column in columns], case)

    def test_every_measure_and_layout_is_drawn_on_its_own_axis(self):
        for (measure, layout), path in self.reports.items():
            case = f"plot, {measure}, {layout}"
            picture = os.path.join(self.scratch, f"{measure} {layout}.svg")
            self.written(case, "plot", path, picture)
            with open(picture) as handle:
                self.assertIn(measures.BY_NAME[measure].axis_label, handle.read(), case)

    def test_a_builds_run_under_callgrind_gets_its_library_directory(self):
        with open(self.recorded) as handle:
            recorded = handle.read().splitlines()
        # Two slots of each algorithm, then of each build, under callgrind.
        self.assertEqual(len(recorded), 8, recorded)
        with_directory = [path for path in recorded
                          if path.split(":")[0] == self.library_directory]
        self.assertEqual(len(with_directory), 2, recorded)


if __name__ == "__main__":
    unittest.main()
