"""graphinv-time and one signal in each phase of its work and of its
commands, a signal at each instant of its start, and Ctrl-Z stopping a run
and its limit until SIGCONT; the table is run by hostile_harness.

Run by ctest with GRAPHINV_TIME_LAUNCHER (the static launcher as built)
beside hostile_harness's variables."""

import itertools
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from hostile_harness import (
    CYCLE_4, EXAMPLES, LIBRARIES, LONG_NAME, PROBE, SLEEPING, TOOL, check_cases, children_of,
    executable, marked_processes, results, running, slow_describer, slow_gnuplot, slow_report,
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

# Seconds from the launcher's first instruction to the signal: Python's
# start, the imports, the command's start (about 100 ms in all).
START_DELAYS = (0, 0.002, 0.005, 0.01, 0.015, 0.02, 0.03, 0.045, 0.06, 0.08, 0.11, 0.15)


def installed_launcher(prefix):
    """The path of the static launcher copied into prefix/bin, beside a
    prefix/lib/graphinv of links to the package and the built libraries,
    as installed."""
    library = os.path.join(prefix, "lib", "graphinv")
    os.makedirs(library)
    os.makedirs(os.path.join(prefix, "bin"))
    shutil.copy(os.environ["GRAPHINV_TIME_LAUNCHER"], os.path.join(prefix, "bin"))
    package = os.path.dirname(os.path.realpath(TOOL))
    links = {name: package for name in ("__main__.py", "graphinv_time")}
    links.update({name: LIBRARIES for name in os.listdir(LIBRARIES)
                  if name == "graphinv_reference" or name.endswith(".so")})
    for name, directory in links.items():
        os.symlink(os.path.join(directory, name), os.path.join(library, name))
    return os.path.join(prefix, "bin", "graphinv-time")


def handling_signals(pid):
    """Whether the process `pid` blocks or catches a signal, as from its
    launcher's first instruction on (before it, nothing run by the process
    can hold a signal off), or has ended."""
    try:
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
    except OSError:
        return True
    return int(fields["SigBlk"], 16) | int(fields["SigCgt"], 16) != 0


def started_within(pid, seconds=10):
    """Waits closely (no 50 ms step) until handling_signals(pid)."""
    deadline = time.monotonic() + seconds
    while not handling_signals(pid) and time.monotonic() < deadline:
        time.sleep(0.0002)


# A child started and not yet counted, in the instant before add_child,
# while its parent, which handles Ctrl-Z as graphinv-time does, sleeps.
UNCOUNTED_CHILD = """import subprocess, time
from graphinv_time.run import signals
signals.install()
child = subprocess.Popen(["sleep", "60"], process_group=0)
print(child.pid, flush=True)
time.sleep(60)
"""


class SignalByPhase(unittest.TestCase):
    def test_one_signal_ends_each_phase_with_128_plus_its_number(self):
        check_cases(self, SIGNAL_CASES)

    def test_ctrl_z_stops_the_run_and_its_limit_and_sigcont_resumes_them(self):
        with tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            with running(
                    {"arguments": ["--format", "json", "--seeds", "1", "--runs", "1", "--timeout",
                                   "3", CYCLE_4], "environment": SLEEPING, "job": True},
                    scratch, mark) as (process, output, errors):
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
            self.assertNotIn("killed at the limit", errors.text())
            self.assertEqual(results(output.text())["runs"], [])
            self.assertEqual(wait_until(lambda: not marked_processes(mark)), True)
            self.assertEqual(os.listdir(scratch), [])

    def test_a_signal_at_any_instant_of_the_start_ends_it_with_128_plus_its_number(self):
        with tempfile.TemporaryDirectory() as fixtures:
            work = os.path.join(fixtures, "work")
            os.mkdir(work)
            slow_report(work)
            tools = {"script": TOOL,
                     "installed launcher": installed_launcher(os.path.join(fixtures, "prefix"))}
            commands = {
                "timing": {"arguments": ["--seeds", "1", "--runs", "1", CYCLE_4],
                           "environment": SLEEPING},
                "compare": {"subcommand": True, "cwd": work,
                            "arguments": ["compare", "report.json", "report.json"]}}
            for (tool, path), (command, case), signum, delay in itertools.product(
                    tools.items(), commands.items(), (signal.SIGINT, signal.SIGTERM),
                    START_DELAYS):
                with self.subTest(f"{signal.Signals(signum).name} {delay * 1000:g} ms into "
                                  f"{command} by the {tool}"):
                    self.check_signal_at_start(dict(case, tool=path), signum, delay)

    def check_signal_at_start(self, case, signum, delay):
        with tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            with running(case, scratch, mark) as (process, output, errors):
                started_within(process.pid)
                time.sleep(delay)
                process.send_signal(signum)
                status = process.wait(timeout=60)
            self.assertEqual(status, 128 + signum, errors.text())
            self.assertNotIn("Traceback", errors.text())
            for line in errors.text().splitlines():
                self.assertTrue(line.startswith("graphinv-time: "), errors.text())
            self.assertEqual(wait_until(lambda: not marked_processes(mark)), True)
            self.assertEqual(os.listdir(scratch), [])

    def test_ctrl_z_stops_a_child_started_before_it_is_counted(self):
        # A group of its own, as a shell's job: the kernel drops a stop in a
        # group with no parent outside it.
        parent = subprocess.Popen([sys.executable, "-c", UNCOUNTED_CHILD],
                                  stdout=subprocess.PIPE, process_group=0)
        child = None
        try:
            child = int(parent.stdout.readline())
            parent.send_signal(signal.SIGTSTP)
            self.assertTrue(wait_until(lambda: state(parent.pid) == "T"))
            self.assertTrue(wait_until(lambda: state(child) == "T"), state(child))
            parent.send_signal(signal.SIGCONT)
            self.assertTrue(wait_until(lambda: state(child) in ("S", "R")), state(child))
        finally:
            if child:
                os.killpg(child, signal.SIGKILL)
            parent.kill()
            parent.wait()
            parent.stdout.close()


if __name__ == "__main__":
    unittest.main()
