"""The overhead page from hand-written rounds: each part is the difference
of two columns within a round, graphinv-time's cost a run is its batch's
process less its single run's, and the headline says whether the goal (1 ms
over a bare run) and the mark (1.5 x a bare run) are met. Run by ctest with
bench/ on PYTHONPATH."""

import unittest

from overhead import page as overhead_page

RUNS = 10


def rounds(tool_ms, loops=None):
    """Six rounds, every column alike in each: bare 2 ms, seed libraries
    2.3, every preload 2.4, setpriv and env 3.6, the tool's run 2.9, and
    graphinv-time `tool_ms` a run over a single run's 50 ms; and the loops
    in C `loops` ({column: seconds a run}) where given."""
    seconds = {"bare": 0.002, "seed_libraries": 0.0023, "preloads": 0.0024,
               "setpriv_env": 0.0036, "run": 0.0029, "graphinv_time_single": 0.05,
               "graphinv_time": 0.05 + (RUNS - 1) * tool_ms / 1000, **(loops or {})}
    return [{"round": number, "order": list(seconds), "seconds": seconds}
            for number in range(1, 7)]


def page(tool_ms, loops=None):
    report = {"rounds": rounds(tool_ms, loops), "note": "",
              "settings": {"graph": "examples/cycle_4.txt", "slot": 0, "runs_per_batch": RUNS,
                           "timed_cpu": 6},
              "machine": ["- CPU: Test CPU"], "load_at_end": "- Load average at the end: 0.1"}
    return overhead_page.page(report)


class OverheadPage(unittest.TestCase):
    def test_parts_are_paired_differences(self):
        text = page(2.8)
        for part, cell in [("the seed libraries", "0.300"),
                           ("the clock (its start, its readings, its log)", "0.100"),
                           ("setpriv and env in front (no longer run)", "1.200"),
                           ("graphinv_run.run's mechanics", "0.500"),
                           ("the rest of graphinv-time's sweep, a run", "-0.100"),
                           ("graphinv-time over a bare run", "0.800")]:
            with self.subTest(part):
                self.assertIn(f"| {part} | {cell} [{cell}–{cell}] |", text)

    def test_the_headline_says_whether_goal_and_mark_are_met(self):
        cases = [(2.8, "1.40 [1.40–1.40] × a bare run of graphinv, 0.800 [0.800–0.800] ms over",
                  "within the goal of 1 ms over a bare run, and done by the mark of 1.5 ×"),
                 (3.1, "1.55 [1.55–1.55] × a bare run of graphinv, 1.100 [1.100–1.100] ms over",
                  "above the goal of 1 ms over a bare run, and not done by the mark of 1.5 ×")]
        for tool_ms, figures, verdict in cases:
            with self.subTest(tool_ms=tool_ms):
                text = page(tool_ms)
                self.assertIn(figures, text)
                self.assertIn(verdict, text)

    def test_the_loop_in_c_gives_parts_and_the_ratio_goal(self):
        cases = [(2.1, {"bare_c": 0.0019, "preloads_c": 0.00205},
                  "1.05 [1.05–1.05] × a bare run spawned from Python and 1.11 [1.11–1.11] × a "
                  "bare run spawned by a loop in C, not met", "0.150"),
                 (2.08, {"bare_c": 0.00195, "preloads_c": 0.0021},
                  "1.04 [1.04–1.04] × a bare run spawned from Python and 1.07 [1.07–1.07] × a "
                  "bare run spawned by a loop in C, met", "0.150")]
        for tool_ms, loops, goal, preloads in cases:
            with self.subTest(tool_ms=tool_ms):
                text = page(tool_ms, loops)
                self.assertIn(f"Against the goal of 1.10 × a bare run: {goal}.", text)
                self.assertIn(f"| every preload, both spawned by the loop in C | {preloads} "
                              f"[{preloads}–{preloads}] |", text)

    def test_a_page_without_the_loop_in_c_leaves_its_parts_out(self):
        text = page(2.8)
        self.assertNotIn("bare_c", text)
        self.assertNotIn("loop in C's", text)


if __name__ == "__main__":
    unittest.main()
