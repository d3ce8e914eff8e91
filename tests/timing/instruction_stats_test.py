"""Instruction counts on hand-written reports, where every answer is known:
the path rule, a graph's summary, graphinv-time compare of two
instruction reports (its verdicts, ratios and --fail-above status, and its
refusal of reports of two measures) and a plot of one.

Run by ctest with GRAPHINV_TIME in the environment."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from graphinv_time.model import records
from graphinv_time.report import summaries
from graphinv_time.stats import instruction_stats, seconds_stats
from report_fixture import BASE, BASE_PATHS, MACHINE, report, runs, write

TOOL = os.environ["GRAPHINV_TIME"]


def counted(counts, graph=0, algorithm="default"):
    """The runs of `graph` from {slot: [instructions or None (over the
    limit), ...]}, each rerun natively 0.01 s and 1 s under callgrind."""
    made = []
    for slot, values in counts.items():
        for number, value in enumerate(values, 1):
            over = value is None
            made.append(records.Run(graph=graph, algorithm=algorithm, slot=slot, run=number,
                                    wall_seconds=None if over else 0.01,
                                    cpu_seconds=None if over else 0.01,
                                    fingerprint=None if over else 500 + slot,
                                    over_limit=over, instructions=value,
                                    callgrind_seconds=None if over else 1.0))
    return made


def instruction_report(counts, others=None, clock_instructions=None):
    """The envelope of one graph, a.txt, with the runs counted() makes of
    `counts` under the default and of `others` {algorithm: counts}, its
    clock stated as `clock_instructions`."""
    others = others or {}
    made = counted(counts) + [run for name, more in others.items()
                              for run in counted(more, algorithm=name)]
    settings = records.Sweep(slots=sorted(counts), runs_per_slot=max(map(len, counts.values())),
                             timeout_seconds=10.0, algorithms=["default"] + list(others),
                             graphs=["a.txt"],
                             graph_sha256=["ab12"], graphinv="/usr/bin/graphinv",
                             measure="instructions", clock_instructions=clock_instructions)
    order = settings.planned()
    made.sort(key=lambda run: order.index(run.key))
    return summaries.summarised(records.Report(
        settings, dict(MACHINE), True, [records.GraphEntry("a.txt", n=4, edges=4)],
        made)).to_json()


class PathRule(unittest.TestCase):
    def test_a_group_takes_what_lies_within_the_tolerance_of_its_fewest(self):
        cases = [
            # A cycle whose counts move by a few allocations: one path.
            ([222361, 222344, 222350], [[222344, 222350, 222361]]),
            # Anchored at the fewest: 1002 is within 0.1 % of 1001 but not of 1000.
            ([1000, 1001, 1002], [[1000, 1001], [1002]]),
            ([5000, 5000, 7000], [[5000], [7000]]),
            ([], []),
        ]
        for values, expected in cases:
            with self.subTest(values=values):
                self.assertEqual(seconds_stats.path_groups(values), expected)


class Summary(unittest.TestCase):
    def test_the_summary_of_known_counts(self):
        counts = {0: [1000, 1000], 1: [1000, 1000], 2: [1500, 1500], 3: [None, None],
                  4: [1001, 1001], 5: [1200, 1200]}
        summary = instruction_stats.summarise_graph(counted(counts))
        self.assertEqual(summary["median_instructions"], 1100.5)
        self.assertEqual(summary["interval_instructions"], [1000, None])
        self.assertEqual([(path["instructions"], path["slots"]) for path in summary["paths"]],
                         [(1000, [0, 1, 4]), (1200, [5]), (1500, [2])])
        self.assertEqual((summary["fastest_slot"], summary["slowest_slot"],
                          summary["slots_over_limit"], summary["reruns_identical"]),
                         (0, 3, [3], True))
        self.assertEqual(summary["slowdown"], 100.0)

    def test_reruns_that_count_differently_are_reported(self):
        cases = [({0: [7, 7], 1: [9, 8]}, False, [1]), ({0: [7], 1: [9]}, None, []),
                 ({0: [7, None], 1: [9, 9]}, True, [])]
        for counts, identical, mismatched in cases:
            with self.subTest(counts=counts):
                summary = instruction_stats.summarise_graph(counted(counts))
                self.assertEqual((summary["reruns_identical"], summary["mismatched_slots"]),
                                 (identical, mismatched))


def compare(old, new, *options):
    completed = subprocess.run([TOOL, "compare", old, new] + list(options), capture_output=True,
                               text=True, timeout=60)
    return completed.returncode, completed.stdout, completed.stderr


class Algorithms(unittest.TestCase):
    def test_each_algorithm_is_compared_with_the_default_in_its_slots(self):
        document = instruction_report({0: [1000], 1: [2000]},
                                      {"gauss": {0: [1000], 1: [2000]},
                                       "bareiss": {0: [3000], 1: [3000]}})
        self.assertEqual([(row["algorithm"], row["against"], row["verdict"], row["ratio"])
                          for row in document["results"]["comparisons"]],
                         [("gauss", "default", "same instructions", 1.0),
                          ("bareiss", "default", "slower", 2.0)])


class Compare(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.path = lambda name: os.path.join(scratch.name, name)
        self.old = write(self.path("old.json"), instruction_report(
            {0: [1000], 1: [2000], 2: [4000]}))

    def test_verdicts_and_ratios_of_known_counts(self):
        # (NEW's counts, verdict, ratio, lowest..highest slot ratio, paired,
        # status with --fail-above 10)
        cases = [
            ({0: [1000], 1: [2000], 2: [4000]}, "same instructions", 1.0, None, True, 0),
            ({0: [1100], 1: [2400], 2: [4000]}, "slower", 1.2, [1.0, 1.2], True, 3),
            ({0: [1100], 1: [2100], 2: [4000]}, "slower", 1.05, [1.0, 1.1], True, 0),
            ({0: [500], 1: [1000], 2: [4000]}, "faster", 0.5, [0.5, 1.0], True, 0),
            ({0: [1000], 1: [2000], 2: [3000]}, "same median", 1.0, [0.75, 1.0], True, 0),
            ({0: [1000], 1: [None], 2: [4000]}, "slower", 2.0, [1.0, 1.0], True, 3),
            ({7: [3000], 8: [3000]}, "slower", 1.5, None, False, 3),
        ]
        for counts, verdict, ratio, interval, paired, status in cases:
            with self.subTest(counts=counts):
                new = write(self.path("new.json"), instruction_report(counts))
                code, output, error = compare(self.old, new, "--format", "json",
                                              "--fail-above", "10")
                self.assertEqual(code, status, error)
                (row,) = json.loads(output)["results"]["comparisons"]
                self.assertEqual((row["verdict"], row["paired"]), (verdict, paired))
                self.assertEqual(row["ratio"], ratio)
                self.assertEqual(row["ratio_interval"], interval)

    def test_the_table_says_what_the_figures_are(self):
        new = write(self.path("new.json"), instruction_report({0: [1100], 1: [2400], 2: [4000]}))
        status, table, _ = compare(self.old, new)
        self.assertEqual(status, 0)
        self.assertRegex(table, r"(?m)^a\.txt +default +2,000 +2,400 +1\.2 +1\.\.1\.2 +slower "
                                r"+same path +paired$")
        self.assertIn("exact: no p-value", table)

    def test_the_footer_says_what_the_report_states_of_its_clock(self):
        # A report made before the clock was stated counted its malloc
        # wrapper too; today's constant must not describe it.
        for stated, words in ((None, "the clock's own included, 5 an allocation of them its "
                                     "malloc wrapper's"),
                              (13, "the clock's own 13 included, none per allocation")):
            with self.subTest(stated=stated):
                report = write(self.path(f"clock-{stated}.json"),
                               instruction_report({0: [1000]}, clock_instructions=stated))
                shown = subprocess.run([TOOL, "merge", report], capture_output=True, text=True)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                # The footer is wrapped: its lines after the first are indented.
                self.assertIn(f"under callgrind ({words});",
                              shown.stdout.replace("\n  ", " "))

    def test_reports_of_two_measures_are_refused(self):
        wall = write(self.path("wall.json"), report([("a.txt", runs(0, BASE, BASE_PATHS))]))
        for old, new in ((wall, self.old), (self.old, wall)):
            with self.subTest(old=old):
                status, output, error = compare(old, new)
                self.assertEqual((status, output), (2, ""))
                self.assertRegex(error, r"^graphinv-time: compare: .* measures (wall|instructions) "
                                        r"and .*; only reports of one measure compare\n$")


class Plot(unittest.TestCase):
    @unittest.skipUnless(shutil.which("gnuplot"), "no gnuplot")
    def test_counts_and_a_slot_over_the_limit_are_drawn(self):
        with tempfile.TemporaryDirectory() as scratch:
            source = write(os.path.join(scratch, "report.json"), instruction_report(
                {0: [1000], 1: [2000], 2: [None]}))
            picture = os.path.join(scratch, "out.png")
            completed = subprocess.run([TOOL, "plot", source, picture], capture_output=True,
                                       text=True, timeout=60)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            with open(picture, "rb") as handle:
                self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")
