"""The verdicts the benchmark pages print, from small hand-written results:
medians with runs over the limit, the peer verdict's fastest system, the
cross-check and the seed study's named slots. Run by ctest with bench/ on
PYTHONPATH."""

import unittest

import seeds_claims
import seeds_report
import path_stats  # after bench's modules, which put timing/ on the path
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


def slot_runs(times, fingerprints=None):
    """Runs as graphinv-time keeps them: slot K ran times[K] (seconds, None
    over the limit), its fingerprint fingerprints[K] (K by default)."""
    return [{"slot": slot, "run": run, "over_limit": seconds is None,
             "wall_seconds": seconds, "cpu_seconds": seconds,
             "fingerprint": None if seconds is None else
             (fingerprints[slot] if fingerprints else slot)}
            for slot, series in enumerate(times) for run, seconds in enumerate(series, 1)]


def seed_graph(times, reruns):
    """A seeds.json graph: its sweep summarised by path_stats, and reruns
    {slot: times}."""
    runs = slot_runs(times)
    rerun_runs = [dict(run, slot=slot) for slot, series in reruns.items()
                  for run in slot_runs([series])]
    return {"family": "complete", "nodes": 5,
            "sweep": {"runs": runs, "summary": path_stats.summarise_graph(runs)},
            "reruns": {"slots": list(reruns), "runs": rerun_runs}}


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

    def test_a_fastest_or_slowest_slot_is_named_only_where_its_reruns_confirm_it(self):
        # Slot 0 takes a fast path; slots 4 and 5 are the slowest by median,
        # and their reruns overlap.
        sweep = [[1.0, 1.01, 1.02]] + [[2.0 + k / 10, 2.01 + k / 10, 2.02 + k / 10]
                                       for k in range(5)]
        graph = seed_graph(sweep, {0: [1.0, 1.01, 1.02, 1.0, 1.01, 1.02],
                                   1: [2.0, 2.01, 2.02, 2.0, 2.01, 2.02],
                                   4: [2.4, 2.2, 2.6, 2.3, 2.5, 2.1],
                                   5: [2.5, 2.3, 2.4, 2.2, 2.6, 2.1]})
        summary = graph["sweep"]["summary"]
        self.assertEqual((summary["fastest_slot"], summary["slowest_slot"]), (0, 5))
        self.assertEqual(seeds_claims.cells(summary), {"fastest": [0, 1], "slowest": [5, 4]})
        tests = seeds_claims.tests([graph])
        self.assertEqual([(t["end"], t["slot"], t["against"], t["confirmed"]) for t in tests],
                         [("fastest", 0, 1, True), ("slowest", 5, 4, False)])
        self.assertEqual(seeds_report.end_text(summary, "fastest", tests), "0")
        self.assertEqual(seeds_report.end_text(summary, "slowest", tests),
                         "none (5 not confirmed by its reruns)")

    def test_slots_tied_at_the_limit_are_a_tie_and_the_slow_end_is_the_slowest_finished(self):
        sweep = [[1.0, 1.0, 1.0], [2.0, 2.0, 2.0], [3.0, 3.0, 3.0], [None] * 3, [4.0, 4.0, 4.0],
                 [None] * 3]
        summary = seed_graph(sweep, {})["sweep"]["summary"]
        self.assertIsNone(summary["slowest_slot"])
        self.assertEqual(seeds_claims.cells(summary)["slowest"], [4, 2])
        self.assertEqual(seeds_report.end_text(summary, "slowest", []),
                         "tie at the limit: slots 3, 5")


if __name__ == "__main__":
    unittest.main()
