"""The instruction study's page from a hand-written instructions.json: the
median over slots and its interval, the paths by count (0.01 % apart is one
path, 5 % apart two), reruns that differ, the slowdown as the median over
slots of each slot's ratio, a graph left out over the budget, and the
figures another page takes. Run by ctest with bench/ on PYTHONPATH."""

import unittest

from common import instruction_counts
from instructions import page as instructions_page


def run(slot, instructions, native, under, rerun=1):
    return {"slot": slot, "run": rerun, "wall_seconds": native, "instructions": instructions,
            "callgrind_seconds": under, "fingerprint": 500}


# Slots 1 and 3 lie 0.01 % and 5 % above slot 0's count; native seconds and
# seconds under callgrind give the ratios 100, 60, 100, 50, 110, 70.
STAR = [run(0, 1_000_000, 0.01, 1.0), run(1, 1_000_100, 0.02, 1.2),
        run(2, 1_000_000, 0.01, 1.0), run(3, 1_050_000, 0.03, 1.5),
        run(4, 1_000_000, 0.01, 1.1), run(5, 1_050_000, 0.02, 1.4)]
# Two runs a slot, slot 4's reruns 7 instructions apart; every ratio 75.
CHAIN = [run(slot, 2_000_007 if (slot, rerun) == (4, 2) else 2_000_000, 0.1, 7.5, rerun)
         for rerun in (1, 2) for slot in range(6)]

DOCUMENT = {
    "settings": {"slots": "0-5", "runs_per_slot": 2, "jobs": 4, "budget_seconds": 1.0,
                 "native_source": "whole_program.json", "fingerprint": "allocations"},
    "machine": {"cpu_model": "Test CPU", "logical_cpus": 4, "load_at_start": [0.1, 0.1, 0.1],
                "load_at_end": [0.2, 0.2, 0.2], "kernel": "6.1", "packages": {},
                "distribution": {"debian_version": "12.11"}},
    "note": "",
    "results": {"build": {"ginac_version": "1.8.6"}, "graphs": [
        {"family": "star", "nodes": 5, "native_summary_seconds": 0.002, "edges": 4,
         "runs": STAR},
        {"family": "chain", "nodes": 25, "native_summary_seconds": 0.008, "edges": 24,
         "runs": CHAIN},
        {"family": "cycle", "nodes": 80, "native_summary_seconds": 11.0, "left_out": "budget"},
    ]},
}


class InstructionsPage(unittest.TestCase):
    def setUp(self):
        self.page = instructions_page.page(DOCUMENT)

    def row(self, start):
        return next(line for line in self.page.splitlines() if line.startswith(start))

    def test_median_interval_paths_and_slowdown(self):
        # Counts sorted: 1,000,000 x3, 1,000,100, 1,050,000 x2; the median is
        # the mean of the middle two; 1,000,100 joins 1,000,000's path.
        self.assertEqual(self.row("| star | 5 |"),
                         "| star | 5 | 1,000,050 [1,000,000–1,050,000] | 2 | 1,000,000 | "
                         "1,000,100 | 1,000,000 | 1,050,000 | 1,000,000 | 1,050,000 | 0.015 | "
                         "1.15 | 85× |")
        self.assertIn("- star n=5: 1,000,000 (slots 0, 1, 2, 4); 1,050,000 (slots 3, 5); by the "
                      "fingerprint 1 path", self.page)

    def test_reruns_that_differ_are_named(self):
        # Slot 4 counts its upper median, 2,000,007; the median over slots
        # stays 2,000,000, one path.
        self.assertTrue(self.row("| chain | 25 |").startswith(
            "| chain | 25 | 2,000,000 [2,000,000–2,000,007] | 1 | 2,000,000 |"))
        self.assertIn("Reruns (2 a slot) DIFFERED in chain n=25 (slot 4).", self.page)

    def test_left_out_with_the_budget(self):
        # Said with the slowdown of the graphs whose native inversion took
        # 0.1 s or more: chain's 75, not star's 85.
        self.assertIn("| cycle | 80 | 11 | not counted: its inversion takes over 1 s natively, "
                      "about 75 times that under callgrind |", self.page)
        self.assertIn("Budget: 1 s", self.page)

    def test_figures_for_another_page(self):
        self.assertEqual(instruction_counts.instructions_by_graph(DOCUMENT),
                         {("star", 5): (1_000_050, 2), ("chain", 25): (2_000_000, 1)})


if __name__ == "__main__":
    unittest.main()
