"""graphinv-time compare and graphinv-time plot on hand-written reports
(report_fixture.py): a report against itself, a pair that differs clearly,
paired and unpaired, the --fail-above status, files of another schema, and
a plot with and without gnuplot.

Run by ctest with GRAPHINV_TIME in the environment."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from report_fixture import BASE, BASE_PATHS, MACHINE, report, runs, scaled, write

TOOL = os.environ["GRAPHINV_TIME"]
SLOWER_PATHS = {slot: 2000 + slot for slot in range(6)}


def graphs(factor, fingerprints, over=()):
    """Two graphs: a, whose runs are BASE scaled by `factor`, and b, BASE
    itself; the slots in `over` of b over the limit in every run."""
    b_times = {slot: [None] * 3 if slot in over else values for slot, values in BASE.items()}
    return [("a.txt", runs(0, scaled(BASE, factor), fingerprints)),
            ("b.txt", runs(1, b_times, BASE_PATHS))]


def compare(old, new, *options):
    completed = subprocess.run([TOOL, "compare", old, new] + list(options), capture_output=True,
                               text=True, timeout=120)
    return completed.returncode, completed.stdout, completed.stderr


class Compare(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.path = lambda name: os.path.join(scratch.name, name)
        self.old = write(self.path("old.json"), report(graphs(1.0, BASE_PATHS, over=[5])))

    def verdicts(self, new, *options):
        status, output, error = compare(self.old, new, "--format", "json", *options)
        rows = json.loads(output)["results"]["comparisons"] if output else []
        return status, {row["graph"]: row for row in rows}, error

    def test_a_report_against_itself_is_the_same_path_and_not_significant(self):
        status, rows, error = self.verdicts(self.old, "--fail-above", "0")
        self.assertEqual(status, 0, error)
        self.assertEqual({label: (row["verdict"], row["same_path"], row["paired"])
                          for label, row in rows.items()},
                         {"a.txt": ("~", True, True), "b.txt": ("~", None, True)})
        status, table, _ = compare(self.old, self.old)
        self.assertEqual(status, 0)
        self.assertRegex(table, r"(?m)^a\.txt .* ~ +same path +paired$")

    def test_a_clearly_slower_graph_gives_the_verdict_and_the_fail_above_status(self):
        new = write(self.path("new.json"), report(graphs(1.5, SLOWER_PATHS, over=[5])))
        cases = [(None, 0), ("10", 3), ("60", 0)]
        for threshold, expected in cases:
            with self.subTest(threshold=threshold):
                options = ["--fail-above", threshold] if threshold else []
                status, rows, error = self.verdicts(new, *options)
                self.assertEqual(status, expected, error)
                self.assertEqual((rows["a.txt"]["verdict"], rows["a.txt"]["same_path"],
                                  rows["b.txt"]["verdict"]), ("slower", False, "~"))
                self.assertAlmostEqual(rows["a.txt"]["ratio"], 1.5)
                if expected == 3:
                    self.assertIn("graphinv-time: a.txt, default: slower by more than 10 %",
                                  error)

    def test_another_build_is_compared_unpaired(self):
        other = dict(MACHINE, ginac_sha256="bb")
        new = write(self.path("new.json"), report(graphs(1 / 1.5, SLOWER_PATHS), other))
        status, rows, error = self.verdicts(new, "--fail-above", "0")
        self.assertEqual(status, 0, error)
        self.assertEqual((rows["a.txt"]["paired"], rows["a.txt"]["verdict"]), (False, "faster"))
        self.assertIn("Mann-Whitney", rows["a.txt"]["test"])

    def test_files_of_another_schema_or_kind_are_refused(self):
        document = report(graphs(1.0, BASE_PATHS))
        cases = [
            ("another version", dict(document, schema_version=2), "has schema version 2"),
            ("another kind", dict(document, kind="graphinv seed study"),
             "holds 'graphinv seed study', not 'graphinv-time report'"),
            ("no envelope", {"graphs": []}, "is not a graphinv results file"),
            ("a run over the limit as text", dict(document, results=dict(
                document["results"], runs=[dict(document["results"]["runs"][0],
                                                over_limit="no")])),
             "other.json: results.runs[0].over_limit: not true or false: \"no\""),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                path = write(self.path("other.json"), content)
                status, output, error = compare(self.old, path)
                self.assertEqual((status, output), (2, ""))
                self.assertTrue(error.startswith("graphinv-time: compare: ") and message in error, error)
                self.assertEqual(len(error.splitlines()), 1, error)


class Plot(unittest.TestCase):
    def test_a_plot_is_drawn_or_a_missing_gnuplot_said_in_one_line(self):
        with tempfile.TemporaryDirectory() as scratch:
            source = write(os.path.join(scratch, "report.json"),
                           report(graphs(1.0, BASE_PATHS, over=[5])))
            picture = os.path.join(scratch, "out.png")
            completed = subprocess.run([TOOL, "plot", source, picture], capture_output=True,
                                       text=True, env=dict(os.environ, PATH=scratch))
            self.assertEqual(completed.returncode, 2)
            self.assertEqual(completed.stderr.splitlines(), [
                f"graphinv-time: plot: cannot draw {picture}: no gnuplot on PATH (Debian: apt-get "
                "install gnuplot-nox)"])
            if subprocess.run(["which", "gnuplot"], capture_output=True).returncode != 0:
                self.skipTest("no gnuplot")
            completed = subprocess.run([TOOL, "plot", source, picture], capture_output=True,
                                       text=True)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            with open(picture, "rb") as handle:
                self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")


def plotted_report(times, measure="wall"):
    """A report of a.txt's runs `times` ({slot: [seconds or None]}), counted
    as 1000 instructions a finished run for the measure "instructions"."""
    document = report([("a.txt", runs(0, times, BASE_PATHS))])
    document["settings"]["measure"] = measure
    for run in document["results"]["runs"]:
        if measure == "instructions" and not run["over_limit"]:
            run.update(instructions=1000 + run["slot"], callgrind_seconds=9.0)
    return document


def svg_marks(picture):
    """{word of plot's title: whether the SVG `picture` draws that mark}, by
    the colours and dashes plot draws them in."""
    return {"one colour per path": "<text>path 1</text>" in picture,
            "band: 95 % interval over slots": "rgb(224, 224, 224)" in picture,
            "line: median": "stroke='rgb( 96,  96,  96)'" in picture,
            "dashed: limit": "stroke-dasharray" in picture}


class PlotWords(unittest.TestCase):
    @unittest.skipUnless(shutil.which("gnuplot"), "no gnuplot")
    def test_the_title_names_each_mark_the_picture_draws_and_nothing_else(self):
        over = {slot: [None] * 3 if slot == 5 else values for slot, values in BASE.items()}
        cases = [("six slots", plotted_report(BASE)),
                 ("a slot over the limit", plotted_report(over)),
                 ("three slots", plotted_report({slot: BASE[slot] for slot in range(3)})),
                 ("every run over the limit", plotted_report({slot: [None] * 3 for slot in BASE})),
                 ("counts, a slot over the limit", plotted_report(over, "instructions")),
                 ("a slot of 1.7e308 s", plotted_report({**BASE, 0: [1.7e308] * 3}))]
        cases[-1][1]["settings"]["timeout_seconds"] = 1.79e308
        seen = set()
        with tempfile.TemporaryDirectory() as scratch:
            for name, document in cases:
                source, picture = write(os.path.join(scratch, "report.json"), document), \
                    os.path.join(scratch, "out.svg")
                completed = subprocess.run([TOOL, "plot", source, picture], capture_output=True,
                                           text=True, timeout=60)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                with open(picture, encoding="utf-8") as handle:
                    drawn = handle.read()
                title = re.search(r"<text>(graphinv-time: runs by seed slot[^<]*)</text>",
                                  drawn).group(1)
                said = title.partition("; ")[2].split(", ")
                for word, shown in svg_marks(drawn).items():
                    with self.subTest(name, word=word):
                        self.assertEqual(word in said, shown, title)
                    seen.add((word, shown))
                with self.subTest(name, word="drawn at that end"):
                    self.assertEqual("is drawn at that end</text>" in drawn, name.startswith(
                        "a slot of"))
                with self.subTest(name, word="over the limit"):
                    self.assertEqual("<text>over the limit</text>" in drawn,
                                     any(run["over_limit"] for run in
                                         document["results"]["runs"]))
        # Each mark drawn in some case and missing from another.
        self.assertEqual(len(seen), 2 * len(svg_marks("")))


if __name__ == "__main__":
    unittest.main()
