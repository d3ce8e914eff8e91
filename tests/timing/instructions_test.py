"""graphinv-time --measure instructions on the complete graph on 4 nodes
under valgrind's callgrind: reruns of a slot count alike, slots do not,
a count holds no lazy binding, compare says so exactly, and the limit keeps
a slow run from callgrind.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES, SEED_PROBE
and EXAMPLES in the environment."""

import json
import os
import shutil
import statistics
import subprocess
import tempfile
import unittest

from graphinv_time import measures
from graphinv_time.model import records
from graphinv_time.run import callgrind, graphinv_run

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]
COMPLETE_4 = os.path.join(os.environ["EXAMPLES"], "complete_4.txt")
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")


def run(*arguments, graphinv=GRAPHINV, environment=None):
    completed = subprocess.run(
        [TOOL, "--graphinv", graphinv, "--libraries", LIBRARIES, "--measure", "instructions",
         "--format", "json"] + list(arguments), capture_output=True, text=True, timeout=300,
        env=dict(os.environ, **(environment or {})))
    return completed.returncode, completed.stdout, completed.stderr


def counted_by_hand(graph, slot, bind_now):
    """callgrind's count of graphinv on the file `graph` in `slot`, run here
    with the clock and seed libraries, with or without LD_BIND_NOW=1."""
    with open(graph, "rb") as handle, tempfile.TemporaryDirectory() as scratch:
        environment, _ = graphinv_run.slot_environment(
            LIBRARIES, slot, scratch, clock_library=graphinv_run.CALLGRIND_CLOCK_LIBRARY)
        environment.pop("LD_BIND_NOW", None)
        environment.update({"LD_BIND_NOW": "1"} if bind_now else {})
        output = os.path.join(scratch, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no",
                        "--trace-children=yes", f"--callgrind-out-file={output}", "env",
                        f"LD_PRELOAD={environment.pop('LD_PRELOAD')}", GRAPHINV],
                       input=handle.read(), env=environment, capture_output=True, check=True,
                       timeout=300)
        return callgrind.read_output(output)[0]


def compare(old, new, *options):
    completed = subprocess.run([TOOL, "compare", old, new, "--format", "json"] + list(options),
                               capture_output=True, text=True, timeout=60)
    rows = json.loads(completed.stdout)["results"]["comparisons"] if completed.stdout else []
    return completed.returncode, rows, completed.stderr


@unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
class Instructions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        graph = os.path.join(cls.scratch.name, "graph.txt")
        cls.reports = {}
        # One name, two graphs: the complete graph, and it less one edge.
        with open(COMPLETE_4) as complete:
            edges = complete.read()
        for name, text, runs in (("complete", edges, "2"),
                                 ("less_an_edge", "".join(edges.splitlines(True)[1:]), "1")):
            with open(graph, "w") as handle:
                handle.write(text)
            status, output, error = run("--slots", "0,1", "--runs", runs, "--jobs", "2", graph)
            if status != 0:
                raise AssertionError(error)
            cls.reports[name] = os.path.join(cls.scratch.name, f"{name}.json")
            with open(cls.reports[name], "w") as handle:
                handle.write(output)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def load(self, name):
        with open(self.reports[name]) as handle:
            return json.load(handle)

    def counts(self, name):
        """{slot: [instructions of each run]}."""
        found = {}
        for made in self.load(name)["results"]["runs"]:
            found.setdefault(made["slot"], []).append(made["instructions"])
        return found

    def test_reruns_of_a_slot_count_alike_and_slots_differ(self):
        counts = self.counts("complete")
        self.assertEqual({slot: len(set(values)) for slot, values in counts.items()},
                         {0: 1, 1: 1})
        self.assertNotEqual(counts[0][0], counts[1][0])
        (summary,) = self.load("complete")["results"]["summaries"]
        self.assertEqual((summary["reruns_identical"], summary["path_count"]), (True, 2))
        self.assertEqual(self.load("complete")["settings"]["measure"], "instructions")

    def test_compare_says_same_instructions_or_the_exact_ratio(self):
        status, (row,), error = compare(self.reports["complete"], self.reports["complete"],
                                        "--fail-above", "0")
        self.assertEqual((status, row["verdict"], row["ratio"]), (0, "same instructions", 1.0),
                         error)
        old, new = self.counts("less_an_edge"), self.counts("complete")
        expected = (statistics.median(new[slot][0] for slot in new) /
                    statistics.median(old[slot][0] for slot in old))
        for threshold, wanted in (("0", 3), ("1000", 0)):
            with self.subTest(fail_above=threshold):
                status, (row,), error = compare(self.reports["less_an_edge"],
                                                self.reports["complete"], "--fail-above",
                                                threshold)
                self.assertEqual((status, row["verdict"], row["paired"]), (wanted, "slower", True),
                                 error)
                self.assertEqual(row["ratio"], expected)
                self.assertEqual(row["ratio_interval"], sorted(
                    new[slot][0] / old[slot][0] for slot in (0, 1)))

    def test_a_count_holds_no_lazy_binding(self):
        # graphinv-time binds every symbol at load: its count is the one made
        # by hand with LD_BIND_NOW=1, and lazy binding would count more.
        counted = self.counts("complete")[0][0]
        self.assertEqual(counted, counted_by_hand(COMPLETE_4, 0, bind_now=True))
        self.assertGreater(counted_by_hand(COMPLETE_4, 0, bind_now=False), counted)
        self.assertIs(self.load("complete")["settings"]["bind_now"], True)

    def test_a_report_made_before_binding_at_load_says_it_includes_lazy_binding(self):
        older = self.load("complete")
        del older["settings"]["bind_now"]
        path = os.path.join(self.scratch.name, "older.json")
        with open(path, "w") as handle:
            json.dump(older, handle)
        for name, document, lazy in (("made now", self.load("complete"), False),
                                     ("made before", older, True)):
            with self.subTest(name):
                report = records.Report.from_json(document, name)
                self.assertEqual("lazy binding of symbols included" in
                                 measures.of(report.settings).footer(report), lazy)
        status, (row,), error = compare(path, self.reports["complete"])
        self.assertEqual((status, row["verdict"]), (0, "same instructions"), error)
        self.assertIn("the reports differ in symbols bound: lazily against at load", error)

    def test_a_run_over_the_limit_natively_is_not_run_under_callgrind(self):
        status, output, error = run("--slots", "0", "--timeout", "0.5", CYCLE_4,
                                    graphinv=PROBE, environment={"GRAPHINV_PROBE_SLEEP": "3"})
        # No run within the limit: a status of its own.
        self.assertEqual(status, 4, error)
        (made,) = json.loads(output)["results"]["runs"]
        self.assertTrue(made["over_limit"])
        self.assertNotIn("callgrind_seconds", made)

    def test_a_run_under_callgrind_meets_its_own_limit(self):
        with open(COMPLETE_4, "rb") as graph:
            result = callgrind.run(GRAPHINV, graph.read(), LIBRARIES, 0, 0.2)
        self.assertEqual(result.status, "limit")

    def test_libraries_without_the_callgrind_clock_are_refused(self):
        # A directory of an older build: the loader would only warn.
        with tempfile.TemporaryDirectory() as older:
            for name in ("libgraphinv_seed_slot.so", "libgraphinv_cln_random_state.so",
                         "libgraphinv_inversion_clock.so"):
                os.symlink(os.path.join(LIBRARIES, name), os.path.join(older, name))
            with self.assertRaisesRegex(graphinv_run.RunFailure,
                                        "^no libgraphinv_callgrind_clock.so in "):
                callgrind.run(GRAPHINV, b"a b\n", older, 0, 10)

    def test_a_missing_valgrind_is_one_line(self):
        status, output, error = run(CYCLE_4, environment={"PATH": self.scratch.name})
        self.assertEqual((status, output), (2, ""))
        self.assertRegex(error, r"^graphinv-time: --measure instructions runs valgrind, "
                                r"which is not on PATH [^\n]*\n$")
