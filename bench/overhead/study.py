#!/usr/bin/env python3
"""The overhead benchmark behind `make bench-overhead`.

What graphinv-time adds to a run of a tiny graph (examples/cycle_4.txt),
against bare runs of graphinv, all on one pinned CPU and interleaved in one
batch: each round runs every column's batch of runs once, the columns'
order reversed every other round. The columns build a run up part by part:
graphinv bare; with the seed libraries; with the clock too (every preload
and variable graphinv-time sets); with setpriv and env in front (how
graphinv-time started the program before the clock set the parent-death
signal itself); graphinv_run.run, the tool's run of it; and graphinv-time
itself, one process of a batch's runs and one of a single run, whose
difference is the tool's cost per run. Beside them, graphinv bare and with
every preload spawned by a loop in C (graphinv_spawn_loop), which shows what
Python's spawning adds to a bare run. Writes overhead.json (a results
envelope) and overhead.md (bench/overhead/page.py). --smoke: few runs.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from common import bench_common
from overhead import page as overhead_page
from graphinv_time.model import envelope
from graphinv_time.run import child_process, cpus, graphinv_run

GRAPH = os.path.join(os.path.dirname(bench_common.HERE), "examples", "cycle_4.txt")
RUNS, SMOKE_RUNS = 50, 3
ROUNDS, SMOKE_ROUNDS = 20, 2
SLOT = 0


def spawn(command, environment, graph, scratch=None):
    """Runs `command` on `graph` (bytes) as a bare run is made: one process,
    its output read, waited for without polling; then the run's logs in
    `scratch` removed, as graphinv-time removes them. RunFailure unless it
    ends with status 0."""
    completed = subprocess.run(command, input=graph, capture_output=True, env=environment)
    if scratch is not None:
        graphinv_run.empty(scratch)
    if completed.returncode != 0:
        raise graphinv_run.RunFailure(f"{' '.join(command)}: " + (
            graphinv_run.last_line(completed.stderr) or
            child_process.ended_text(command[0], completed.returncode)))


def loop_in_c(build, environment, logs=()):
    """A callable running graphinv `runs` times from the loop in C in
    `environment` (its LD_PRELOAD for graphinv alone), the files `logs`
    removed after each run; it returns the loop's seconds a run."""
    loop = os.path.join(build, "bench", "graphinv_spawn_loop")
    environment = dict(environment)
    preload = environment.pop("LD_PRELOAD", None)
    options = (["--preload", preload] if preload else []) + [
        word for log in logs for word in ("--remove", log)]

    def run(runs):
        completed = subprocess.run([loop, str(runs), GRAPH] + options +
                                   ["--", os.path.join(build, "graphinv")],
                                   capture_output=True, text=True, env=environment)
        if completed.returncode != 0:
            raise graphinv_run.RunFailure(completed.stderr.strip() or "graphinv_spawn_loop failed")
        return float(completed.stdout)
    return run


def columns(build, graph, scratch):
    """{column: a callable making one run} for every column but
    graphinv-time's own processes."""
    program = os.path.join(build, "graphinv")
    libraries = bench_common.timing_libraries(build)
    bare = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    seeds, _ = graphinv_run.slot_environment(libraries, SLOT, scratch, bare, clock=False)
    preloads, logs = graphinv_run.slot_environment(libraries, SLOT, scratch, bare)
    fronted = dict(preloads)
    front = child_process.PARENT_DEATH + graphinv_run.preload_through_env([program], fronted)
    return {
        "bare": lambda: spawn([program], bare, graph),
        "seed_libraries": lambda: spawn([program], seeds, graph, scratch),
        "preloads": lambda: spawn([program], preloads, graph, scratch),
        "setpriv_env": lambda: spawn(front, fronted, graph, scratch),
        "run": lambda: graphinv_run.run(program, graph, libraries, SLOT),
        "bare_c": loop_in_c(build, bare),
        "preloads_c": loop_in_c(build, preloads, logs.values()),
    }


def tool_process(build, runs):
    """A callable running one graphinv-time process of `runs` runs of the
    graph in one slot."""
    command = [bench_common.TOOL, "--graphinv", os.path.join(build, "graphinv"),
               "--libraries", bench_common.timing_libraries(build), "--slots", str(SLOT),
               "--runs", str(runs), "--format", "json", GRAPH]

    def run():
        completed = subprocess.run(command, capture_output=True)
        if completed.returncode != 0:
            raise graphinv_run.RunFailure("graphinv-time: " + graphinv_run.last_line(
                completed.stderr))
    return run


def seconds_of(task, count):
    """The wall seconds of calling `task` `count` times."""
    start = time.perf_counter()
    for _ in range(count):
        task()
    return time.perf_counter() - start


def one_round(number, made, runs):
    """Round `number`: each column's batch once, in an order reversed every
    other round; its seconds per run, and graphinv-time's two processes'
    whole seconds."""
    order = list(made) if number % 2 else list(made)[::-1]
    seconds = {column: seconds_of(made[column], 1) if column in overhead_page.PROCESSES
               else made[column](runs) if column in overhead_page.LOOPS
               else seconds_of(made[column], runs) / runs for column in order}
    return {"round": number, "order": order, "seconds": seconds}


def measure(args):
    runs = SMOKE_RUNS if args.smoke else args.runs
    rounds = SMOKE_ROUNDS if args.smoke else args.rounds
    timed_cpu = cpus.allowed()[0]
    settings = {"graph": os.path.relpath(GRAPH, os.path.dirname(bench_common.HERE)),
                "slot": SLOT, "runs_per_batch": runs, "rounds": rounds,
                "timed_cpu": timed_cpu, "allowed_cpus": cpus.allowed(), "smoke": args.smoke,
                "columns": overhead_page.COLUMN_WORDS}
    document = envelope.envelope("overhead", settings, bench_common.describe_machine(
        [bench_common.COMPILER_PACKAGE]), {"rounds": []}, args.note)
    # Pinned once the machine, with the CPUs this study was given, is described.
    os.sched_setaffinity(0, {timed_cpu})
    with open(GRAPH, "rb") as handle:
        graph = handle.read()
    progress = bench_common.Progress("overhead", rounds, "round ")
    with tempfile.TemporaryDirectory(prefix="graphinv-overhead-") as scratch:
        made = dict(columns(args.build, graph, scratch),
                    graphinv_time=tool_process(args.build, runs),
                    graphinv_time_single=tool_process(args.build, 1))
        for number in range(1, rounds + 1):
            progress.step(f"{len(made)} columns of {runs} runs")
            document["results"]["rounds"].append(one_round(number, made, runs))
    return bench_common.finish_study(document, args.results, "overhead.json", progress,
                                     "overhead")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=RUNS, help="runs a column a round")
    parser.add_argument("--rounds", type=int, default=ROUNDS, help="rounds")
    bench_common.run_study(parser, "overhead", measure, overhead_page.page, view=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
