"""The statistics remade from the committed reports' runs agree with what
those reports hold: the slot test's p within its Monte Carlo error, the
paired test's p likewise (older reports drew it; it is exact now), and no
verdict moved by the interval's draws but where a bound lay on the band's
edge. The bounds themselves are drawn: on runs of a loaded machine, whose
slots mix 0.26 s and 1.6 s, two seeds of one bootstrap put a bound at 0.48
and 0.62, so no bound is held to its stored value. Run with PROJECT in the
environment."""

import glob
import math
import os
import unittest

from graphinv_time.model import records
from graphinv_time.stats import rank_tests, seconds_stats, verdicts

PROJECT = os.environ["PROJECT"]
REPORTS = sorted(glob.glob(os.path.join(PROJECT, "bench", "results", "ginac_builds", "*.json")))
# Two independent estimates of one p from PERMUTATIONS draws each differ by
# sqrt(2) standard errors of one; five of those is far beyond chance over a
# few hundred p-values. Stored p-values are rounded to 1e-4.
DRAWS = rank_tests.PERMUTATIONS + 1
SPREADS = 5 * math.sqrt(2)
ROUNDING = 1e-4
# A verdict may move only where a bound lay this close to the band's edge,
# which the draws then decide.
EDGE_SHARE = 0.005


def draws_agree(new, stored):
    error = math.sqrt(stored * (1 - stored) / DRAWS)
    return abs(new - stored) <= SPREADS * error + ROUNDING


def remade_comparisons(report):
    """Each stored comparison of `report` made again from its runs."""
    remade = []
    for stored in report.comparisons:
        old = report.runs_of(stored["graph"], stored["algorithm"], stored["against"])
        new = report.runs_of(stored["graph"], stored["algorithm"], stored["build"])
        remade.append(dict(seconds_stats.compare_runs(old, new, stored["paired"]),
                           disturbed=stored.get("disturbed", False)))
    return remade


def near_an_edge(interval, margin_percent):
    """Whether a bound of `interval` lies within EDGE_SHARE of an edge of the
    band 1 / (1 + m) .. 1 + m."""
    edges = (1 + margin_percent / 100, 1 / (1 + margin_percent / 100))
    return any(abs(bound / edge - 1) <= EDGE_SHARE for bound in interval or [] for edge in edges)


def decided(report, comparisons, intervals):
    """The verdicts of `comparisons` with the `intervals` given, over all of
    them at the report's margin."""
    margin = report.comparisons[0]["margin_percent"]
    return [row["verdict"] for row in verdicts.decide(
        [dict(row, ratio_interval=interval) for row, interval in zip(comparisons, intervals)],
        margin)]


class CommittedReports(unittest.TestCase):
    def test_there_are_reports_of_seconds_to_check(self):
        self.assertTrue(any(self.seconds_summaries(records.Report.load(path))
                            for path in REPORTS), REPORTS)

    @staticmethod
    def seconds_summaries(report):
        return [summary for summary in report.summaries if summary.get("slot_p") is not None]

    def test_the_slot_test_gives_each_graph_its_p_again(self):
        for path in REPORTS:
            report = records.Report.load(path)
            for summary in self.seconds_summaries(report):
                with self.subTest(os.path.basename(path), graph=summary["graph"],
                                  build=summary.get("build")):
                    runs = report.runs_of(summary["graph"], summary["algorithm"],
                                          summary.get("build"))
                    remade = seconds_stats.summarise_graph(runs)
                    self.assertTrue(draws_agree(remade["slot_p"], summary["slot_p"]),
                                    (remade["slot_p"], summary["slot_p"]))
                    # A p within the draws' error of 0.05 may fall on either side.
                    if not draws_agree(seconds_stats.ALPHA, summary["slot_p"]):
                        self.assertEqual(remade["slots_differ"], summary["slots_differ"])

    def test_comparisons_give_their_p_again_and_no_verdict_moves(self):
        for path in REPORTS:
            report = records.Report.load(path)
            if not report.comparisons:
                continue
            comparisons = remade_comparisons(report)
            with_stored = decided(report, comparisons,
                                  [row["ratio_interval"] for row in report.comparisons])
            with_remade = decided(report, comparisons,
                                  [row["ratio_interval"] for row in comparisons])
            for stored, remade, was, now in zip(report.comparisons, comparisons, with_stored,
                                                with_remade):
                with self.subTest(os.path.basename(path), graph=stored["graph"],
                                  build=stored["build"]):
                    self.assertTrue(draws_agree(remade["p"], stored["p"]),
                                    (remade["p"], stored["p"]))
                    if now != was:
                        self.assertTrue(near_an_edge(stored["ratio_interval"],
                                                     stored["margin_percent"]),
                                        (now, was, stored["ratio_interval"]))


if __name__ == "__main__":
    unittest.main()
