"""Reports of several measures (--measure wall,instructions) on a tiny graph
through the one pipeline: each measure in the table, CSV, JSON, compare,
plot and history, every row naming its measure; a seconds row saying the
same work where two sweeps of one program counted alike, and more or less
work where MALLOC_PERTURB_ makes malloc fill each block (the path the
same, the instructions more); a history chart for every declared measure;
and the committed reports of one measure loaded and written byte for byte.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES, EXAMPLES and
PROJECT in the environment."""

import csv
import glob
import io
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from graphinv_time import measures
from graphinv_time.model import records
from graphinv_time.report import exporters, summaries

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
COMMITTED = sorted(glob.glob(os.path.join(os.environ["PROJECT"], "bench", "results",
                                          "ginac_builds", "*.json")))
BOTH = ["wall", "instructions"]
COLUMNS = ["default", "gauss"]
PERTURBED = {"MALLOC_PERTURB_": "165"}


def tool(*arguments, environment=None):
    """(status, standard output, standard error) of graphinv-time."""
    completed = subprocess.run([TOOL] + list(arguments), capture_output=True, text=True,
                               timeout=300, env=dict(os.environ, **(environment or {})))
    return completed.returncode, completed.stdout, completed.stderr


def charts(page):
    """The measures of a history page's charts, in order."""
    return re.findall(r'<figure class="chart-figure" data-measure="([a-z]+)">', page)


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class SeveralMeasures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="several_measures_test_")
        cls.plain = cls.sweep("plain", ",".join(BOTH))
        cls.again = cls.sweep("again", ",".join(BOTH))
        cls.perturbed = cls.sweep("perturbed", ",".join(BOTH), PERTURBED)
        cls.alone = {name: cls.sweep(name, name) for name in measures.BY_NAME}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    @classmethod
    def sweep(cls, name, measure, environment=None):
        """The path of a JSON report of two slots of two runs of both
        algorithms on the 4-cycle, by `measure`."""
        status, output, error = tool("--graphinv", GRAPHINV, "--libraries", LIBRARIES,
                                     "--measure", measure, "--slots", "0,1", "--runs", "2",
                                     "--algorithm", ",".join(COLUMNS), "--format", "json",
                                     "--quiet", CYCLE_4, environment=environment)
        if status != 0:
            raise AssertionError(f"{name}: {error}")
        path = os.path.join(cls.scratch, f"{name}.json")
        with open(path, "w") as handle:
            handle.write(output)
        return path

    def written(self, case, *arguments):
        status, output, error = tool(*arguments)
        self.assertEqual(status, 0, f"{case}: {error}")
        return output

    def document(self, *arguments):
        return json.loads(self.written(" ".join(arguments), *arguments))

    def test_the_report_holds_every_measure_each_entry_naming_its_own(self):
        with open(self.plain) as handle:
            document = json.load(handle)
        self.assertEqual(document["settings"]["measures"], BOTH)
        # Every run natively; one rerun under callgrind in each slot's first.
        for run in document["results"]["runs"]:
            self.assertEqual("instructions" in run, run["run"] == 1, run)
        results = document["results"]
        self.assertEqual([(entry["measure"], entry["algorithm"]) for entry in results["summaries"]],
                         [(measure, column) for measure in BOTH for column in COLUMNS])
        self.assertEqual([(row["measure"], row["algorithm"]) for row in results["comparisons"]],
                         [(measure, "gauss") for measure in BOTH])
        self.assertTrue(all(entry["measure"] == "wall" for entry in results["rankings"]))
        seconds, counts = results["comparisons"]
        self.assertEqual(seconds["work_ratio"], counts["ratio"])
        self.assertNotIn("work", counts)

    def test_table_csv_and_answers_give_each_measure(self):
        table = self.written("table", "merge", self.plain)
        for measure in BOTH:
            self.assertRegex(table, f"(?m)^{measure}: ", measure)
        self.assertRegex(table, r"(?m)^graph +algorithm +against .* work$")
        answers = [line for line in table.splitlines() if re.match(r"\S+, [a-z]+: \S+ [0-9.]+× ", line)]
        self.assertEqual(len(answers), 2, table)
        self.assertRegex(answers[0], r"^\S+, wall: gauss .*, (more|less|other) work ×")
        self.assertRegex(answers[1], r"^\S+, instructions: gauss ")
        rows = list(csv.DictReader(io.StringIO(self.written("csv", "merge", self.plain,
                                                            "--format", "csv"))))
        self.assertEqual([(row["measure"], row["algorithm"]) for row in rows],
                         [(measure, column) for measure in BOTH for column in COLUMNS])
        self.assertEqual([row["work"] != "" for row in rows], [False, True, False, False])

    def test_two_sweeps_of_one_program_did_the_same_work(self):
        document = self.document("compare", self.plain, self.again, "--format", "json")
        rows = document["results"]["comparisons"]
        self.assertEqual(document["settings"]["measures"], BOTH)
        self.assertEqual(sorted((row["measure"], row["algorithm"]) for row in rows),
                         sorted((measure, column) for measure in BOTH for column in COLUMNS))
        for row in rows:
            if row["measure"] == "instructions":
                self.assertEqual(row["verdict"], "same instructions", row)
            else:
                self.assertEqual((row["work"], row["work_ratio"]), ("same work", 1.0), row)
        table = self.written("table", "compare", self.plain, self.again)
        worked = [line for line in table.splitlines() if ", wall: NEW " in line]
        self.assertEqual(len(worked), 2, table)
        self.assertTrue(all(", same work — " in line for line in worked), worked)

    def test_malloc_filling_its_blocks_is_more_work_and_taking_it_away_less(self):
        for old, new, word in ((self.plain, self.perturbed, "more work"),
                               (self.perturbed, self.plain, "less work")):
            with self.subTest(word=word):
                rows = self.document("compare", old, new, "--format", "json")[
                    "results"]["comparisons"]
                counts = {row["algorithm"]: row for row in rows
                          if row["measure"] == "instructions"}
                for row in rows:
                    if row["measure"] == "wall":
                        self.assertTrue(counts[row["algorithm"]]["same_path"], row)
                        self.assertEqual((row["work"], row["work_ratio"]),
                                         (word, counts[row["algorithm"]]["ratio"]), row)
                lines = list(csv.DictReader(io.StringIO(self.written(
                    word, "compare", old, new, "--format", "csv"))))
                self.assertEqual([line["work"] for line in lines if line["measure"] == "wall"],
                                 [word, word])
                table = self.written(word, "compare", old, new)
                self.assertEqual(len(re.findall(f", {word} ×[0-9.]+ — ", table)), 2, table)

    def test_plot_draws_a_panel_a_measure_on_its_own_axis(self):
        picture = os.path.join(self.scratch, "both.svg")
        self.written("plot", "plot", self.plain, picture)
        with open(picture) as handle:
            drawn = handle.read()
        for measure in BOTH:
            self.assertIn(measures.BY_NAME[measure].axis_label, drawn, measure)
            self.assertEqual(drawn.count(f", {COLUMNS[1]} ({measure})"), 1, measure)

    def test_history_draws_a_chart_for_every_measure_of_a_report(self):
        for name, path in list(self.alone.items()) + [(",".join(BOTH), self.plain)]:
            with self.subTest(measure=name):
                page = os.path.join(self.scratch, "page.html")
                self.written(name, "history", path, page)
                with open(page) as handle:
                    drawn = handle.read()
                # One chart a measure for each graph and algorithm, one column of builds.
                self.assertEqual(charts(drawn), name.split(",") * len(COLUMNS))
                self.assertEqual(drawn.count('<tr><th>graph</th><th>'), 1)

    def test_history_says_the_work_of_reports_of_several_measures(self):
        page = os.path.join(self.scratch, "work.html")
        self.written("history", "history", self.plain, self.perturbed, page)
        with open(page) as handle:
            drawn = handle.read()
        self.assertEqual(charts(drawn), BOTH * len(COLUMNS))
        self.assertEqual(len(re.findall(r'<span class="work more">more work', drawn)),
                         len(COLUMNS), drawn)


class OneMeasure(unittest.TestCase):
    def test_a_committed_report_of_one_measure_is_written_as_it_was_read(self):
        self.assertTrue(COMMITTED)
        for path in COMMITTED:
            with self.subTest(report=os.path.basename(path)):
                with open(path, encoding="utf-8") as handle:
                    stored = handle.read()
                report = records.Report.load(path)
                self.assertIsNone(report.settings.measures)
                self.assertEqual(exporters.render(report, "json"), stored)

    def test_its_statistics_made_again_hold_what_it_holds(self):
        # One of each measure the committed reports hold, some made by an older
        # graphinv-time: what names a measure or the work is as it was.
        chosen = {records.Report.load(path).settings.measure: path for path in COMMITTED}
        self.assertGreater(len(chosen), 1)
        for measure, path in chosen.items():
            with self.subTest(measure=measure):
                stored = records.Report.load(path)
                remade = summaries.summarised(stored)
                for name in ("summaries", "comparisons", "rankings"):
                    self.assertEqual([{"measure", "work", "work_ratio"} & set(entry)
                                      for entry in getattr(remade, name)],
                                     [{"measure", "work", "work_ratio"} & set(entry)
                                      for entry in getattr(stored, name)], name)
                self.assertNotRegex(exporters.render(remade, "table"), r"(?m)^graph .* work$")
                heading = next(csv.reader(io.StringIO(exporters.render(remade, "csv"))))
                self.assertFalse({"measure", "work", "work_ratio"} & set(heading), heading)


if __name__ == "__main__":
    unittest.main()
