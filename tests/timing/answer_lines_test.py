"""The line a person reads first of each comparison, after the tables, and
the ranking line beside it: the seed probe sleeping 0 s or 1 s stands for a
build, so that the verdict of a side comes from the stand-in's sleep, never
from how long an inversion takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV_LIBRARIES, SEED_PROBE and EXAMPLES
in the environment."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ["GRAPHINV_TIME"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
# "g: NEW 1.02× OLD [0.99–1.04], same path — no difference shown"
ANSWER = re.compile(r"^(?P<graph>.+): (?P<name>\S+) (?P<ratio>[0-9.e+-]+)× (?P<against>\S+)"
                    r"(?: \[[0-9.e+-]+–[0-9.e+-]+\])?, (?P<path>same path|different paths|"
                    r"paths unknown) — (?P<verdict>.+)$", re.MULTILINE)


def run(*arguments, sleep="0", cwd=None):
    completed = subprocess.run([TOOL] + list(arguments), capture_output=True, text=True,
                               timeout=120, cwd=cwd, env=dict(os.environ,
                                                              GRAPHINV_PROBE_SLEEP=sleep))
    return completed.returncode, completed.stdout, completed.stderr


def timed(*arguments, sleep="0"):
    """The timing command on cycle_4 in 6 slots, 1 run each, of the probe
    unless builds are given."""
    program = [] if "--build" in arguments else ["--graphinv", PROBE]
    return run(*program, "--libraries", LIBRARIES, "--quiet", "--seeds", "6", "--runs", "1",
               *arguments, CYCLE_4, sleep=sleep)


def verdict_words(verdict):
    """The start of an answer's verdict for a verdict of the JSON."""
    return {"~": "no difference shown", "untestable": "untestable",
            "disturbed": "no verdict: a side's runs were disturbed"}.get(verdict, verdict)


class AnswerLines(unittest.TestCase):
    def test_compare_ends_with_one_answer_per_graph_that_says_its_verdict(self):
        with tempfile.TemporaryDirectory() as scratch:
            reports = {}
            for sleep in ("0", "1"):
                status, output, error = timed("--format", "json", sleep=sleep)
                self.assertEqual(status, 0, error)
                reports[sleep] = os.path.join(scratch, f"sleep{sleep}.json")
                with open(reports[sleep], "w") as handle:
                    handle.write(output)
            # (case, OLD, NEW, the verdict: None for whatever the test gives)
            cases = [("one report against itself", "0", "0", None),
                     ("a second's sleep more", "0", "1", "slower"),
                     ("a second's sleep less", "1", "0", "faster")]
            for name, old, new, expected in cases:
                with self.subTest(name):
                    status, table, error = run("compare", reports[old], reports[new])
                    self.assertEqual(status, 0, error)
                    _, document, _ = run("compare", "--format", "json", reports[old],
                                         reports[new])
                    (row,) = json.loads(document)["results"]["comparisons"]
                    # A machine under load may make a run wait: then no verdict.
                    self.assertIn(row["verdict"], ([expected] if expected else
                                                   ["~", "untestable"]) + ["disturbed"])
                    verdict = verdict_words(row["verdict"]) + (
                        " (p_holm " if row["verdict"] == expected else "")
                    answers = list(ANSWER.finditer(table))
                    self.assertEqual(len(answers), 1, table)
                    self.assertTrue(table.endswith(answers[0].group(0) + "\n"), table)
                    self.assertEqual((answers[0]["graph"], answers[0]["name"],
                                      answers[0]["against"], answers[0]["path"]),
                                     (CYCLE_4, "NEW", "OLD", "same path"))
                    self.assertTrue(answers[0]["verdict"].startswith(verdict), table)
                    if old != new:  # a second against next to nothing
                        ratio = float(answers[0]["ratio"])
                        self.assertGreater(ratio if new == "1" else 1 / ratio, 10)

    def test_builds_side_by_side_answer_and_name_an_order_only_with_a_verdict(self):
        with tempfile.TemporaryDirectory() as scratch:
            copy = os.path.join(scratch, "probe-copy")
            shutil.copy(PROBE, copy)
            status, output, error = timed("--format", "json", "--build", f"old={PROBE}",
                                          "--build", f"new={copy}")
            self.assertEqual(status, 0, error)
            report = os.path.join(scratch, "builds.json")
            with open(report, "w") as handle:
                handle.write(output)
            (comparison,) = json.loads(output)["results"]["comparisons"]
            # merge of the one report writes it as its table.
            status, table, error = run("merge", report)
        self.assertEqual(status, 0, error)
        (answer,) = ANSWER.finditer(table)
        self.assertEqual((answer["name"], answer["against"]), ("new", "old"))
        self.assertTrue(answer["verdict"].startswith(verdict_words(comparison["verdict"])),
                        table)
        # The same program twice: an order only where the test named a side.
        self.assertEqual("fastest first" in table, comparison["verdict"] in ("faster", "slower"),
                         table)
        # The same-path group in the sweep's order, or the verdict's where a
        # test named a side (a moment's load can make identical work differ).
        order = "old,new" if comparison["verdict"] not in ("faster", "slower") else \
            "new,old" if comparison["verdict"] == "faster" else "old,new"
        self.assertRegex(table, re.compile(rf"^.*cycle_4\.txt: .*same path: {order}$",
                                           re.MULTILINE))


if __name__ == "__main__":
    unittest.main()
