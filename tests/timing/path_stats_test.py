"""The statistics of graphinv-time's reports on hand-written runs whose
answers are worked out by hand: the distribution-free interval, the tests
(exact where the arrangements are few), Holm's adjustment, the same-path
rule and which slots a summary may name."""

import math
import unittest

from report_fixture import BASE, BASE_PATHS, runs, scaled

from graphinv_time import path_stats

# The largest k of the distribution-free 95 % interval [x(k), x(n+1-k)],
# with its coverage, for n values.
INTERVAL_RANKS = {5: None, 6: (1, 0.969), 8: (1, 0.992), 10: (2, 0.979), 12: (3, 0.961),
                  15: (4, 0.965), 16: (4, 0.979), 20: (6, 0.959), 30: (10, 0.957),
                  48: (17, 0.971)}

# Reruns that overlap from slot to slot: no slot differs from another.
OVERLAPPING = {slot: [1.0 + 0.01 * ((slot + i) % 3), 1.01 + 0.01 * ((slot + 2 * i) % 3), 1.015]
               for slot, i in zip(range(6), (0, 1, 2, 0, 1, 2))}


class Interval(unittest.TestCase):
    def test_the_rank_and_coverage_for_each_count(self):
        for n, expected in INTERVAL_RANKS.items():
            with self.subTest(n=n):
                k, coverage = path_stats.interval_rank(n)
                self.assertEqual(None if k is None else (k, round(coverage, 3)), expected)

    def test_values_over_the_limit_sort_above_every_time(self):
        values = [3.0, math.inf, 1.0, 2.0, 5.0, 4.0, 6.0, 7.0, 8.0, math.inf]
        # Sorted, 1 .. 8 then the two over the limit: x(2) and x(9).
        self.assertEqual(path_stats.median_interval(values)[:2], (2.0, math.inf))
        self.assertEqual(path_stats.median_interval(values[1:7])[:2], (1.0, math.inf))
        self.assertIsNone(path_stats.median_interval(values[:5]))


class Tests(unittest.TestCase):
    def test_exact_p_values_where_the_arrangements_are_few(self):
        cases = [
            # Two slots of two runs, wholly apart: 2 of the C(4, 2) arrangements.
            ("Kruskal-Wallis", [[[1.0, 2.0], [3.0, 4.0]]], path_stats.kruskal_wallis, 1 / 3),
            # Mann-Whitney U, 3 against 3 wholly apart: 2 / C(6, 3).
            ("Mann-Whitney", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]], path_stats.two_sided, 0.1),
            # Stratified by slot, one run a side in 3 slots: the sign test's 2 / 2^3.
            ("stratified", [[[1.0], [2.0]], [[5.0], [6.0]], [[3.0], [3.5]]],
             path_stats.two_sided, 0.25),
            ("no difference", [[[1.0, 2.0], [1.0, 2.0]]], path_stats.two_sided, 1.0),
        ]
        for name, strata, statistic, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(path_stats.permutation_p(strata, statistic), expected)

    def test_holm_adjusts_in_the_order_given(self):
        adjusted = path_stats.holm([0.01, 0.04, None, 0.03])
        self.assertEqual([None if p is None else round(p, 6) for p in adjusted],
                         [0.03, 0.06, None, 0.06])


class Summary(unittest.TestCase):
    def test_slots_are_named_only_where_the_test_and_the_paths_allow(self):
        cases = [
            ("apart, six paths", BASE, BASE_PATHS, True, 0, 5),
            ("apart, one path", BASE, 1000, True, None, None),
            ("overlapping", OVERLAPPING, BASE_PATHS, False, None, None),
        ]
        for name, times, fingerprints, differ, fastest, slowest in cases:
            with self.subTest(name):
                summary = path_stats.summarise_graph(runs(0, times, fingerprints))
                self.assertEqual((summary["slots_differ"], summary["fastest_slot"],
                                  summary["slowest_slot"]), (differ, fastest, slowest))
        summary = path_stats.summarise_graph(runs(0, BASE, BASE_PATHS))
        self.assertLess(summary["slot_p"], 0.001)
        # Six slot medians 1.02 .. 1.52: the interval spans them all.
        self.assertEqual([round(end, 6) for end in summary["interval_seconds"]], [1.02, 1.52])
        self.assertAlmostEqual(summary["median_seconds"], 1.27)
        self.assertAlmostEqual(summary["noise_percent"], 100 * 0.04 / 1.22, delta=1.0)

    def test_paths_group_the_slots_that_share_a_fingerprint(self):
        summary = path_stats.summarise_graph(runs(0, BASE, {0: 7, 1: 8, 2: 7, 3: 9, 4: 8, 5: 7}))
        self.assertEqual(summary["paths"], [{"fingerprint": 7, "slots": [0, 2, 5]},
                                            {"fingerprint": 8, "slots": [1, 4]},
                                            {"fingerprint": 9, "slots": [3]}])

    def test_slots_over_the_limit_tie_and_are_named(self):
        times = {**BASE, 4: [None] * 3, 5: [None] * 3}
        summary = path_stats.summarise_graph(runs(0, times, BASE_PATHS))
        self.assertEqual((summary["slots_over_limit"], summary["slowest_slot"],
                          summary["fastest_slot"]), ([4, 5], None, 0))
        self.assertEqual(summary["interval_seconds"], [1.02, None])
        self.assertEqual(summary["path_count"], 4)


class Comparison(unittest.TestCase):
    def test_verdicts_on_pairs_whose_answer_is_known(self):
        slower_paths = {slot: 2000 + slot for slot in range(6)}
        cases = [
            ("1.5 times as long, paired", scaled(BASE, 1.5), slower_paths, True, "slower", False),
            ("1.5 times as long, unpaired", scaled(BASE, 1.5), slower_paths, False, "slower",
             False),
            ("two thirds", scaled(BASE, 2 / 3), slower_paths, True, "faster", False),
            ("the reruns reordered", {slot: values[::-1] for slot, values in BASE.items()},
             BASE_PATHS, True, "~", True),
            ("within the noise", scaled(BASE, 1.005), BASE_PATHS, True, "~", True),
        ]
        for name, times, fingerprints, paired, verdict, same in cases:
            with self.subTest(name):
                (result,) = path_stats.verdicts([path_stats.compare_runs(
                    runs(0, BASE, BASE_PATHS), runs(0, times, fingerprints), paired)])
                self.assertEqual((result["verdict"], result["same_path"]), (verdict, same))
        (clear,) = path_stats.verdicts([path_stats.compare_runs(
            runs(0, BASE, BASE_PATHS), runs(0, scaled(BASE, 1.5), slower_paths), True)])
        self.assertAlmostEqual(clear["ratio"], 1.5)
        self.assertLess(clear["ratio_interval"][0], 1.5)
        self.assertGreater(clear["ratio_interval"][0], 1.0)
        # Six slot medians a side, wholly apart: Mann-Whitney's 2 / C(12, 6).
        unpaired = path_stats.compare_runs(runs(0, BASE, BASE_PATHS),
                                           runs(0, scaled(BASE, 1.5), slower_paths), False)
        self.assertAlmostEqual(unpaired["p"], 2 / math.comb(12, 6))

    def test_same_path_needs_every_common_slot_to_agree(self):
        old = runs(0, BASE, BASE_PATHS)
        cases = [
            ("every slot agrees", runs(0, BASE, BASE_PATHS), True),
            ("one slot differs", runs(0, BASE, {**BASE_PATHS, 3: 1}), False),
            ("a slot over the limit", runs(0, {**BASE, 2: [None] * 3}, BASE_PATHS), None),
            ("no common slot", runs(0, {7: [1.0]}, 1000), None),
        ]
        for name, new, expected in cases:
            with self.subTest(name):
                self.assertIs(path_stats.same_path(old, new), expected)


if __name__ == "__main__":
    unittest.main()
