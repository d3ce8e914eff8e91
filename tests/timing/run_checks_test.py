"""What graphinv-time checks of a run that ended with status 0 before it
takes its figures: graphinv's whole output, and a clock log that carries the
run's token with one call of GiNaC's matrix::inverse between the two time()
calls. A program that poses as graphinv, writing graphinv's lines and a clock
log of its own, is refused with one line and its graph marked failed.

Run by ctest with GRAPHINV_TIME, GRAPHINV_LIBRARIES, EXAMPLES and
FAKE_GRAPHINV (that program) in the environment, timing/ on PYTHONPATH."""

import json
import os
import subprocess
import tempfile
import unittest

from graphinv_time.run import graphinv_run, run_output

TOOL = os.environ["GRAPHINV_TIME"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
FAKE = os.environ["FAKE_GRAPHINV"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")

GRAPHINV_LINES = (b"Building the names_map\nBuilding the adjacency matrix\nTrying inversion\n"
                  b"0 seconds to invert\nTrying copying\nTrying multiplication by -1\nSuccess\n")
REFERENCE_LINES = b"Building the names_map\nBuilding the adjacency matrix\nseconds 2.5e-05\n"

# (case, standard output, the lines expected, the refusal's end or None).
OUTPUT_CASES = [
    ("graphinv's lines", GRAPHINV_LINES, run_output.GRAPHINV_OUTPUT, None),
    ("a wall clock set back", GRAPHINV_LINES.replace(b"\n0 sec", b"\n-1 sec"),
     run_output.GRAPHINV_OUTPUT, None),
    ("graphinv_reference's lines", REFERENCE_LINES, run_output.REFERENCE_OUTPUT, None),
    ("Success alone", b"Success\n", run_output.GRAPHINV_OUTPUT, r"line 1 is 'Success\\n'"),
    ("nothing", b"", run_output.GRAPHINV_OUTPUT, "line 1 is missing"),
    ("no Success", GRAPHINV_LINES[:-len(b"Success\n")], run_output.GRAPHINV_OUTPUT,
     "line 7 is missing"),
    ("Success without its newline", GRAPHINV_LINES[:-1], run_output.GRAPHINV_OUTPUT,
     "line 7 is 'Success'"),
    ("a line after Success", GRAPHINV_LINES + b"Success\n", run_output.GRAPHINV_OUTPUT,
     r"line 8 is 'Success\\n'"),
    ("the names listed, as with -v", GRAPHINV_LINES.replace(b"map\n", b"map\na b c \n"),
     run_output.GRAPHINV_OUTPUT, r"line 2 is 'a b c \\n'"),
    ("seconds that are no number", GRAPHINV_LINES.replace(b"0 sec", b"fast sec"),
     run_output.GRAPHINV_OUTPUT, "line 4 is 'fast seconds to invert"),
    ("lines ended by CR LF", GRAPHINV_LINES.replace(b"\n", b"\r\n"),
     run_output.GRAPHINV_OUTPUT, r"line 1 is 'Building the names_map\\r\\n'"),
    ("graphinv's lines for another algorithm", GRAPHINV_LINES, run_output.REFERENCE_OUTPUT,
     "line 3 is 'Trying inversion"),
]

TOKEN = "5eed" * 8
TIMED_LOG = ("time_calls 2\nbefore_seconds 0.1\ninversion_seconds 0.5\n"
             "inversion_cpu_seconds 0.25\ninversion_allocations 9\nafter_seconds 0.2\n")
# (case, what the log holds besides its figures, the refusal's start or None).
LOG_CASES = [
    ("the token and one inversion", f"token {TOKEN}\ninverse_calls 1\n", None),
    ("no token: an older clock, or the program's own log", "inverse_calls 1\n",
     "the inversion clock's log does not carry this run's token"),
    ("another run's token", f"token {'0' * 32}\ninverse_calls 1\n",
     "the inversion clock's log does not carry this run's token"),
    ("no inversion between the time() calls", f"token {TOKEN}\ninverse_calls 0\n",
     "the inversion clock saw 0 calls of GiNaC's matrix::inverse"),
    ("two inversions", f"token {TOKEN}\ninverse_calls 2\n",
     "the inversion clock saw 2 calls of GiNaC's matrix::inverse"),
    ("no count of inversions: a process without GiNaC", f"token {TOKEN}\n",
     "the inversion clock saw no calls of GiNaC's matrix::inverse"),
    ("a token line with no token", "token \ninverse_calls 1\n",
     "the inversion clock's log does not carry this run's token"),
    ("a token of bytes not UTF-8", "token \udcff\udcfe\ninverse_calls 1\n",
     "the inversion clock's log does not carry this run's token"),
]

NO_TOKEN = "the inversion clock's log does not carry this run's token"
NO_INVERSION = "the inversion clock saw 0 calls of GiNaC's matrix::inverse"
# (case, how the fake keeps the clock's log from replacing its own, the
# options naming it, the start of the refusal after the graph's name).
FAKE_CASES = [
    ("its log, the clock kept from writing by _exit", "exit", ["--graphinv", FAKE], NO_TOKEN),
    ("its log, then the clock's around no inversion", "no_inverse", ["--graphinv", FAKE],
     NO_INVERSION),
    ("as a build", "exit", ["--build", f"fake={FAKE}"], f"build fake: {NO_TOKEN}"),
]

class RunChecks(unittest.TestCase):
    def test_only_graphinvs_whole_output_passes(self):
        for name, stdout, expected, refusal in OUTPUT_CASES:
            with self.subTest(name):
                found = run_output.mismatch(stdout, expected, "/x/graphinv")
                if refusal is None:
                    self.assertIsNone(found)
                    continue
                self.assertRegex(found, "^/x/graphinv ended with status 0 but did not write "
                                 "graphinv's output: " + refusal)

    def test_a_log_counts_only_with_the_runs_token_and_one_inversion(self):
        for name, lines, refusal in LOG_CASES:
            with self.subTest(name), tempfile.NamedTemporaryFile("wb") as log:
                log.write((TIMED_LOG + lines).encode(errors="surrogateescape"))
                log.flush()
                if refusal is None:
                    self.assertEqual(graphinv_run.read_clock_log(log.name, token=TOKEN)
                                     .wall_seconds, 0.5)
                    continue
                with self.assertRaisesRegex(graphinv_run.RunFailure, "^" + refusal):
                    graphinv_run.read_clock_log(log.name, token=TOKEN)
                # A caller that gave no token reads the figures as before.
                self.assertEqual(graphinv_run.read_clock_log(log.name).wall_seconds, 0.5)

    def test_a_program_posing_as_graphinv_is_refused_and_its_graph_failed(self):
        for name, mode, options, refusal in FAKE_CASES:
            with self.subTest(name):
                completed = subprocess.run(
                    [TOOL, "--libraries", LIBRARIES, *options, "--seeds", "1", "--runs", "1",
                     "--format", "json", CYCLE_4], capture_output=True, text=True, timeout=120,
                    env=dict(os.environ, FAKE_GRAPHINV_MODE=mode))
                self.assertEqual(completed.returncode, 2, completed.stderr)
                self.assertTrue(completed.stderr.startswith(
                    f"graphinv-time: {CYCLE_4}: {refusal}"), completed.stderr)
                self.assertNotIn("Traceback", completed.stderr)
                # No figure of it is kept, so no verdict can come of it.
                results = json.loads(completed.stdout)["results"]
                self.assertTrue(results["graphs"][0]["failed"].startswith(refusal))
                self.assertEqual((results["runs"], results["summaries"]), ([], []))

if __name__ == "__main__":
    unittest.main()
