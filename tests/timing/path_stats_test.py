"""The statistics of graphinv-time's reports on hand-written runs whose
answers are worked out by hand: the distribution-free interval, the tests
(exact where the arrangements are few, and the rank-shift test beyond),
Holm's adjustment, the same-path
rule and which slots a summary may name."""

import math
import unittest

from report_fixture import BASE, BASE_PATHS, runs, scaled

from graphinv_time.stats import rank_tests, seconds_stats, verdicts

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
                k, coverage = seconds_stats.interval_rank(n)
                self.assertEqual(None if k is None else (k, round(coverage, 3)), expected)

    def test_values_over_the_limit_sort_above_every_time(self):
        values = [3.0, math.inf, 1.0, 2.0, 5.0, 4.0, 6.0, 7.0, 8.0, math.inf]
        # Sorted, 1 .. 8 then the two over the limit: x(2) and x(9).
        self.assertEqual(seconds_stats.median_interval(values)[:2], (2.0, math.inf))
        self.assertEqual(seconds_stats.median_interval(values[1:7])[:2], (1.0, math.inf))
        self.assertIsNone(seconds_stats.median_interval(values[:5]))


class Tests(unittest.TestCase):
    def test_exact_p_values_where_the_arrangements_are_few(self):
        cases = [
            # Two slots of two runs, wholly apart: 2 of the C(4, 2) arrangements.
            ("Kruskal-Wallis", [[[1.0, 2.0], [3.0, 4.0]]], rank_tests.kruskal_wallis, 1 / 3),
            # Mann-Whitney U, 3 against 3 wholly apart: 2 / C(6, 3).
            ("Mann-Whitney", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]], rank_tests.two_sided, 0.1),
            # Stratified by slot, one run a side in 3 slots: the sign test's 2 / 2^3.
            ("stratified", [[[1.0], [2.0]], [[5.0], [6.0]], [[3.0], [3.5]]],
             rank_tests.two_sided, 0.25),
            ("no difference", [[[1.0, 2.0], [1.0, 2.0]]], rank_tests.two_sided, 1.0),
        ]
        for name, strata, statistic, expected in cases:
            with self.subTest(name):
                self.assertAlmostEqual(rank_tests.permutation_p(strata, statistic), expected)

    def test_the_rank_shift_test_is_the_full_permutation_test_where_both_are_exact(self):
        inf = math.inf
        cases = [
            ("apart", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]]),
            ("ties across the sides", [[[1.0, 2.0, 2.0], [2.0, 3.0, 3.0]]]),
            ("over the limit", [[[1.0, inf], [inf, inf, 2.0]]]),
            ("unequal strata", [[[1.0], [2.0, 3.0]], [[5.0, 4.0, 4.0], [6.0]], [[3.0], [3.5]]]),
            ("mixed", [[[0.3, 0.1], [0.2, 0.4]], [[1.0, 1.0], [1.0, 2.0]], [[inf], [0.5, 0.6]]]),
        ]
        for name, strata in cases:
            with self.subTest(name):
                self.assertEqual(rank_tests.shift_test(strata),
                                 rank_tests.permutation_test(strata, rank_tests.two_sided))

    def test_the_rank_shift_test_stays_exact_beyond_the_arrangements_enumerated(self):
        cases = [
            # The sign test over 14 slots of one run a side: 2 / 2^14, where
            # 9999 random arrangements could never go below 1 / 10000.
            ("14 slots, one run a side", [[[1.0], [2.0]]] * 14, 2 / 2 ** 14),
            # Six slots of three runs a side wholly apart: the two extreme
            # arrangements of C(6, 3)^6.
            ("6 slots, 3 runs a side", [[[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]] * 6, 2 / 20 ** 6),
        ]
        for name, strata, expected in cases:
            with self.subTest(name):
                p, floor = rank_tests.shift_test(strata)
                self.assertAlmostEqual(p / expected, 1.0)
                self.assertAlmostEqual(floor / expected, 1.0)

    def test_the_slot_test_beyond_the_arrangements_enumerated_draws_the_exact_p(self):
        # Slots of 4, 4 and 3 runs: 11550 arrangements, just past those
        # enumerated, so the p is drawn; here it is also counted exactly.
        cases = [
            ("apart", [[1.0, 2.0, 3.0, 4.0], [5.0, 6.0, 7.0, 8.0], [9.0, 10.0, 11.0]]),
            ("interleaved", [[1.0, 5.0, 9.0, 4.0], [2.0, 6.0, 10.0, 8.0], [3.0, 7.0, 11.0]]),
            ("ties and the limit", [[1.0, 1.0, 3.0, math.inf], [2.0, 1.0, 7.0, 8.0],
                                    [math.inf, 3.0, 11.0]]),
        ]
        for name, groups in cases:
            with self.subTest(name):
                ranked = rank_tests.ranked([groups])
                observed = rank_tests.kruskal_wallis(ranked)
                pool = [rank for group in ranked[0] for rank in group]
                found = [rank_tests.kruskal_wallis([arranged]) for arranged in
                         rank_tests.splits(pool, [len(group) for group in groups])]
                exact = sum(h >= observed - 1e-9 for h in found) / len(found)
                drawn = rank_tests.slot_test_p(groups)
                error = math.sqrt(exact * (1 - exact) / rank_tests.PERMUTATIONS)
                self.assertLessEqual(abs(drawn - exact), 5 * error + 1 / rank_tests.PERMUTATIONS,
                                     (drawn, exact))

    def test_graphs_of_one_shape_share_one_drawn_null(self):
        rank_tests.kruskal_wallis_null.cache_clear()
        for offset in range(5):
            groups = [[offset + slot + run / 10 for run in range(3)] for slot in range(6)]
            rank_tests.slot_test_p(groups)
        self.assertEqual(rank_tests.kruskal_wallis_null.cache_info().misses, 1)

    def test_holm_adjusts_in_the_order_given(self):
        adjusted = seconds_stats.holm([0.01, 0.04, None, 0.03])
        self.assertEqual([None if p is None else round(p, 6) for p in adjusted],
                         [0.03, 0.06, None, 0.06])


def named(times, fingerprints, others=()):
    """The summary of graph 0's runs with its slots named over the report
    that holds it and the summaries `others`."""
    summary = seconds_stats.summarise_graph(runs(0, times, fingerprints))
    verdicts.name_slots([summary, *others])
    return summary


def five_runs(times):
    """`times` with two more reruns a slot, 1 % and 3 % above the first."""
    return {slot: values + [None if values[0] is None else values[0] * factor
                            for factor in (1.01, 1.03)] for slot, values in times.items()}


class Summary(unittest.TestCase):
    def test_a_slot_is_named_only_where_it_beats_the_runner_up(self):
        # Complete 5 in one batch: slot 2 at 1.01-1.10 s and slot 0 at
        # 1.09-1.22 s overlap, slot 1 took 2.1 s, slot 3 met the limit: the
        # slots differ as a whole, yet slot 2 is not faster than slot 0.
        close = {0: [1.09, 1.22, 1.11, 1.10, 1.15], 1: [2.1, 2.2, 2.0, 2.15, 2.05],
                 2: [1.01, 1.10, 1.09, 1.12, 1.05], 3: [None] * 5,
                 4: [1.3, 1.32, 1.31, 1.35, 1.33], 5: [1.4, 1.45, 1.41, 1.43, 1.42]}
        cases = [
            ("apart, five runs a slot", five_runs(BASE), BASE_PATHS, 0, 5),
            ("apart, one path", five_runs(BASE), 1000, None, None),
            ("overlapping", five_runs(OVERLAPPING), BASE_PATHS, None, None),
            ("runner-up within the noise", close, BASE_PATHS, None, 3),
            ("apart, three runs a slot", BASE, BASE_PATHS, None, None),
        ]
        for name, times, fingerprints, fastest, slowest in cases:
            with self.subTest(name):
                summary = named(times, fingerprints)
                self.assertEqual((summary["fastest_slot"], summary["slowest_slot"]),
                                 (fastest, slowest))
        self.assertTrue(named(close, BASE_PATHS)["slots_differ"])

    def test_too_few_runs_for_any_claim_are_said_with_how_many_it_takes(self):
        # 3 against 3 can give p 0.1 at best; 5 against 5 gives 2/252, which
        # Holm's correction over two claims keeps under 0.05.
        summary = named(BASE, BASE_PATHS)
        self.assertEqual(summary["slot_claims"], {"claims": 2, "possible": False,
                                                  "runs_needed": 5})
        self.assertTrue(named(five_runs(BASE), BASE_PATHS)["slot_claims"]["possible"])
        # Over many graphs' claims a slot needs more runs still.
        others = [seconds_stats.summarise_graph(runs(0, five_runs(BASE), BASE_PATHS))
                  for _ in range(20)]
        crowded = named(five_runs(BASE), BASE_PATHS, others)
        self.assertEqual((crowded["fastest_slot"], crowded["slot_claims"]["possible"],
                          crowded["slot_claims"]["runs_needed"]), (None, False, 7))

    def test_the_figures_of_a_summary(self):
        summary = seconds_stats.summarise_graph(runs(0, BASE, BASE_PATHS))
        self.assertLess(summary["slot_p"], 0.001)
        # Six slot medians 1.02 .. 1.52: the interval spans them all.
        self.assertEqual([round(end, 6) for end in summary["interval_seconds"]], [1.02, 1.52])
        self.assertAlmostEqual(summary["median_seconds"], 1.27)
        self.assertAlmostEqual(summary["noise_percent"], 100 * 0.04 / 1.22, delta=1.0)

    def test_paths_group_the_slots_whose_counts_lie_within_the_tolerance(self):
        cases = [
            ("exact", {0: 7000, 1: 8000, 2: 7000, 3: 9000, 4: 8000, 5: 7000},
             [(7000, [0, 2, 5]), (8000, [1, 4]), (9000, [3])]),
            # A cycle whose node names sort out of its order: 17 allocations
            # apart in 222,000 in each slot, for the same work.
            ("one path, a few allocations apart",
             dict(enumerate([222361, 222360, 222350, 222344, 222349, 222358])),
             [(222344, list(range(6)))]),
            # Complete 5's slots that really differ, 12.7 % apart.
            ("two paths", dict(enumerate([6660857, 7504632] * 3)),
             [(6660857, [0, 2, 4]), (7504632, [1, 3, 5])]),
            # A path starts at its smallest count, so groups cannot chain.
            ("no chain", {0: 100000, 1: 100090, 2: 100180, 3: 100000, 4: 100090, 5: 100180},
             [(100000, [0, 1, 3, 4]), (100180, [2, 5])]),
        ]
        for name, fingerprints, expected in cases:
            with self.subTest(name):
                summary = seconds_stats.summarise_graph(runs(0, BASE, fingerprints))
                self.assertEqual([(path["fingerprint"], path["slots"])
                                  for path in summary["paths"]], expected)

    def test_slots_over_the_limit_tie_and_are_named(self):
        times = five_runs({**BASE, 4: [None] * 3, 5: [None] * 3})
        summary = named(times, BASE_PATHS)
        self.assertEqual((summary["slots_over_limit"], summary["slowest_slot"],
                          summary["fastest_slot"]), ([4, 5], None, 0))
        self.assertEqual(summary["interval_seconds"], [1.02, None])
        self.assertEqual(summary["path_count"], 4)


def decided(times, fingerprints, paired=True, margin=0.0, base=BASE):
    """The verdict of `times` against `base` in one report of one comparison."""
    (result,) = verdicts.decide([seconds_stats.compare_runs(
        runs(0, base, BASE_PATHS), runs(0, times, fingerprints), paired)], margin)
    return result


class Comparison(unittest.TestCase):
    def test_verdicts_on_pairs_whose_answer_is_known(self):
        slower_paths = {slot: 2000 + slot for slot in range(6)}
        cases = [
            ("1.5 times as long, paired", scaled(BASE, 1.5), slower_paths, True, 0, "slower"),
            ("1.5 times as long, unpaired", scaled(BASE, 1.5), slower_paths, False, 0, "slower"),
            ("two thirds", scaled(BASE, 2 / 3), slower_paths, True, 0, "faster"),
            ("the reruns reordered", {slot: values[::-1] for slot, values in BASE.items()},
             BASE_PATHS, True, 0, "~"),
            ("within the noise", scaled(BASE, 1.005), BASE_PATHS, True, 0, "~"),
            ("1.1 times across batches", scaled(BASE, 1.1), BASE_PATHS, True, 15, "~"),
            ("1.5 times across batches", scaled(BASE, 1.5), slower_paths, True, 15, "slower"),
            ("two thirds across batches", scaled(BASE, 2 / 3), slower_paths, True, 15, "faster"),
        ]
        for name, times, fingerprints, paired, margin, verdict in cases:
            with self.subTest(name):
                self.assertEqual(decided(times, fingerprints, paired, margin)["verdict"], verdict)
        clear = decided(scaled(BASE, 1.5), slower_paths)
        self.assertAlmostEqual(clear["ratio"], 1.5)
        self.assertLess(clear["ratio_interval"][0], 1.5)
        self.assertGreater(clear["ratio_interval"][0], 1.0)
        # Six slot medians a side, wholly apart: Mann-Whitney's 2 / C(12, 6).
        unpaired = decided(scaled(BASE, 1.5), slower_paths, paired=False)
        self.assertAlmostEqual(unpaired["p"], 2 / math.comb(12, 6))
        self.assertAlmostEqual(unpaired["p_floor"], 2 / math.comb(12, 6))
        held = decided(scaled(BASE, 1.1), BASE_PATHS, margin=15)
        self.assertTrue(held["within_batch_margin"])
        self.assertFalse(decided(scaled(BASE, 1.1), BASE_PATHS)["within_batch_margin"])

    def test_a_verdict_needs_its_interval_on_its_side(self):
        # Five slots' reruns all a little longer, one slot's half as long:
        # the rank test within slots sees five of six slower, while the
        # ratio of medians over slots is under 1 and its interval holds 1.
        times = {slot: [values[0] + 0.041, values[0] + 0.042, values[0] + 0.043]
                 for slot, values in BASE.items()}
        result = decided({**times, 2: [0.5, 0.51, 0.52]}, BASE_PATHS)
        self.assertEqual(result["direction"], "slower")
        self.assertLess(result["p_adjusted"], 0.05)
        self.assertLess(result["ratio_interval"][0], 1.0)
        self.assertGreater(result["ratio_interval"][1], 1.0)
        self.assertEqual(result["verdict"], "~")

    def test_comparisons_no_test_could_decide_are_untestable(self):
        # 24 unpaired comparisons of six slot medians a side: Holm's p can
        # never come under 0.05 (24 x 2/924 > 0.05); 23 still can.
        slower = runs(0, scaled(BASE, 1.5), 2000)
        for count, expected in ((23, "slower"), (24, "untestable")):
            with self.subTest(count=count):
                rows = [seconds_stats.compare_runs(runs(0, BASE, BASE_PATHS), slower, False)
                        for _ in range(count)]
                self.assertEqual({row["verdict"] for row in verdicts.decide(rows)}, {expected})

    def test_same_path_needs_every_common_slot_to_agree(self):
        old = runs(0, BASE, BASE_PATHS)
        cases = [
            ("every slot agrees", runs(0, BASE, BASE_PATHS), True),
            ("one slot differs", runs(0, BASE, {**BASE_PATHS, 3: 1}), False),
            # Within the tolerance of a path, yet not the same count.
            ("one slot a few allocations apart",
             runs(0, BASE, {**BASE_PATHS, 3: BASE_PATHS[3] + 1}), False),
            ("a slot over the limit", runs(0, {**BASE, 2: [None] * 3}, BASE_PATHS), None),
            ("no common slot", runs(0, {7: [1.0]}, 1000), None),
        ]
        for name, new, expected in cases:
            with self.subTest(name):
                self.assertIs(seconds_stats.same_path(old, new), expected)


if __name__ == "__main__":
    unittest.main()
