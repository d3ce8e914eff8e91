"""The verdicts the benchmark pages print, from small hand-written results:
medians with runs over the limit, the peer comparison's tested verdicts
(same path, faster, slower, "~" within the margin, untested, Holm over a
row), the verdict table's lowest median, the cross-check and the seed
study's named slots. Run by ctest with bench/ and tests/timing (for its
report_fixture) on PYTHONPATH."""

import unittest

from common import slot_claims
from seeds import page as seeds_page
import report_fixture
from graphinv_time.stats import seconds_stats
from peers import recheck
from peers import page as peers_page
from peers import verdicts
from common.report_common import INFINITY

LIMIT = {"status": "limit"}
FAILED = {"status": "failed", "detail": "no output"}


def ok(seconds, check="1/2", slot=None, fingerprint=None):
    run = {"status": "ok", "seconds": seconds, "check": check}
    if slot is not None:
        run.update(slot=slot, fingerprint=fingerprint)
    return run


def unchecked(seconds):
    return {"status": "unchecked", "seconds": seconds, "detail": "no check value"}


def in_slots(seconds, fingerprint=100, slots=6, runs=2):
    """A GiNaC cell's runs: `runs` in each of `slots` slots, run r in slot r
    mod slots, each taking `seconds` (a list, one value a run, or one for
    all) with the fingerprint of its slot (`fingerprint` + slot)."""
    count = slots * runs
    values = seconds if isinstance(seconds, list) else [seconds] * count
    return [dict(ok(values[r], slot=r % slots, fingerprint=fingerprint + r % slots), round=r)
            for r in range(count)]


def plain(values):
    """A peer cell's runs, one a value."""
    return [dict(ok(value), round=r) for r, value in enumerate(values)]


def peer_report_of(rows, limit=20.0):
    """A peers.json with graphinv and a GiNaC column, and the peers A and B."""
    columns = [{"name": name, "group": group, "what": ""} for name, group in
               (("graphinv", "GiNaC"), ("GiNaC gauss", "GiNaC"), ("A", "peer"), ("B", "peer"))]
    return {"settings": {"limit_seconds": limit, "columns": columns, "reference": "graphinv"},
            "rows": [{"family": "chain", "nodes": nodes,
                      "results": {name: {"runs": runs} for name, runs in results.items()}}
                     for nodes, results in rows]}


def slot_runs(times):
    """Runs as graphinv-time keeps them (report_fixture.runs): slot K ran
    times[K] (seconds, None over the limit), its fingerprint K."""
    return report_fixture.runs(0, dict(enumerate(times)), {slot: slot for slot in
                                                            range(len(times))})


def as_kept(runs):
    """Runs as seeds.json keeps them: without the graph and algorithm."""
    return [{key: value for key, value in run.to_json().items()
             if key not in ("graph", "algorithm")} for run in runs]


def seed_graph(times, reruns):
    """A seeds.json graph: its sweep summarised by seconds_stats, and reruns
    {slot: times}."""
    runs = slot_runs(times)
    rerun_runs = [dict(run, slot=slot) for slot, series in reruns.items()
                  for run in as_kept(slot_runs([series]))]
    return {"family": "complete", "nodes": 5,
            "sweep": {"runs": as_kept(runs), "summary": seconds_stats.summarise_graph(runs)},
            "reruns": {"slots": list(reruns), "runs": rerun_runs}}


# graphinv's runs: 12 in 6 slots, each slot a path of its own, around 1 s.
GRAPHINV = in_slots([1.0 + 0.01 * r for r in range(12)])


class BenchReport(unittest.TestCase):
    def test_a_cell_s_median_is_over_slot_medians_or_runs_with_the_limit_as_longest(self):
        cases = [
            ("a peer's one finished run", False, [ok(2.0)], 2.0),
            ("a peer's two runs: their mean", False, [ok(3.0), ok(1.0)], 2.0),
            ("one run of three over the limit", False, [ok(1.0), LIMIT, ok(5.0)], 5.0),
            ("two runs of three over the limit", False, [ok(1.0), LIMIT, LIMIT], INFINITY),
            ("an unchecked run is timed", False, [unchecked(4.0)], 4.0),
            ("a failed run does not count", False, [FAILED, ok(2.0)], 2.0),
            ("only failed runs", False, [FAILED], None),
            ("GiNaC: the median of the slot medians", True,
             [ok(1.0, slot=0), ok(3.0, slot=0), ok(10.0, slot=1), ok(4.0, slot=2)], 4.0),
        ]
        for name, ginac, runs, median in cases:
            with self.subTest(name):
                self.assertEqual(peers_page.cell_median({"runs": runs}, ginac), median)

    def test_each_column_gets_the_verdict_its_test_or_its_fingerprints_give(self):
        cases = [
            ("the same fingerprints in every slot: same path, however the seconds differ",
             "GiNaC gauss", in_slots(0.5), verdicts.SAME_PATH),
            ("other fingerprints, ten times the seconds: slower", "GiNaC gauss",
             in_slots(10.0, fingerprint=200), "slower"),
            ("other fingerprints, 1.3 times the seconds, within the margin: ~", "GiNaC gauss",
             in_slots([1.3 * (1.0 + 0.01 * r) for r in range(12)], fingerprint=200), "~"),
            ("other fingerprints, the same seconds: ~", "GiNaC gauss",
             in_slots([1.0 + 0.01 * r for r in range(12)], fingerprint=200), "~"),
            ("a peer far quicker in every run: faster", "A", plain([0.01] * 12), "faster"),
            ("a peer 1.3 times quicker in every run, within the margin: ~", "A",
             plain([0.77] * 12), "~"),
            ("a peer whose runs mingle with graphinv's: ~", "A",
             plain([1.005 + 0.01 * r for r in range(12)]), "~"),
            ("a peer over the limit in all of four runs: slower", "A", [LIMIT] * 4, "slower"),
            ("a peer with three runs: untested", "A", plain([0.01] * 3), verdicts.UNTESTED),
        ]
        for name, column, runs, expected in cases:
            with self.subTest(name):
                results = {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(1.0), "A": plain([1.0]),
                           "B": plain([1.0])}
                results[column] = runs
                report = peer_report_of([(5, results)])
                compared = verdicts.row_comparisons(report["rows"][0], report["settings"])
                self.assertEqual(compared[column]["verdict"], expected)

    def test_a_ginac_cell_takes_every_round_and_a_peer_s_stops_after_the_limit(self):
        cases = [
            ("GiNaC, over the limit in slots 0-3 of four runs: on to slots 4 and 5", True,
             [LIMIT] * 4, False),
            ("GiNaC, over the limit in all twelve runs: still not done", True, [LIMIT] * 12,
             False),
            ("GiNaC, a failed run: done", True, [ok(1.0), FAILED], True),
            ("a peer over the limit with four runs: done", False, [ok(1.0)] * 3 + [LIMIT], True),
            ("a peer over the limit with three runs: on to the fewest a test needs", False,
             [ok(1.0), ok(1.0), LIMIT], False),
            ("a peer, a failed run: done", False, [FAILED], True),
        ]
        for name, ginac, runs, done in cases:
            with self.subTest(name):
                self.assertEqual(verdicts.cell_done({"runs": runs}, ginac), done)

    def test_the_headline_ratio_is_the_column_over_graphinv_round_by_round(self):
        # graphinv's rounds swing from 1 s to 2.1 s; the column takes half
        # of graphinv's time in its own round, but a third of graphinv's
        # median would be read off medians of rounds that met other load.
        graphinv = in_slots([1.0 + 0.1 * r for r in range(12)])
        half = in_slots([0.5 * (1.0 + 0.1 * r) for r in range(12)], fingerprint=200)
        self.assertEqual(peers_page.round_ratio_text({"runs": graphinv}, {"runs": half}),
                         "0.5× [0.5–0.5]")
        # A peer stopped after four rounds is paired on those four alone,
        # too few for an interval; a round over the limit counts as slowest.
        stopped = [dict(ok(2.0), round=0), dict(ok(2.2), round=1), dict(LIMIT, round=2),
                   dict(ok(2.6), round=3)]
        self.assertEqual(peers_page.round_ratios({"runs": graphinv}, {"runs": stopped}),
                         [2.0, 2.0, INFINITY, 2.0])
        self.assertEqual(peers_page.round_ratio_text({"runs": graphinv}, {"runs": stopped}),
                         "2×")
        report = peer_report_of([(5, {"graphinv": graphinv, "GiNaC gauss": half,
                                      "A": plain([1.0] * 12), "B": plain([3.0] * 12)})])
        cells = peers_page.verdict_lines(report)[-1].strip("| ").split(" | ")
        self.assertEqual((cells[7], cells[9]), ("GiNaC gauss", "0.5× [0.5–0.5]"))

    def test_the_headline_says_which_ginac_cells_miss_a_seed_slot(self):
        full = {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(1.0), "A": plain([1.0] * 4),
                "B": plain([1.0] * 4)}
        short = dict(full, graphinv=[run for run in GRAPHINV if run["slot"] < 4])
        for name, results, expected in (
                ("every slot", full, "Every GiNaC column ran in all 6 seed slots on every graph."),
                ("graphinv in slots 0-3 only", short,
                 "1 GiNaC cell did not run in all 6 seed slots: chain 5 graphinv.")):
            with self.subTest(name):
                report = peer_report_of([(5, results)])
                report["settings"]["slots"] = list(range(6))
                headline = peers_page.headline_lines(report)[0]
                self.assertIn(expected, headline)
                self.assertIn("ratio to graphinv round by round", headline)
                self.assertIn("this batch's", headline)

    def test_holm_s_correction_over_a_row_can_take_a_verdict_back(self):
        # Four runs against four, all quicker: the smallest two-sided p,
        # 2 / C(8, 4) = 0.029, under 5 % alone but not twice over, where no
        # test could pass Holm's correction at all.
        graphinv = in_slots([1.0, 1.1, 1.2, 1.3], slots=4, runs=1)
        quicker = plain([0.1, 0.2, 0.3, 0.4])
        alone = {"graphinv": graphinv, "GiNaC gauss": [], "A": quicker, "B": plain([1.0])}
        twice = dict(alone, B=quicker)
        for name, results, expected in (("one test", alone, "faster"),
                                        ("two tests at that p", twice, verdicts.UNTESTABLE)):
            with self.subTest(name):
                report = peer_report_of([(5, results)])
                compared = verdicts.row_comparisons(report["rows"][0], report["settings"])
                self.assertEqual(compared["A"]["verdict"], expected)

    def test_a_recheck_contradicts_a_claim_only_where_the_rounds_median_crosses_one(self):
        cases = [
            ("faster in every round", "faster", [0.5, 0.6, 0.4, 0.55], False, True),
            ("faster, but not beyond the margin", "faster", [0.8, 0.9, 0.7, 0.85], False, False),
            ("slower claimed, the rounds faster", "slower", [0.9, 0.8, 1.1, 0.7], True, False),
            ("a median of exactly 1 contradicts either claim", "faster", [0.9, 1.1], True,
             False),
            ("over the limit in every round, graphinv not: slower", "slower",
             [INFINITY] * 4, False, True),
            ("a failed round is left out", "faster", [None, 0.5, 0.4, 2.0], False, True),
            ("no round could be made: not contradicted, not rerun", "slower", [None], False,
             False),
        ]
        for name, claim, ratios, contradicted, beyond in cases:
            with self.subTest(name):
                result = recheck.recheck(claim, ratios, 1.5)
                self.assertEqual(result["contradicted"], contradicted)
                self.assertEqual(result["beyond_margin"], beyond)

    def test_a_round_s_ratio_orders_runs_over_the_limit_and_drops_failed_ones(self):
        cases = [
            ("both timed", ok(2.0), ok(1.0), 0.5),
            ("both over the limit: equal", LIMIT, LIMIT, 1.0),
            ("the cell over the limit", ok(1.0), LIMIT, INFINITY),
            ("graphinv over the limit", LIMIT, unchecked(3.0), 0.0),
            ("a failed cell run", ok(1.0), FAILED, None),
            ("a failed graphinv run", FAILED, ok(1.0), None),
        ]
        for name, reference, cell, expected in cases:
            with self.subTest(name):
                self.assertEqual(recheck.round_ratio(recheck.run_seconds(reference),
                                                     recheck.run_seconds(cell)), expected)

    def test_a_recheck_takes_exactly_the_page_s_faster_and_slower_cells(self):
        results = {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(0.5), "A": plain([0.01] * 12),
                   "B": plain([1.005 + 0.01 * r for r in range(12)])}
        report = peer_report_of([(5, results), (6, dict(results, A=plain([1.0] * 12)))])
        claimed = [(row["nodes"], [(column, claim) for column, claim, _ in cells])
                   for row, cells in recheck.claims(report)]
        self.assertEqual(claimed, [(5, [("A", "faster")])])

    def test_the_verdict_table_names_the_lowest_median_at_the_largest_graph_with_its_test(self):
        cases = [
            ("the largest graph decides, the test says faster",
             [(3, {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(1.0), "A": plain([0.1] * 12),
                   "B": plain([0.2] * 12)}),
              (5, {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(3.0, fingerprint=200),
                   "A": plain([2.0] * 12), "B": plain([0.5] * 12)})],
             ("5", "B", "faster, p_Holm")),
            ("too few runs: untested",
             [(4, {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(1.0), "A": plain([0.1]),
                   "B": plain([3.0])})],
             ("4", "A", "untested")),
            ("no peer finished",
             [(4, {"graphinv": GRAPHINV, "GiNaC gauss": in_slots(2.0), "A": [LIMIT],
                   "B": [FAILED]})],
             ("4", "none finished", "—")),
        ]
        for name, rows, expected in cases:
            with self.subTest(name):
                lines = peers_page.verdict_lines(peer_report_of(rows))
                cells = lines[-1].strip("| ").split(" | ")
                self.assertEqual((cells[1], cells[3]), expected[:2])
                self.assertTrue(cells[6].startswith(expected[2]), cells[6])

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
                self.assertEqual(peers_page.cross_check(cells, "graphinv"), expected)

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
        # Three runs a slot: the sweep tests its ends against their runners-up
        # but can name neither; the reruns decide.
        self.assertEqual((summary["fastest_test"]["slot"], summary["slowest_test"]["slot"],
                          summary["fastest_slot"], summary["slowest_slot"]), (0, 5, None, None))
        self.assertEqual(slot_claims.cells(summary), {"fastest": [0, 1], "slowest": [5, 4]})
        tests = slot_claims.tests([graph])
        self.assertEqual([(t["end"], t["slot"], t["against"], t["confirmed"]) for t in tests],
                         [("fastest", 0, 1, True), ("slowest", 5, 4, False)])
        self.assertEqual(seeds_page.end_text(summary, "fastest", tests), "0")
        self.assertEqual(seeds_page.end_text(summary, "slowest", tests),
                         "none (5 not confirmed by its reruns)")

    def test_slots_tied_at_the_limit_are_a_tie_and_the_slow_end_is_the_slowest_finished(self):
        sweep = [[1.0, 1.0, 1.0], [2.0, 2.0, 2.0], [3.0, 3.0, 3.0], [None] * 3, [4.0, 4.0, 4.0],
                 [None] * 3]
        summary = seed_graph(sweep, {})["sweep"]["summary"]
        self.assertIsNone(summary["slowest_slot"])
        self.assertEqual(slot_claims.cells(summary)["slowest"], [4, 2])
        self.assertEqual(seeds_page.end_text(summary, "slowest", []),
                         "tie at the limit: slots 3, 5")


if __name__ == "__main__":
    unittest.main()
