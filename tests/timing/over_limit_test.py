"""graphinv-time on a graph whose runs are over the limit, with the seed probe
as a stand-in for graphinv that sleeps GRAPHINV_PROBE_SLEEP seconds in its
inversion: which runs are made and skipped, what standard error says
without --verbose, the exit status, the report whole, merged from shards,
and the progress at a terminal. Nothing depends on how long an inversion
takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV_LIBRARIES, SEED_PROBE and EXAMPLES
in the environment."""

import json
import os
import pty
import re
import subprocess
import tempfile
import unittest

import terminal_fixture

TOOL = os.environ["GRAPHINV_TIME"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
# Three slots of two runs, each run of the probe over a limit of 0.3 s.
OVER = ["--seeds", "3", "--runs", "2", "--timeout", "0.3"]
STOPPED = (r"^graphinv-time: .*cycle_4\.txt: its first 2 runs were over the limit of 0\.3 s: "
           r"its other runs are skipped \(--all-runs makes them\); a longer --timeout, or a "
           r"smaller graph, may time it$")
NONE_WITHIN = r"^graphinv-time: .*cycle_4\.txt: no run within the limit of 0\.3 s"


def run(*arguments, sleep="5", stdin=b""):
    completed = subprocess.run(
        [TOOL, "--graphinv", PROBE, "--libraries", LIBRARIES] + list(arguments), input=stdin,
        capture_output=True, env=dict(os.environ, GRAPHINV_PROBE_SLEEP=sleep), timeout=120)
    return completed.returncode, completed.stdout.decode(), completed.stderr.decode()


def shown_at_terminal(*arguments):
    """What graphinv-time writes to a terminal as its standard error, and its
    status, for a run of the probe sleeping 5 s."""
    controller, terminal = pty.openpty()
    with open(controller, "rb", buffering=0) as screen:
        process = subprocess.Popen(
            [TOOL, "--graphinv", PROBE, "--libraries", LIBRARIES] + list(arguments),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=terminal,
            env=dict(os.environ, GRAPHINV_PROBE_SLEEP="5"))
        os.close(terminal)
        shown = terminal_fixture.read_to_the_end(screen)
        return process.wait(timeout=60), shown.decode()


class OverTheLimit(unittest.TestCase):
    def test_runs_made_skipped_said_and_the_status(self):
        # (case, arguments, the probe's sleep, status, runs made, runs
        # skipped, lines standard error must hold, lines it must not)
        cases = [
            ("the first two over: the other four skipped, said at once", OVER, "5", 4, 2, 4,
             [STOPPED, NONE_WITHIN, r"^graphinv-time: done: 6 of 6 runs \(4 skipped after "
                                    r"their first runs were over the limit\)"], []),
            ("--all-runs makes every run", OVER + ["--all-runs"], "5", 4, 6, 0,
             [r"its first 2 runs were over the limit of 0\.3 s; every run is made "
              r"\(--all-runs\)", NONE_WITHIN], [r"skipped"]),
            ("runs within the limit: none skipped, nothing said", OVER[:-1] + ["30"], "0", 0, 6,
             0, [], [r"over the limit", r"within the limit"]),
            ("a refused graph's status goes first", OVER + ["-"], "5", 1, 2, 4,
             [STOPPED, r"standard input: refused"], []),
        ]
        for name, arguments, sleep, status, made, skipped, said, unsaid in cases:
            with self.subTest(name):
                got, output, error = run("--format", "json", *arguments, CYCLE_4, sleep=sleep,
                                         stdin=b"a,b\n")
                self.assertEqual(got, status, error)
                results = json.loads(output)["results"]
                self.assertEqual((len(results["runs"]), len(results.get("skipped", [])),
                                  results["complete"]), (made, skipped, True), error)
                self.assertTrue(all(run["over_limit"] for run in results["runs"]) or sleep == "0")
                for line in said:
                    self.assertRegex(error, re.compile(line, re.MULTILINE))
                for line in unsaid:
                    self.assertNotRegex(error, line)

    def test_the_report_with_skipped_runs_is_whole_for_compare_merge_and_the_table(self):
        with tempfile.TemporaryDirectory() as scratch:
            parts = []
            for index in (1, 2):
                status, output, error = run("--format", "json", "--shard", f"{index}/2", *OVER,
                                            CYCLE_4)
                self.assertEqual(status, 4, error)
                parts.append(os.path.join(scratch, f"part{index}.json"))
                with open(parts[-1], "w") as handle:
                    handle.write(output)
            merged = subprocess.run([TOOL, "merge", "--format", "json"] + parts,
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(merged.returncode, 4, merged.stderr)
            results = json.loads(merged.stdout)["results"]
            self.assertEqual((len(results["runs"]) + len(results["skipped"]),
                              results["complete"]), (6, True))
            whole = os.path.join(scratch, "merged.json")
            with open(whole, "w") as handle:
                handle.write(merged.stdout)
            compared = subprocess.run([TOOL, "compare", whole, parts[0]], capture_output=True,
                                      text=True, timeout=60)
            self.assertEqual(compared.returncode, 0, compared.stderr)
        status, table, error = run(*OVER, CYCLE_4)
        self.assertEqual(status, 4, error)
        # The table wraps its lines of words.
        self.assertRegex(re.sub(r"\n  ", " ", table), r"cycle_4\.txt: 4 runs skipped after its first 2 were over the "
                                r"limit \(--all-runs makes them\)")

    def test_at_a_terminal_the_moving_line_counts_the_runs_over_the_limit(self):
        status, shown = shown_at_terminal("--seeds", "4", "--runs", "1", "--timeout", "0.7",
                                          "--all-runs", CYCLE_4)
        self.assertEqual(status, 4, shown)
        self.assertRegex(shown, r"\r\033\[Kgraphinv-time: [1-3] of 4 runs done, [1-3] over the "
                                r"limit, elapsed 0:0")


if __name__ == "__main__":
    unittest.main()
