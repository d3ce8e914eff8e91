"""The batches page from the committed study cut to a few batches: it is
written whatever the runs' waits, and where every calibration row had
disturbed runs it says that the drift is not known rather than failing.
Run by ctest with bench/ and timing/ on PYTHONPATH."""

import json
import os
import unittest

import batches_report

RESULTS = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "results", "batches.json")


def few_batches(waited_share):
    """The committed study cut to two pairs (one calibrating), the runs of
    the cycle and its grown copies (graphs 2 on) and no batch of another
    kind, each run waiting `waited_share` of its wall time."""
    with open(RESULTS, encoding="utf-8") as handle:
        document = json.load(handle)
    results = document["results"]
    results["pairs"] = results["pairs"][:2]
    for kind in ("instruction_batches", "build_batches", "loaded_pairs"):
        results[kind] = []
    document["settings"].update(pairs=2, calibration_pairs=1)
    for pair in results["pairs"]:
        for batch in pair["batches"]:
            batch["runs"] = [run for run in batch["runs"] if run[0] >= 2]
            batch["waits"] = [waited_share * (run[3] or 0) for run in batch["runs"]]
    return document


class BatchesPage(unittest.TestCase):
    def test_the_drift_is_given_or_said_to_be_unknown(self):
        for waited_share, expected in [
                (0.0, "moved against each other by"),
                (0.5, "No graph median of the 1 calibration pairs of batches was free of "
                      "disturbed runs")]:
            with self.subTest(waited_share=waited_share):
                page = batches_report.page(few_batches(waited_share))
                self.assertIn(expected, page)


if __name__ == "__main__":
    unittest.main()
