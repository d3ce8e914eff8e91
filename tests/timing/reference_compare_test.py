"""Comparisons across batches carried by the ratio to a reference timed
beside every run, on hand-written reports: a machine that got slower all
through (runs and references alike) is no change by the reference and a
false "slower" by raw seconds; a real change is called either way; a report
without a reference, or with another, falls back to raw seconds and the
footer says which and where its margin comes from; a rank test far under
0.05 whose interval holds 1 is said to be no verdict. Also the slot rounds a
sweep makes again when disturbed (sweep_runner.rerun_disturbed) with a fake
run function and rule. No clock is read."""

import dataclasses
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from report_fixture import BASE, BASE_PATHS, MACHINE, report, runs, scaled, write

from graphinv_time.measures import noisy
from graphinv_time.model import batches, records
from graphinv_time.run import sweep_runner
from graphinv_time.stats import verdicts

TOOL = os.environ["GRAPHINV_TIME"]
REFERENCE = {"graph": "cycle_30.txt", "sha256": "ee"}


def referenced(made, seconds):
    """`made` with a reference of `seconds` beside every finished run."""
    return [dataclasses.replace(run, reference_seconds=seconds) if run.wall_seconds else run
            for run in made]


def batch(name, factor, reference_seconds, reference=REFERENCE):
    """A report of batch `name` over a.txt, BASE times `factor`, each run's
    reference taking `reference_seconds` (no reference for None)."""
    made = runs(0, scaled(BASE, factor), BASE_PATHS)
    machine = dict(MACHINE, batch=name)
    if reference_seconds is not None:
        made, machine = referenced(made, reference_seconds), dict(machine, reference=reference)
    return report([("a.txt", made)], machine)


def compare(old, new, *options):
    done = subprocess.run([TOOL, "compare", old, new, *options], capture_output=True, text=True,
                          timeout=120)
    return done.returncode, done.stdout.replace("\n  ", " "), done.stderr


class ByReference(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="reference test ")
        self.addCleanup(shutil.rmtree, self.scratch)

    def test_the_ratio_to_the_reference_carries_across_batches(self):
        # (case, OLD, NEW, compare's options, verdict, words the footer holds).
        cases = [
            ("machine 1.3 times slower, by the reference", batch("x", 1, 1.0),
             batch("y", 1.3, 1.3), [], "~", "as a share of the reference's"),
            ("machine 1.3 times slower, OLD without a reference", batch("x", 1, None),
             batch("y", 1.3, 1.3), [], "slower", "compared by the raw seconds"),
            ("a real change of 1.2, by the reference", batch("x", 1, 1.0), batch("y", 1.2, 1.0),
             [], "slower", f"{batches.REFERENCE_MARGIN_PERCENT:g} %, a margin from the study of "
                           f"{batches.STUDY_DATE}"),
            ("NEW without a reference", batch("x", 1, 1.0), batch("y", 1.3, None), [], "slower",
             f"graphinv-time's default for raw seconds, which the study of {batches.STUDY_DATE}"),
            ("another reference", batch("x", 1, 1.0),
             batch("y", 1.3, 1.3, dict(REFERENCE, sha256="ff")), [], "slower",
             "compared by the raw seconds"),
            ("one batch", batch("x", 1, 1.0), batch("x", 1.3, 1.3), [], "slower",
             "OLD and NEW are of one batch"),
        ]
        for case, old, new, options, verdict, words in cases:
            with self.subTest(case=case):
                old_path = write(os.path.join(self.scratch, "old.json"), old)
                new_path = write(os.path.join(self.scratch, "new.json"), new)
                status, output, error = compare(old_path, new_path, "--format", "json",
                                                *options)
                self.assertEqual(status, 0, error)
                [row] = json.loads(output)["results"]["comparisons"]
                self.assertEqual(row["verdict"], verdict)
                _, table, _ = compare(old_path, new_path, *options)
                self.assertIn(words, table)
                self.assertNotIn("the share by which whole batches move", table)
                by_raw = old["machine"].get("reference") != new["machine"].get("reference") or \
                    "reference" not in new["machine"]
                self.assertEqual("did not both time one reference" in error,
                                 by_raw and case != "one batch", error)


class Words(unittest.TestCase):
    def test_a_test_beyond_its_interval_is_said_not_read_as_a_verdict(self):
        # (case, interval, margin, verdict, words of the verdict cell).
        cases = [("p far under 0.05, the interval holding 1", [0.981, 1.002], 0.0, "~",
                  "~ (p_holm 1e-05: the reruns differ, yet the interval holds 1)"),
                 ("the interval beyond 1", [1.01, 1.02], 0.0, "slower", "slower"),
                 ("the interval within the margin", [1.01, 1.02], 4.5, "~",
                  "~ (1.01..1.02, not shown beyond 4.5 %)")]
        for case, interval, margin, verdict, words in cases:
            with self.subTest(case=case):
                [row] = verdicts.decide([{"p": 1e-05, "p_floor": 1e-06, "direction": "slower",
                                          "ratio_interval": interval}], margin)
                self.assertEqual(row["verdict"], verdict)
                self.assertEqual(noisy.verdict_text(row), words)


def fake_run(key, waited):
    """A run of `key` of 0.1 s that waited `waited` seconds."""
    return records.Run(**key._asdict(), wall_seconds=0.1, cpu_seconds=0.1, fingerprint=7,
                       waited_seconds=waited)


def sweep(disturbed_keys, builds=(None,)):
    """Every run of one graph, 3 slots x 2 runs (x `builds`), in the sweep's
    order; those of `disturbed_keys` ((slot, run) pairs) waited."""
    return [fake_run(records.RunKey(0, "default", slot, run, build),
                     0.09 if (slot, run) in disturbed_keys else 0.0)
            for run in (1, 2) for slot in range(3) for build in builds]


class MadeAgain(unittest.TestCase):
    def test_disturbed_rounds_are_made_again_within_the_bound(self):
        is_disturbed = lambda run: run.waited_seconds > 0.05
        # (case, the sweep's runs, [(slot, run)] still disturbed when made
        # again (None: every time), rounds made again, runs disturbed at the end).
        cases = [
            ("quiet", sweep(set()), [], 0, 0),
            ("one round, quiet again", sweep({(1, 1)}), [], 1, 0),
            ("one round, disturbed again, quiet the second time", sweep({(1, 1)}), [(1, 1)], 2, 0),
            ("every round, disturbed all through", sweep({(s, r) for s in range(3)
                                                           for r in (1, 2)}), None, 3, 6),
            ("builds: the round of both made again", sweep({(2, 2)}, ("a", "b")), [], 1, 0),
        ]
        for case, made, again, rounds, at_end in cases:
            with self.subTest(case=case):
                calls = []

                def run_one(key):
                    calls.append(key)
                    still = again is None or ((key.slot, key.run) in again and
                                              calls.count(key) == 1)
                    return fake_run(key, 0.09 if still else 0.0)
                final, reruns = sweep_runner.rerun_disturbed(made, run_one, is_disturbed)
                self.assertEqual([run.key for run in final], [run.key for run in made])
                self.assertEqual(len(reruns), rounds)
                self.assertEqual(sum(map(is_disturbed, final)), at_end)
                self.assertLessEqual(len(calls), sweep_runner.RERUN_SHARE * len(made))
                for entry in reruns:
                    self.assertTrue(all(old.key == new.key for old, new in entry["runs"]))
                    self.assertTrue(any(is_disturbed(old) for old, _ in entry["runs"]))


if __name__ == "__main__":
    unittest.main()
