"""The batches page from the committed study cut to a few batches: every
method's row is written whatever the runs' waits, and where the later
batches' runs all waited for their CPU the page says that the answers were
withheld rather than counting them as verdicts or failing. Run by ctest
with bench/ and timing/ on PYTHONPATH."""

import json
import os
import unittest

from batches import methods as batches_methods
from batches import page as batches_page

RESULTS = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "results", "batches.json")


def few_batches(waited_share):
    """The committed study cut to its first six drift batches, the later
    three's runs waiting `waited_share` of their wall time."""
    with open(RESULTS, encoding="utf-8") as handle:
        document = json.load(handle)
    results = document["results"]
    results["drift_batches"] = results["drift_batches"][:6]
    for batch in results["drift_batches"][3:]:
        for run in batch["report"]["results"]["runs"]:
            if run.get("wall_seconds"):
                run["waited_seconds"] = waited_share * run["wall_seconds"]
    return document


class BatchesPage(unittest.TestCase):
    def test_every_method_is_weighed_and_withheld_answers_are_said(self):
        for waited_share, expected in [
                (0.0, "answers in"), (0.5, "answers in 0.0 % of rows (goal >= 90 %)")]:
            with self.subTest(waited_share=waited_share):
                page = batches_page.page(few_batches(waited_share))
                for method in batches_methods.METHODS:
                    self.assertIn(f"| {method.name}, calibrated |", page)
                if waited_share:
                    self.assertIn(expected, page)


if __name__ == "__main__":
    unittest.main()
