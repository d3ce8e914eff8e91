"""graphinv-time and one signal in each phase of its work and of its
commands, and Ctrl-Z stopping a run and its limit until SIGCONT; the
table is run by hostile_harness."""

import json
import os
import resource
import signal
import tempfile
import time
import unittest
import uuid

from hostile_harness import (
    CYCLE_4, EXAMPLES, LONG_NAME, PROBE, SLEEPING, check_cases, children_of, executable,
    marked_processes, results, slow_describer, slow_gnuplot, slow_report, start,
    state, wait_until)

# One signal in each phase of graphinv-time and of its commands.
SIGNAL_CASES = [
    {"name": "SIGINT ends the last run: no \"done\" before \"stopped\"",
     "signal": (signal.SIGINT, r"^graphinv-time: run 1 "),
     "arguments": ["--verbose", "--seeds", "1", "--runs", "1", CYCLE_4], "environment": SLEEPING,
     "status": 130, "message": r"^graphinv-time: stopped after 0 of 1 runs", "absent": "done:"},
    # The plan is described, not listed: the first run starts at once.
    {"name": "SIGTERM just after the start of a plan of 10^7 runs", "seconds": 10,
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "arguments": ["--verbose", "--format", "json", "--seeds", "1", "--runs", "10000000",
                   CYCLE_4],
     "status": 143, "message": r"^graphinv-time: run 1 of 10000000, ",
     "output": lambda text: results(text)["complete"] is False},
    {"name": "SIGTERM in the first of 8.1 million runs, in 500 MB of address space",
     "seconds": 15, "limits": {resource.RLIMIT_AS: 500 * 1024 * 1024},
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "arguments": ["--verbose", "--slots", "0-2711811", "--runs", "3", "--jobs", "2", CYCLE_4],
     "status": 143, "message": r"^graphinv-time: stopped by SIGTERM before every run was made",
     "output": lambda text: "seed slots 0 to 2711811, 3 runs each" in text},
    {"name": "SIGTERM while a graph is described", "work": slow_describer,
     "libraries": lambda work: os.path.join(work, "lib"), "signal": (signal.SIGTERM, None),
     "arguments": [CYCLE_4], "status": 143,
     "message": r"^graphinv-time: stopped by SIGTERM before any run was made$"},
    {"name": "SIGTERM during a run, standard output a pipe nobody reads", "stdout": "never read",
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "seconds": 15, "cwd": EXAMPLES,
     "arguments": ["--verbose", "--format", "json", "--seeds", "1", "--runs", "1"] + [LONG_NAME] * 24,
     "status": 143, "message": r"^graphinv-time: cannot write standard output: the reader "
                               r"took nothing for 2 s after SIGTERM$"},
    {"name": "SIGTERM after the last run, in the statistics", "seconds": 30,
     "signal": (signal.SIGTERM, r"^graphinv-time: done: "),
     "arguments": ["--format", "json", "--seeds", "400", "--runs", "3", "--jobs", "4", CYCLE_4],
     "status": 143, "message": r"^graphinv-time: stopped by SIGTERM (while the statistics were "
                               r"worked out; the report holds every run, without them|after "
                               r"every run was made; the report is whole)$",
     "output": lambda text: len(results(text)["runs"]) == 1200 and (
         results(text)["complete"] == bool(results(text)["summaries"]))},
] + [
    # A plan of every slot stopped after a few runs: its report holds them
    # and the plan as one range of slots, made in far less memory than the
    # list of 2.7 million slots it once wrote (31 MB, 350 MB resident).
    {"name": "SIGINT after the first runs of a plan of 2.7 million slots, in 250 MB of "
             "address space", "seconds": 15, "limits": {resource.RLIMIT_AS: 250 * 1024 * 1024},
     "signal": (signal.SIGINT, r"^graphinv-time: run 3 "),
     "arguments": ["--verbose", "--format", "json", "--slots", "0-2711811", CYCLE_4],
     "status": 130, "message": r"^graphinv-time: stopped by SIGINT before every run was made",
     "output": lambda text: json.loads(text)["settings"]["slots"] == [[0, 2711811]] and
     len(results(text)["runs"]) >= 2},
] + [
    # Signals whose default would end graphinv-time at once, some with a
    # core file (allowed here, in the case's own directory): each ends it as
    # SIGTERM does.
    {"name": f"{signal.Signals(signum).name if signum != signal.SIGRTMIN + 3 else 'SIGRTMIN+3'} "
             f"during a run", "signal": (signum, r"^graphinv-time: run 1 "),
     "work": lambda work: None, "limits": {resource.RLIMIT_CORE: resource.RLIM_INFINITY},
     "arguments": ["--verbose", "--format", "json", "--seeds", "2", "--runs", "1", CYCLE_4],
     "environment": SLEEPING, "status": 128 + signum, "message": r"stopped by SIG",
     "output": lambda text: results(text)["complete"] is False}
    for signum in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN + 3)
] + [
    {"name": "SIGINT during merge's statistics", "subcommand": True, "work": slow_report,
     "signal": (signal.SIGINT, None), "seconds": 15, "arguments": ["merge", "report.json"],
     "status": 130, "message": r"^graphinv-time: merge: stopped by SIGINT$",
     "output": lambda text: text == ""},
    {"name": "SIGTERM during compare", "subcommand": True, "work": slow_report,
     "signal": (signal.SIGTERM, None), "seconds": 15,
     "arguments": ["compare", "report.json", "report.json"], "status": 143,
     "message": r"^graphinv-time: compare: stopped by SIGTERM$"},
    {"name": "SIGINT to the whole group during plot", "subcommand": True, "work": slow_gnuplot,
     "environment": lambda work: {"PATH": f"{work}/bin:{os.environ['PATH']}"},
     "own_group": True, "signal": (signal.SIGINT, None), "seconds": 15,
     "arguments": ["plot", "report.json", "out.png"], "status": 130,
     "message": r"^graphinv-time: plot: stopped by SIGINT$"},
]


class SignalByPhase(unittest.TestCase):
    def test_one_signal_ends_each_phase_with_128_plus_its_number(self):
        check_cases(self, SIGNAL_CASES)

    def test_ctrl_z_stops_the_run_and_its_limit_and_sigcont_resumes_them(self):
        with tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            process, output, errors = start(
                {"arguments": ["--format", "json", "--seeds", "1", "--runs", "1", "--timeout",
                               "3", CYCLE_4], "environment": SLEEPING, "job": True}, scratch, mark)
            try:
                child = wait_until(lambda: [pid for pid in children_of(process.pid)
                                            if executable(pid) == os.path.realpath(PROBE)])
                self.assertTrue(child, errors.text())
                process.send_signal(signal.SIGTSTP)
                self.assertTrue(wait_until(lambda: state(child[0]) == "T"), state(child[0]))
                self.assertTrue(wait_until(lambda: state(process.pid) == "T"))
                # Stopped for longer than the limit: the run is not killed
                # meanwhile, nor at once when it goes on.
                time.sleep(3.5)
                self.assertEqual(state(child[0]), "T")
                process.send_signal(signal.SIGCONT)
                self.assertTrue(wait_until(lambda: state(child[0]) in ("S", "R")),
                                state(child[0]))
                time.sleep(0.2)
                self.assertIn(state(child[0]), ("S", "R"))
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(timeout=30), 143)
            finally:
                if process.poll() is None:
                    process.kill()
                os.close(process.held_reader)
            output.join(timeout=10)
            errors.join(timeout=10)
            self.assertNotIn("killed at the limit", errors.text())
            self.assertEqual(results(output.text())["runs"], [])
            self.assertEqual(wait_until(lambda: not marked_processes(mark)), True)
            self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
