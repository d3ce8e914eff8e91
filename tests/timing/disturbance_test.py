"""Runs the machine disturbed: hand-written reports with and without waits
for the CPU through compare's rule (either side, one batch or two, builds
and algorithms side by side, --fail-above), and a tiny sweep beside a busy
loop on its CPU, whose runs, summary, progress lines and merged shards must
carry the mark. What is asserted is the mark, never a time. ctest gives the
tool, graphinv, its libraries and the examples in the environment."""

import dataclasses
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from report_fixture import BASE, BASE_PATHS, MACHINE, report, runs, scaled, write

from graphinv_time.model import disturbance, records
from graphinv_time.report import summaries

TOOL, GRAPHINV = os.environ["GRAPHINV_TIME"], os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
# About 20 ms of inversion, several of the scheduler's slices.
COMPLETE_4 = os.path.join(os.environ["EXAMPLES"], "complete_4.txt")
SLOWER_PATHS = {slot: 2000 + slot for slot in range(6)}


def waited(made, share, slots=None, first=None):
    """`made` with each run of `slots` (all where None; only its first
    `first` runs where given) waiting `share` of its wall seconds."""
    chosen = [run for run in made if slots is None or run.slot in slots][:first]
    return [dataclasses.replace(run, waited_seconds=share * run.wall_seconds,
                                involuntary_switches=3) if run in chosen else run
            for run in made]


def two_graphs(factor, share=None, **where):
    """a.txt, BASE scaled by `factor` (its runs waiting `share` where given),
    and b.txt, BASE itself, quiet."""
    a = runs(0, scaled(BASE, factor), SLOWER_PATHS if factor != 1 else BASE_PATHS)
    return [("a.txt", a if share is None else waited(a, share, **where)),
            ("b.txt", runs(1, BASE, BASE_PATHS))]


def builds_report(share):
    """A report of builds old and new side by side over a.txt, new 1.5
    times as long, its runs waiting `share` of their wall seconds."""
    old = [dataclasses.replace(run, build="old") for run in runs(0, BASE, BASE_PATHS)]
    new = [dataclasses.replace(run, build="new")
           for run in waited(runs(0, scaled(BASE, 1.5), BASE_PATHS), share)]
    settings = records.Sweep(
        slots=list(range(6)), runs_per_slot=3, timeout_seconds=10.0, algorithms=["default"],
        graphs=["a.txt"], graph_sha256=["ab12"], graphinv="/usr/bin/graphinv",
        builds=[{"name": name, "graphinv": f"/{name}/graphinv", "library_path": None,
                 "ginac_version": "1.8.6", "cln_version": "1.3.6"} for name in ("old", "new")])
    position = settings.position()
    made = sorted(old + new, key=lambda run: position(run.key))
    return summaries.summarised(records.Report(settings, dict(MACHINE), True,
                                               [records.GraphEntry("a.txt", n=4, edges=4)],
                                               made))


def tool(*arguments, prefix=()):
    """(status, standard output, standard error) of graphinv-time, the lines
    a table wraps joined again."""
    done = subprocess.run([*prefix, TOOL, *arguments], capture_output=True, text=True,
                          timeout=300)
    return done.returncode, done.stdout.replace("\n  ", " "), done.stderr


class CompareRule(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="disturbance test ")
        self.addCleanup(shutil.rmtree, self.scratch)

    def path(self, name):
        return os.path.join(self.scratch, name)

    def written(self, name, graphs, batch):
        machine = dict(MACHINE, batch=batch) if batch else None
        return write(self.path(name), report(graphs, machine))

    def test_a_side_that_waited_gets_no_verdict_and_fail_above_says_why(self):
        quiet, slower = two_graphs(1.0), two_graphs(1.5)
        # (case, OLD's graphs, NEW's graphs, batches, a.txt's verdict, status
        # under --fail-above 10, what standard error and the table name).
        cases = [
            ("quiet, across batches", quiet, slower, ("x", "y"), "slower", 3, None),
            ("quiet, one batch", quiet, slower, ("x", "x"), "slower", 3, None),
            ("quiet, 1.09 times across batches, under --fail-above", quiet, two_graphs(1.09),
             ("x", "y"), "slower", 0, None),
            ("NEW waited", quiet, two_graphs(1.5, 0.5), ("x", "y"), "disturbed", 0,
             "NEW: 18 of 18 runs waited"),
            ("NEW waited, one batch", quiet, two_graphs(1.5, 0.5), ("x", "x"), "disturbed", 0,
             "NEW: 18 of 18 runs waited"),
            ("OLD waited", two_graphs(1.0, 0.5), slower, ("x", "y"), "disturbed", 0,
             "OLD: 18 of 18 runs waited"),
            ("a whole slot of NEW waited", quiet, two_graphs(1.5, 0.5, slots=[2]),
             ("x", "y"), "disturbed", 0, "NEW: 3 of 18 runs waited"),
        ] + [
            # A slot that keeps a quiet run has its disturbed runs set aside,
            # as a batch whose reruns stayed disturbed in part: a verdict.
            ("one run of NEW waited", quiet, two_graphs(1.5, 0.5, slots=[2], first=1),
             ("x", "y"), "slower", 3, None),
            ("NEW waited under the share", quiet, two_graphs(1.5, 0.04), ("x", "y"),
             "slower", 3, None),
        ]
        for case, old_graphs, new_graphs, (old_batch, new_batch), verdict, status, named \
                in cases:
            with self.subTest(case=case):
                old = self.written("old.json", old_graphs, old_batch)
                new = self.written("new.json", new_graphs, new_batch)
                got, output, error = tool("compare", old, new, "--format", "json",
                                          "--fail-above", "10")
                rows = {row["graph"]: row for row in json.loads(output)["results"]["comparisons"]}
                self.assertEqual((rows["a.txt"]["verdict"], rows["b.txt"]["verdict"], got),
                                 (verdict, "~", status), error)
                _, table, _ = tool("compare", old, new)
                if named:
                    self.assertIn(f"a.txt, default: not judged by --fail-above 10, its runs "
                                  f"waited for their CPU ({named}", error)
                    self.assertRegex(table, rf"(?m)^a\.txt .*disturbed \({named}")
                    self.assertIn(f"no verdict, where a side has runs that {disturbance.RULE_TEXT}", table)
                else:
                    self.assertNotIn("disturbed", table + error)
                if case == "one run of NEW waited":
                    self.assertRegex(table, r"(?m)^a\.txt .*slower \(set aside: NEW: 1 of 18 "
                                            r"runs waited")

    def test_columns_side_by_side_get_no_verdict_from_disturbed_runs(self):
        # (case, report, the comparison's verdict, the line its table holds).
        algorithms = report([("a.txt", runs(0, BASE, BASE_PATHS) + waited(
            runs(0, scaled(BASE, 1.5), BASE_PATHS, algorithm="gauss"), 0.5))])
        cases = [("builds, new waited", builds_report(0.5).to_json(), "disturbed",
                  "disturbed (new: 18 of 18 runs waited"),
                 ("builds, quiet", builds_report(0.0).to_json(), "slower", None),
                 ("algorithms, gauss waited", algorithms, "disturbed",
                  "disturbed (gauss: 18 of 18 runs waited")]
        for case, document, verdict, line in cases:
            with self.subTest(case=case):
                [comparison] = document["results"]["comparisons"]
                self.assertEqual(comparison["verdict"], verdict)
                path = write(self.path("report.json"), document)
                status, table, error = tool("merge", path)
                self.assertEqual(status, 0, error)
                if line:
                    self.assertIn(line, table)
                    self.assertIn(f"runs disturbed (that {disturbance.RULE_TEXT}): "
                                  "slot 0: 3 of 3, slot 1: 3 of 3", table)
                else:
                    self.assertNotIn("disturbed", table)

    def test_a_quiet_report_keeps_its_bytes(self):
        document = report(two_graphs(1.0))
        text = json.dumps(document)
        self.assertNotIn("waited_seconds", text)
        self.assertNotIn("disturbed", text)


class BesideABusyLoop(unittest.TestCase):
    def test_a_sweep_beside_a_busy_loop_on_its_cpu_has_its_runs_marked(self):
        cpu = str(min(os.sched_getaffinity(0)))
        pinned = ["taskset", "-c", cpu]
        loop = subprocess.Popen(pinned + ["sh", "-c", "while :; do :; done"])
        try:
            sweep = ["--graphinv", GRAPHINV, "--libraries", LIBRARIES, "--slots", "0-1",
                     "--runs", "2", "--format", "json", "--verbose", COMPLETE_4]
            made = [tool(*sweep, *shard, prefix=pinned) for shard in
                    ([], ["--shard", "1/2"], ["--shard", "2/2"])]
        finally:
            loop.kill()
            loop.wait()
        for status, _, error in made:
            self.assertEqual(status, 0, error)
        whole = json.loads(made[0][1])
        self.assertEqual([disturbance.disturbed(records.Run.from_json(run))
                          for run in whole["results"]["runs"]], [True] * 4)
        self.assertEqual(whole["results"]["summaries"][0]["disturbed_slots"],
                         [{"slot": 0, "runs": 2, "of": 2}, {"slot": 1, "runs": 2, "of": 2}])
        self.assertEqual(made[0][2].count(", disturbed: waited "), 4, made[0][2])
        with tempfile.TemporaryDirectory() as scratch:
            parts = [write(os.path.join(scratch, f"{index}.json"), json.loads(output))
                     for index, (_, output, _) in enumerate(made[1:])]
            status, output, error = tool("merge", "--format", "json", *parts)
        self.assertEqual(status, 0, error)
        merged = json.loads(output)["results"]
        self.assertEqual(merged["summaries"][0]["disturbed_slots"],
                         whole["results"]["summaries"][0]["disturbed_slots"])


if __name__ == "__main__":
    unittest.main()
