#!/usr/bin/env python3
"""The benchmark suite behind `make bench`.

1. Runs the stage benchmarks of reading, indexing, building and the checks
   (one process per group, each under a time limit) and merges their Google
   Benchmark JSON into the results of stages.json.
2. Times the inversion per graph family and whole runs of the graphinv
   executable in GiNaC seed slots (graphinv_time.run.graphinv_run: the slot fixes
   GiNaC's path, a preloaded clock times the inversion inside the run and
   counts its allocations, the path's fingerprint), each graph in --slots
   slots, the whole runs --runs times a slot, first as the system starts
   programs (address-space randomisation on) and then under `setarch -R`;
   rounds interleaved (run r in every slot before run r + 1), --jobs cases
   at once, each case's runs on one allowed CPU (bench_common.run_rounds). Raw figures go to
   whole_program.json. Both files are results envelopes
   (graphinv_time.model.envelope) with the machine as data.
3. Writes summary.md from the two JSON files alone (suite/page.py) and
   the scaling plot (common/bench_plot.py): medians over slot medians with their
   distribution-free 95 % intervals (graphinv_time.stats.seconds_stats); --report-only
   rewrites both from committed JSON. A section of summary.md headed
   "## Measurement diary" is kept as it stands: notes on the conditions of
   earlier series, written by hand beside the figures.

--smoke runs the smallest case of every group and family, in every slot once.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from common import bench_common
from common import bench_plot
from common import suite_graphs
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus, graphinv_run
from suite import page as suite_page

# Whole-program cases: for each family a size whose inversion takes about a
# second or more where the family has one within reach (grid's next square,
# 9 nodes, takes over half a minute, so only its 4-node graph is timed here).
WHOLE_PROGRAM_CASES = [
    ("cycle", 60), ("chain", 200), ("bidirectional_chain", 10), ("grid", 4),
    ("star", 30), ("complete", 5), ("random_sparse", 11),
]

# The inversion per family: the sizes the scaling plot draws.
STAGE_GROUPS = [("input", "^(read_edge_lines|build_names_map|build_adjacency_matrix)/", []),
                ("checks", "^(copy_check|scale_check)/", [])]

SMOKE_WHOLE_PROGRAM_CASES = [("chain", 3), ("complete", 3)]
SMOKE_FAMILY_CASES = [("chain", [3]), ("complete", [3])]


def stage_program(build_dir):
    return os.path.join(build_dir, "bench", "graphinv_stage_benchmarks")


def smoke_stage_groups(build_dir):
    """One group per benchmark name without its size: the first size of
    each."""
    # The program sends its standard output to /dev/null and reports on
    # standard error.
    listed = subprocess.run([stage_program(build_dir), "--benchmark_list_tests"], check=True,
                            capture_output=True, text=True).stderr.split()
    firsts = {}
    for name in listed:
        firsts.setdefault(name.rsplit("/", 2)[0], name)
    return [(stem.replace("/", "_"), "^" + name.replace("/real_time", "") + "/", [])
            for stem, name in firsts.items()]


def run_stage_group(build_dir, name, pattern, limit, scratch, progress, extra_flags):
    """The benchmarks of one group as parsed JSON, retried once when the
    process reaches the limit (a new process takes a new path through the
    elimination). Returns (json or None, attempts)."""
    out = os.path.join(scratch, f"{name}.json")
    command = [stage_program(build_dir), f"--benchmark_filter={pattern}", f"--benchmark_out={out}",
               "--benchmark_out_format=json"] + extra_flags
    for attempt in (1, 2):
        progress(f"stage group {name} (attempt {attempt})")
        try:
            completed = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                       timeout=limit)
        except subprocess.TimeoutExpired:
            continue
        if completed.returncode == 0:
            with open(out) as handle:
                return json.load(handle), attempt
    return None, 2


def run_stages(build_dir, limit, scratch, groups, progress, extra_flags):
    merged = None
    notes = []
    for name, pattern, group_flags in groups:
        result, attempts = run_stage_group(build_dir, name, pattern, limit, scratch, progress,
                                           extra_flags + group_flags)
        if result is None:
            notes.append(f"group {name}: over the {limit} s limit twice, not reported")
            continue
        if attempts > 1:
            notes.append(f"group {name}: first attempt over the {limit} s limit, rerun")
        if merged is None:
            merged = result
        else:
            merged["benchmarks"].extend(result["benchmarks"])
    if merged is None:
        merged = {"context": {}, "benchmarks": []}
    merged["suite_notes"] = notes
    return merged


def time_in_slot(build_dir, graph, slot, run, limit, setarch):
    """One run of the executable in seed slot `slot`: {"slot", "run",
    "status"} and, for a finished run, the clock's "inversion", "cpu",
    "allocations", "before" and "after" with the process's "whole"."""
    result = graphinv_run.run(os.path.join(build_dir, "graphinv"), graph,
                              bench_common.timing_libraries(build_dir), slot, limit=limit,
                              setarch=setarch)
    if result.status == "refused":
        raise graphinv_run.RunFailure(f"graphinv refused the graph: {result.message}")
    return dict(bench_common.clock_figures(result), slot=slot, run=run, status=result.status)


def run_in_slots(args, cases, setarch, runs, limit, progress, what):
    """[{"family", "nodes", "setarch_R", "limit_seconds", "runs"}] for the
    (family, nodes) `cases`, each in every slot `runs` times: the rounds
    interleaved (run r of a case in every slot before run r + 1), each
    case's runs on one CPU of args.cpus."""
    graphs = {case: bench_common.generate_graph(args.build, *case) for case in cases}

    def task(case, slot, run):
        def timed():
            progress(f"{what} {case[0]} n={case[1]}, slot {slot}, run {run}", False)
            return time_in_slot(args.build, graphs[case], slot, run, limit, setarch)
        return timed

    # Every run of a case on one CPU, the cases taking the CPUs in turn: the
    # slots a case is summarised over, and the reruns of a slot its noise is
    # taken from, then meet no difference between CPUs, which can differ in
    # speed by half or more at one moment.
    made = bench_common.run_rounds([[task(case, slot, run) for run in range(1, runs + 1)
                                     for slot in range(args.slots)] for case in cases],
                                   args.cpus)
    progress(f"{what}: {sum(map(len, made))} runs", True)
    return [{"family": family, "nodes": nodes, "setarch_R": setarch, "limit_seconds": limit,
             "runs": results} for (family, nodes), results in zip(cases, made)]


def measure(args):
    """Runs the stage groups, the inversion per family and the whole runs,
    writing the envelopes stages.json and whole_program.json; returns both."""
    groups, cases, families, flags = STAGE_GROUPS, WHOLE_PROGRAM_CASES, suite_graphs.FAMILY_CASES, []
    if args.smoke:
        groups, cases, families, flags = (smoke_stage_groups(args.build),
                                          SMOKE_WHOLE_PROGRAM_CASES, SMOKE_FAMILY_CASES,
                                          ["--benchmark_min_time=0.01"])
        args.runs, args.jobs = 1, 1
    args.cpus, _ = cpus.choose(args.jobs)
    packages = [bench_common.COMPILER_PACKAGE, "libbenchmark-dev"]
    progress = bench_common.Progress("bench", len(groups) + 3).step
    stage_machine = bench_common.describe_machine(packages)
    with tempfile.TemporaryDirectory() as scratch:
        stages = run_stages(args.build, args.stage_limit, scratch, groups, progress, flags)
    stages = envelope.envelope(
        "stages", {"stage_limit_seconds": args.stage_limit, "smoke": args.smoke},
        machine.finish(stage_machine), stages, args.note)
    bench_common.write_results(args.results, "stages.json", stages)
    whole_machine = bench_common.describe_machine(packages)
    family_cases = [(family, nodes) for family, sizes in families for nodes in sizes]
    results = {"families": run_in_slots(args, family_cases, False, 1, args.family_limit,
                                        progress, "inversion"),
               "cases": [case for setarch in (False, True) for case in
                         run_in_slots(args, cases, setarch, args.runs, args.limit, progress,
                                      "whole program" + (" setarch -R" if setarch else ""))]}
    whole = envelope.envelope(
        "whole_program", {"slots": list(range(args.slots)), "runs": args.runs,
                          "limit_seconds": args.limit, "family_limit_seconds": args.family_limit,
                          **bench_common.jobs_settings(args.cpus)},
        machine.finish(whole_machine), results, args.note)
    bench_common.write_results(args.results, "whole_program.json", whole)
    return stages, whole


def reload(results):
    return (bench_common.load_results(results, "stages.json", "stages"),
            bench_common.load_results(results, "whole_program.json", "whole_program"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # Six slots are the fewest that give a 95 % interval over slots.
    bench_common.add_sweep_arguments(parser, 6, 2, 20, "whole runs of each case in each slot")
    bench_common.add_jobs_argument(parser)
    for option, seconds, what in [("--family-limit", 40, "the inversion per family"),
                                  ("--stage-limit", 240, "a stage-benchmark process")]:
        parser.add_argument(option, type=float, default=seconds,
                            help=f"seconds per run of {what} (default {seconds})")
    try:
        args, (stages, whole) = bench_common.measure_or_reload(parser, reload, measure)
    except bench_common.STUDY_FAILURES as failure:
        sys.exit(f"bench suite: {failure}")
    counted = os.path.join(args.results, "instructions.json")
    suite_page.write_markdown(
        os.path.join(args.results, "summary.md"), stages, whole,
        bench_common.load_results(args.results, "instructions.json", "instructions")
        if os.path.exists(counted) else None)
    bench_plot.plot_scaling(args.plot, suite_page.inversion_points(whole["results"]),
                            whole["settings"]["family_limit_seconds"])
    print(f"bench: wrote {args.results}/summary.md and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
