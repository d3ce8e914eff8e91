"""graphinv-time on tiny graphs, and with a stand-in for graphinv (a small
GiNaC program that sleeps between its two time() calls) for the limit and
the progress lines. Nothing here depends on how long an inversion takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES, SEED_PROBE,
EXAMPLES and PROJECT_VERSION in the environment."""

import csv
import io
import json
import os
import pty
import re
import shutil
import subprocess
import tempfile
import unittest

import terminal_fixture

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")


def run(*arguments, graphinv=GRAPHINV, stdin=b"", environment=None, cwd=None):
    completed = subprocess.run(
        [TOOL, "--graphinv", graphinv, "--libraries", LIBRARIES] + list(arguments),
        input=stdin, capture_output=True, env=dict(os.environ, **(environment or {})),
        timeout=120, cwd=cwd)
    return completed.returncode, completed.stdout.decode(), completed.stderr.decode()


class GraphinvTime(unittest.TestCase):
    def test_a_part_made_by_slot_in_a_slurm_task_says_where_it_ran(self):
        slurm = {"SLURM_JOB_ID": "41", "SLURM_ARRAY_JOB_ID": "40", "SLURM_ARRAY_TASK_ID": "2"}
        status, output, error = run("--format", "json", "--seeds", "3", "--runs", "2",
                                    "--shard", "2/2", "--shard-by", "slot", CYCLE_4,
                                    environment=slurm)
        self.assertEqual(status, 0, error)
        report = json.loads(output)
        self.assertEqual(report["machine"]["slurm"],
                         {"job": "41", "array_job": "40", "array_task": "2"})
        self.assertEqual(report["settings"]["shard_by"], "slot")
        self.assertEqual(sorted((r["slot"], r["run"]) for r in report["results"]["runs"]),
                         [(1, 1), (1, 2)])
        status, _, error = run("--shard-by", "slot", CYCLE_4)
        self.assertEqual(status, 2, error)
        self.assertIn("--shard-by splits a sweep in shards: it goes with --shard", error)

    def test_json_is_one_envelope_with_every_run_and_a_consistent_summary(self):
        status, output, error = run("--format", "json", "--slots", "2,6,8", "--runs", "2",
                                    CYCLE_4)
        self.assertEqual(status, 0, error)
        report = json.loads(output)
        self.assertEqual((report["kind"], report["results"]["complete"]),
                         ("graphinv-time report", True))
        self.assertEqual({key: report["settings"][key] for key in
                          ("slots", "runs_per_slot", "algorithms", "graphs", "shard")},
                         {"slots": [2, 6, 8], "runs_per_slot": 2, "algorithms": ["default"],
                          "graphs": [CYCLE_4], "shard": None})
        for key in ("ginac_version", "cln_version"):
            self.assertRegex(report["machine"][key], r"^\d+\.\d+\.\d+$")
        self.assertEqual(report["machine"]["graphinv_path"], os.path.realpath(GRAPHINV))
        results = report["results"]
        self.assertEqual(results["graphs"], [{"graph": CYCLE_4, "n": 4, "edges": 4}])
        runs = results["runs"]
        self.assertEqual(sorted((r["slot"], r["run"]) for r in runs),
                         [(slot, run) for slot in (2, 6, 8) for run in (1, 2)])
        self.assertTrue(all(r["fingerprint"] > 0 and 0 < r["cpu_seconds"] and
                            not r["over_limit"] for r in runs), runs)
        (summary,) = results["summaries"]
        self.assertEqual((summary["runs"], summary["runs_over_limit"], summary["slot_count"]),
                         (6, 0, 3))
        seconds = sorted(r["wall_seconds"] for r in runs)
        self.assertLessEqual(seconds[0], summary["median_seconds"])
        self.assertLessEqual(summary["median_seconds"], seconds[-1])
        self.assertEqual(sorted(slot for path in summary["paths"] for slot in path["slots"]),
                         [2, 6, 8])

    def test_graph_sizes_follow_the_input_format(self):
        cases = [
            ("repeated edge, self-loop, third name", b"a b\na b\nc c\na b d\n", 4, 1),
            ("blank lines and CRLF", b"\r\n  \na\tb\r\nb a \n", 2, 2),
            ("two separators enclose an empty name", b"a  b\n", 3, 1),
            ("no last newline", b"x y", 2, 1),
        ]
        for name, text, n, edges in cases:
            with self.subTest(name):
                status, output, error = run("--format", "json", "--seeds", "1", "--runs", "1",
                                            "-", stdin=text)
                self.assertEqual(status, 0, error)
                graph = json.loads(output)["results"]["graphs"][0]
                self.assertEqual((graph["n"], graph["edges"]), (n, edges))

    def test_a_refused_graph_reports_graphinv_s_refusal_and_the_next_is_timed(self):
        status, output, error = run("--format", "json", "--seeds", "2", "--runs", "1", "-",
                                    CYCLE_4, stdin=b"a b\na,b\n")
        self.assertEqual(status, 1, error)
        results = json.loads(output)["results"]
        refused, timed = results["graphs"]
        self.assertEqual(refused, {"graph": "standard input", "refused":
                                   "graphinv: line 2: expected a source and a target name "
                                   "separated by a space or a tab"})
        self.assertIn("graphinv-time: standard input: refused: graphinv: line 2:", error)
        self.assertEqual(timed["graph"], CYCLE_4)
        self.assertEqual({run["graph"] for run in results["runs"]}, {1})
        self.assertEqual([(s["graph"], s["runs"]) for s in results["summaries"]], [(1, 2)])

    def test_a_run_over_the_limit_is_killed_and_counted(self):
        status, output, error = run("--format", "json", "--seeds", "2", "--runs", "1",
                                    "--timeout", "0.5", CYCLE_4, graphinv=PROBE,
                                    environment={"GRAPHINV_PROBE_SLEEP": "60"})
        # No run within the limit: a status of its own.
        self.assertEqual(status, 4, error)
        results = json.loads(output)["results"]
        (summary,) = results["summaries"]
        self.assertEqual((summary["runs_over_limit"], summary["median_over_limit"],
                          summary["median_seconds"], summary["slots_over_limit"]),
                         (2, True, None, [0, 1]))
        self.assertEqual([(r["wall_seconds"], r["fingerprint"], r["over_limit"])
                          for r in results["runs"]], [(None, None, True)] * 2)

    def test_progress_counts_every_run_with_the_elapsed_time(self):
        status, _, error = run("--verbose", "--seeds", "2", "--runs", "2", CYCLE_4, CYCLE_4,
                               graphinv=PROBE,
                               environment={"GRAPHINV_PROBE_SLEEP": "0"})
        self.assertEqual(status, 0, error)
        lines = re.findall(r"^graphinv-time: run (\d+) of (\d+), elapsed \d+:\d\d: (.*)$", error,
                           re.MULTILINE)
        self.assertEqual([(int(i), int(n)) for i, n, _ in lines], [(i, 8) for i in range(1, 9)])
        self.assertEqual(lines[3][2], f"{CYCLE_4}, seed slot 1, run 2")
        # A run the machine made wait says so after its seconds.
        results = re.findall(r"^graphinv-time: run (\d+) of 8 took [0-9.e-]+ s"
                             r"(?:, disturbed: waited \d+ % for its CPU)?$", error, re.MULTILINE)
        self.assertEqual(results, [str(i) for i in range(1, 9)])
        self.assertRegex(error, r"graphinv-time: done: 8 of 8 runs, elapsed \d+:\d\d\n$")

    def test_progress_names_each_outcome_and_reaches_its_total(self):
        cases = [
            ("a run killed at the limit", PROBE, ["--timeout", "0.5", CYCLE_4],
             [r"^graphinv-time: run 1 of 2 killed at the limit$",
              r"^graphinv-time: done: 2 of 2 runs, elapsed "]),
            # graphinv's stages describe each graph first: a refused one takes no run.
            ("a refused graph takes no run", GRAPHINV, ["-", CYCLE_4],
             [r"^graphinv-time: standard input: refused: graphinv: line 1: ",
              r"^graphinv-time: run 2 of 2 took ", r"^graphinv-time: done: 2 of 2 runs, elapsed "]),
        ]
        for name, graphinv, arguments, expected in cases:
            with self.subTest(name):
                _, _, error = run("--verbose", "--seeds", "2", "--runs", "1", *arguments,
                                  graphinv=graphinv,
                                  stdin=b"a\n",
                                  environment={"GRAPHINV_PROBE_SLEEP": "60"})
                for line in expected:
                    self.assertRegex(error, re.compile(line, re.MULTILINE))

    def test_at_a_terminal_the_elapsed_time_moves_during_a_run(self):
        controller, terminal = pty.openpty()
        with open(controller, "rb", buffering=0) as screen:
            completed = subprocess.Popen(
                [TOOL, "--graphinv", PROBE, "--libraries", LIBRARIES, "--seeds", "1", "--runs", "1",
                 CYCLE_4],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=terminal,
                env=dict(os.environ, GRAPHINV_PROBE_SLEEP="3"))
            os.close(terminal)
            shown = terminal_fixture.read_to_the_end(screen)
            completed.communicate(timeout=60)
        self.assertEqual(completed.returncode, 0, shown)
        self.assertIn(b"\r\033[Kgraphinv-time: 0 of 1 runs done, elapsed 0:02", shown)
        self.assertIn(b"\r\033[Kgraphinv-time: done: 1 of 1 runs", shown)
        self.assertNotIn(b"cycle", shown)

    def test_the_inversion_clock_times_what_lies_between_the_two_time_calls(self):
        status, output, error = run("--format", "csv", "--seeds", "1", "--runs", "1", CYCLE_4,
                                    graphinv=PROBE, environment={"GRAPHINV_PROBE_SLEEP": "1"})
        self.assertEqual(status, 0, error)
        (row,) = list(csv.DictReader(io.StringIO(output)))
        self.assertGreaterEqual(float(row["median_s"]), 1.0)
        # The CPU clock does not count the sleep.
        self.assertLess(float(row["cpu_median_s"]), 0.5)
        self.assertEqual((row["n"], row["edges"], row["over_limit"], row["algorithm"],
                          row["paths"]), ("4", "4", "0", "default", "1"))

    def test_several_algorithms_run_interleaved_in_the_same_slots_and_are_compared(self):
        status, output, error = run("--format", "json", "--seeds", "2", "--runs", "1",
                                    "--algorithm", "gauss,default", CYCLE_4)
        self.assertEqual(status, 0, error)
        results = json.loads(output)["results"]
        self.assertEqual([(r["slot"], r["algorithm"]) for r in results["runs"]],
                         [(0, "gauss"), (0, "default"), (1, "default"), (1, "gauss")])
        self.assertTrue(all(r["fingerprint"] > 0 for r in results["runs"]))
        self.assertEqual([(s["algorithm"], s["runs"]) for s in results["summaries"]],
                         [("gauss", 2), ("default", 2)])
        (comparison,) = results["comparisons"]
        self.assertEqual((comparison["algorithm"], comparison["against"], comparison["paired"]),
                         ("gauss", "default", True))
        # Two slots of one run each: the smallest p the paired test can give
        # is 1/2, so no difference can ever be called, and the report says so.
        self.assertGreaterEqual(comparison["p_adjusted"], 0.5)
        self.assertEqual((comparison["p_floor"], comparison["verdict"]), (0.5, "untestable"))
        medians = {s["algorithm"]: s["median_seconds"] for s in results["summaries"]}
        (ranking,) = results["rankings"]
        self.assertEqual(ranking["order"], sorted(medians, key=medians.get))

    def test_every_algorithm_times_the_empty_graph(self):
        for algorithm in ("default", "gauss"):
            with self.subTest(algorithm):
                status, output, error = run("--format", "json", "--seeds", "1", "--runs", "1",
                                            "--algorithm", algorithm, "-")
                self.assertEqual(status, 0, error)
                results = json.loads(output)["results"]
                (summary,) = results["summaries"]
                self.assertEqual((results["graphs"][0]["n"], summary["runs"],
                                  summary["runs_over_limit"]), (0, 1, 0))
                self.assertIsNotNone(summary["median_seconds"])

    def test_the_table_names_the_seed_slots(self):
        for seeds, text in (("1", "seed slot 0, 1 run each"), ("3", "seed slots 0 to 2, ")):
            with self.subTest(seeds):
                status, output, error = run("--seeds", seeds, "--runs", "1", CYCLE_4,
                                            graphinv=PROBE)
                self.assertEqual(status, 0, error)
                # The footer, wrapped: its lines after the first are indented.
                footer = re.search(r"^GiNaC .*(?:\n  .*)*\n\Z", output, re.MULTILINE)
                self.assertIn(text, footer[0].replace("\n  ", " "))

    def test_a_table_fits_100_columns_without_the_columns_empty_in_every_row(self):
        # The graph's name as a user gives it; a long path would widen its column alone.
        status, output, error = run("--seeds", "2", "--runs", "1", os.path.basename(CYCLE_4),
                                    graphinv=PROBE, cwd=os.path.dirname(CYCLE_4))
        self.assertEqual(status, 0, error)
        lines = output.splitlines()
        self.assertLessEqual(max(map(len, lines)), 100, output)
        # One run a slot: no noise, no slot test, no fastest nor slowest slot.
        self.assertEqual(lines[0].split(), ["graph", "algorithm", "n", "edges", "runs", "paths",
                                            "median_s", "95%_interval"])

    def test_help_describes_every_option_with_its_default(self):
        for command in ([], ["compare"], ["merge"]):
            with self.subTest(command):
                completed = subprocess.run([TOOL] + command + ["--help"], capture_output=True,
                                           text=True, timeout=60)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                entries = re.split(r"\n  (?=\S)", completed.stdout.split("\n\n", 2)[2])[1:]
                described = [entry.split("\n\n")[0] for entry in entries
                             if not entry.startswith(("-h, --help", "--version"))]
                self.assertGreater(len(described), 2)
                for entry in described:
                    # An argument has a description; an option, its default too.
                    self.assertRegex(entry, r"^\S+(?: \S+)?\s\s+\S|\n\s+\S")
                    if entry.startswith("-"):
                        self.assertIn("default", entry)

    def test_the_readme_s_example_report_fits_100_columns(self):
        readme = os.path.join(os.path.dirname(__file__), "..", "..", "README.md")
        with open(readme, encoding="utf-8") as handle:
            blocks = re.findall(r"^\$ timing/graphinv-time [^\n]*\n(.*?)^```", handle.read(),
                                re.MULTILINE | re.DOTALL)
        shown = [line for block in blocks for line in block.splitlines()]
        self.assertGreater(len(shown), 5)
        self.assertLessEqual(max(map(len, shown)), 100)

    def test_failures_and_usage_errors_end_with_status_2(self):
        with tempfile.TemporaryDirectory() as scratch:
            missing = os.path.join(scratch, "missing.txt")
            cases = [
                ("no graph", [], "the following arguments are required: GRAPH"),
                ("no slots", ["--seeds", "0", CYCLE_4], "not a whole number of at least 1: 0"),
                ("a slot the seed library cannot map", ["--slots", "0,2711812", CYCLE_4],
                 "slot 2711812 is beyond the highest slot the seed library can map, 2711811"),
                ("a list that is not slots", ["--slots", "2-", CYCLE_4],
                 "not a slot or a range of slots: '2-'"),
                ("slots and seeds", ["--slots", "1", "--seeds", "2", CYCLE_4],
                 "not allowed with argument"),
                ("an unknown algorithm", ["--algorithm", "gauss,lu", CYCLE_4],
                 "unknown algorithm 'lu'"),
                ("a limit that is not a number", ["--timeout", "soon", CYCLE_4],
                 "not a number of seconds above 0: soon"),
                ("an unknown format", ["--format", "xml", CYCLE_4], "invalid choice: 'xml'"),
                ("standard input twice", ["-", "-"], "standard input (-) can be given once"),
                ("an unreadable graph", [missing, CYCLE_4],
                 f"{missing}: cannot read: No such file or directory"),
                ("no graphinv", ["--graphinv", os.path.join(scratch, "graphinv"), CYCLE_4],
                 "no graphinv to run at"),
                ("no libraries", ["--libraries", scratch, CYCLE_4],
                 f"no libgraphinv_inversion_clock.so in {scratch} (--libraries)"),
                ("libraries where the loader would split", ["--libraries", "a b:c", CYCLE_4],
                 "--libraries cannot name a directory with a space or a colon, at which the "
                 "loader splits LD_PRELOAD: a b:c"),
                ("a build without a name", ["--build", f"={GRAPHINV}", CYCLE_4],
                 "not NAME=PATH[:LIBDIR] with a NAME of letters"),
                ("a build named twice", ["--build", f"a={GRAPHINV}", "--build", f"a={GRAPHINV}",
                                         CYCLE_4], "--build: each build needs a name of its own"),
                ("builds and another algorithm", ["--build", f"a={GRAPHINV}", "--algorithm",
                                                  "gauss", CYCLE_4],
                 "--algorithm cannot go with it"),
                ("a build and --graphinv", ["--graphinv", GRAPHINV, "--build", f"a={GRAPHINV}",
                                            CYCLE_4], "not allowed with argument"),
                ("a build with no graphinv", ["--build", f"a={missing}", CYCLE_4],
                 f"--build: build a: no graphinv to run at {missing}"),
                # The last colon starts the library directory.
                ("a build whose path holds a colon", ["--build", f"a={GRAPHINV}:{missing}",
                                                      CYCLE_4],
                 f"--build: build a: no library directory at {missing}"),
            ]
            for name, arguments, message in cases:
                with self.subTest(name):
                    completed = subprocess.run(
                        [TOOL] + ([] if "--libraries" in arguments else ["--libraries", LIBRARIES]) +
                        ([] if {"--graphinv", "--build"} & set(arguments)
                         else ["--graphinv", GRAPHINV]) +
                        arguments, capture_output=True, text=True, timeout=120)
                    self.assertEqual(completed.returncode, 2, completed.stderr)
                    self.assertIn(message, completed.stderr)
                    self.assertTrue(completed.stderr.startswith("graphinv-time: "),
                                    completed.stderr)

    def test_a_source_tree_without_a_build_says_to_build(self):
        with tempfile.TemporaryDirectory() as tree:
            shutil.copytree(os.path.dirname(os.path.realpath(TOOL)), os.path.join(tree, "timing"))
            os.makedirs(os.path.join(tree, "build"))
            shutil.copy(GRAPHINV, os.path.join(tree, "build", "graphinv"))
            cases = [("no build", [], f"no graphinv to run at {tree}/build/graphinv "
                                       "(--graphinv); build it with make build"),
                     ("a build without the libraries", ["--graphinv", GRAPHINV],
                      f"no libgraphinv_inversion_clock.so in {tree}/build/timing (--libraries); "
                      "build it with make build")]
            for name, arguments, message in cases:
                with self.subTest(name):
                    if name == "no build":
                        os.remove(os.path.join(tree, "build", "graphinv"))
                    completed = subprocess.run(
                        [os.path.join(tree, "timing", "graphinv-time")] + arguments + [CYCLE_4],
                        capture_output=True, text=True, timeout=120)
                    self.assertEqual((completed.returncode, completed.stderr),
                                     (2, f"graphinv-time: {message}\n"))

    def test_a_seed_library_the_loader_cannot_load_is_a_failure_not_a_time(self):
        with tempfile.TemporaryDirectory() as libraries:
            for name in ("libgraphinv_inversion_clock.so", "libgraphinv_cln_random_state.so",
                         "graphinv_reference"):
                os.symlink(os.path.join(LIBRARIES, name), os.path.join(libraries, name))
            # The loader only warns about a preload it cannot load.
            open(os.path.join(libraries, "libgraphinv_seed_slot.so"), "w").close()
            completed = subprocess.run([TOOL, "--graphinv", GRAPHINV, "--libraries", libraries,
                                        "--format", "json", CYCLE_4], capture_output=True,
                                       text=True, timeout=120)
        self.assertEqual(completed.returncode, 2, completed.stderr)
        self.assertIn("the seed libraries did not confirm seed slot 0", completed.stderr)
        results = json.loads(completed.stdout)["results"]
        self.assertIn("did not confirm seed slot 0", results["graphs"][0]["failed"])
        self.assertEqual((results["runs"], results["summaries"]), ([], []))

    def test_help_and_version(self):
        help_text = subprocess.run([TOOL, "--help"], capture_output=True, text=True)
        self.assertEqual(help_text.returncode, 0)
        self.assertIn("--timeout", help_text.stdout)
        version = subprocess.run([TOOL, "--version"], capture_output=True, text=True)
        self.assertEqual((version.returncode, version.stdout.strip()),
                         (0, f"graphinv-time {os.environ['PROJECT_VERSION']}"))


if __name__ == "__main__":
    unittest.main()
