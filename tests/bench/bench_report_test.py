"""The verdicts the benchmark pages print, from small hand-written results:
medians with runs over the limit, the peer verdict's fastest system, the
cross-check and the seed study's summary. Run by ctest with bench/ on
PYTHONPATH."""

import unittest

import seeds_report
from peers import report as peer_report
from report_common import INFINITY

LIMIT = {"status": "limit"}
FAILED = {"status": "failed", "detail": "no output"}


def ok(seconds, check="1/2"):
    return {"status": "ok", "seconds": seconds, "check": check}


def unchecked(seconds):
    return {"status": "unchecked", "seconds": seconds, "detail": "no check value"}


def peer_report_of(rows, limit=20.0):
    """A peers.json with graphinv and a GiNaC column, and the peers A and B."""
    columns = [{"name": name, "group": group, "what": ""} for name, group in
               (("graphinv", "GiNaC"), ("GiNaC gauss", "GiNaC"), ("A", "peer"), ("B", "peer"))]
    return {"settings": {"limit_seconds": limit, "columns": columns, "reference": "graphinv"},
            "rows": [{"family": "chain", "nodes": nodes,
                      "results": {name: {"runs": runs} for name, runs in results.items()}}
                     for nodes, results in rows]}


def seed_graph(*runs):
    """A seeds.json graph whose slot K ran as runs[K] (seconds, or None for
    a run over the limit)."""
    return {"family": "complete", "nodes": 5, "reruns": [],
            "runs": [{"slot": slot, "status": "limit"} if seconds is None else
                     {"slot": slot, "status": "ok", "inversion": seconds}
                     for slot, seconds in enumerate(runs)]}


class BenchReport(unittest.TestCase):
    def test_a_cell_s_median_counts_runs_over_the_limit_as_longest(self):
        cases = [
            ("one finished run", [ok(2.0)], 2.0),
            ("the lower of two middle values", [ok(3.0), ok(1.0)], 1.0),
            ("one run of three over the limit", [ok(1.0), LIMIT, ok(5.0)], 5.0),
            ("two runs of three over the limit", [ok(1.0), LIMIT, LIMIT], INFINITY),
            ("an unchecked run is timed", [unchecked(4.0)], 4.0),
            ("a failed run does not count", [FAILED, ok(2.0)], 2.0),
            ("only failed runs", [FAILED], None),
        ]
        for name, runs, median in cases:
            with self.subTest(name):
                self.assertEqual(peer_report.median_seconds({"runs": runs}), median)

    def test_the_verdict_names_the_fastest_peer_at_the_largest_graph_one_finished(self):
        cases = [
            ("the largest graph decides",
             [(3, {"graphinv": [ok(1.0)], "GiNaC gauss": [ok(1.0)],
                   "A": [ok(0.1)], "B": [ok(0.2)]}),
              (5, {"graphinv": [ok(2.0)], "GiNaC gauss": [ok(3.0)],
                   "A": [ok(1.0)], "B": [ok(0.5)]})],
             ("5", "B", "0.25×")),
            ("a median over the limit loses to any time",
             [(4, {"graphinv": [ok(1.0)], "GiNaC gauss": [ok(1.0)],
                   "A": [ok(0.1), LIMIT, LIMIT], "B": [ok(3.0)]})],
             ("4", "B", "3×")),
            ("graphinv over the limit: a bound on the ratio",
             [(4, {"graphinv": [LIMIT], "GiNaC gauss": [LIMIT], "A": [ok(2.0)], "B": [LIMIT]})],
             ("4", "A", "< 0.1× (graphinv > limit)")),
            ("no peer finished",
             [(4, {"graphinv": [ok(1.0)], "GiNaC gauss": [ok(2.0)], "A": [LIMIT], "B": [FAILED]})],
             ("4", "none finished", "—")),
        ]
        for name, rows, expected in cases:
            with self.subTest(name):
                header, rule, row = peer_report.verdict_lines(peer_report_of(rows))
                cells = row.strip("| ").split(" | ")
                self.assertEqual((cells[1], cells[3], cells[5]), expected)

    def test_the_cross_check_flags_the_columns_that_disagree(self):
        cases = [
            ("every answer the same", {"graphinv": [ok(1, "1/2")], "A": [ok(1, "1/2")]},
             "2 agree"),
            ("a peer differs from graphinv", {"graphinv": [ok(1, "1/2")], "A": [ok(1, "-3/4")]},
             "DIFFERS: A"),
            ("graphinv's answer decides against a majority",
             {"graphinv": [ok(1, "1/2")], "A": [ok(1, "3/4")], "B": [ok(1, "3/4")]},
             "DIFFERS: A, B"),
            ("graphinv giving two answers is outvoted",
             {"graphinv": [ok(1, "1/2"), ok(1, "3/4")], "A": [ok(1, "1/2")], "B": [ok(1, "1/2")]},
             "DIFFERS: graphinv"),
            ("runs without a checked answer", {"graphinv": [unchecked(1)], "A": [LIMIT]},
             "no answer checked"),
        ]
        for name, results, expected in cases:
            with self.subTest(name):
                cells = {column: {"runs": runs} for column, runs in results.items()}
                self.assertEqual(peer_report.cross_check(cells, "graphinv"), expected)

    def test_the_seed_summary_takes_the_median_over_slots_and_names_the_extremes(self):
        cases = [
            ("an even count of finished slots", seed_graph(4.0, 1.0, 3.0, 2.0),
             {"median": 2.0, "min": 1.0, "max": 4.0, "over": [], "fastest": 1, "slowest": 0}),
            ("a slot over the limit is the slowest", seed_graph(2.0, None, 1.0),
             {"median": 2.0, "min": 1.0, "max": 2.0, "over": [1], "fastest": 2, "slowest": 1}),
            ("most slots over the limit", seed_graph(None, 3.0, None),
             {"median": INFINITY, "min": 3.0, "over": [0, 2], "fastest": 1}),
        ]
        for name, graph, expected in cases:
            with self.subTest(name):
                summary = seeds_report.summarise(graph)
                self.assertEqual({key: summary[key] for key in expected}, expected)


if __name__ == "__main__":
    unittest.main()
