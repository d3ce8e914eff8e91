#!/usr/bin/env python3
"""The benchmark suite behind `make bench`.

1. Runs the stage benchmarks (one process per group, each under a time limit,
   so that one unlucky inversion cannot stall the suite) and merges their
   Google Benchmark JSON into the results of stages.json.
2. Times whole runs of the graphinv executable, each case several times under
   a time limit, first as the system starts programs (address-space
   randomisation on) and then under `setarch -R`. A preloaded clock library
   times the inversion inside each of those runs, which gives the overhead of
   the rest of the run. Raw figures go to whole_program.json. Both files are
   results envelopes (timing/result_envelope.py) with the machine as data.
3. Writes summary.md from the two JSON files alone (summary_report.py) and
   the scaling plot (bench_plot.py); --report-only rewrites both from
   committed JSON. A section of summary.md headed "## Measurement diary" is
   kept as it stands: notes on the conditions of earlier series, written by
   hand beside the figures.

--smoke runs the smallest case of every group and family, twice, for CI.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import bench_common
import bench_plot
import graphinv_run
import machine
import result_envelope
import summary_report

FAMILIES = ["cycle", "chain", "bidirectional_chain", "grid", "star", "complete",
            "random_sparse"]

# Whole-program cases: for each family a size whose inversion takes about a
# second or more where the family has one within reach (grid's next square,
# 9 nodes, takes over half a minute, so only its 4-node graph is timed here).
WHOLE_PROGRAM_CASES = [
    ("cycle", 60), ("chain", 200), ("bidirectional_chain", 10), ("grid", 4),
    ("star", 30), ("complete", 5), ("random_sparse", 11),
]

STAGE_GROUPS = [("input", "^(read_edge_lines|build_names_map|build_adjacency_matrix)/", []),
                ("checks", "^(copy_check|scale_check)/", [])]
# Each inversion is timed in several repetitions, so that the plot and the
# table show the median and the spread rather than one figure.
INVERSION_REPETITIONS = 3
STAGE_GROUPS += [(family, f"^inverse/{family}/",
                  [f"--benchmark_repetitions={INVERSION_REPETITIONS}"]) for family in FAMILIES]

SMOKE_WHOLE_PROGRAM_CASES = [("chain", 3), ("complete", 3)]


def stage_program(build_dir):
    return os.path.join(build_dir, "bench", "graphinv_stage_benchmarks")


def smoke_stage_groups(build_dir):
    """One group per benchmark name without its size: the first size of each."""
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


def time_whole_run(build_dir, graph, limit, setarch):
    """One run of the executable: {"inversion", "before", "after", "whole"} in
    seconds (before and after the inversion as the preloaded clock sees
    them), or None when the run reached the limit."""
    result = graphinv_run.run(os.path.join(build_dir, "graphinv"), graph,
                              bench_common.timing_libraries(build_dir), limit=limit,
                              setarch=setarch)
    if result["status"] == "limit":
        return None
    if result["status"] != "ok":
        raise graphinv_run.RunFailure(f"graphinv refused the graph: {result['message']}")
    return {key: result[key] for key in ("inversion", "before", "after", "whole")}


def run_whole_program(build_dir, runs, limit, cases, progress):
    results = []
    for setarch in (False, True):
        for family, nodes in cases:
            graph = bench_common.generate_graph(build_dir, family, nodes)
            label = "setarch -R" if setarch else "randomised"
            progress(f"whole program {family} n={nodes}, {label}, {runs} runs")
            timings = [time_whole_run(build_dir, graph, limit, setarch)
                       for _ in range(runs)]
            results.append({"family": family, "nodes": nodes, "setarch_R": setarch,
                            "limit_seconds": limit,
                            "runs": timings})
    return results


def measure(args):
    """Runs the stage groups and the whole runs, writing the envelopes
    stages.json and whole_program.json; returns both."""
    groups, cases, flags = STAGE_GROUPS, WHOLE_PROGRAM_CASES, []
    if args.smoke:
        groups, cases, flags = (smoke_stage_groups(args.build), SMOKE_WHOLE_PROGRAM_CASES,
                                ["--benchmark_min_time=0.01"])
        args.runs = 2
    packages = [bench_common.COMPILER_PACKAGE, "libbenchmark-dev"]
    progress = bench_common.Progress("bench", len(groups) + 2 * len(cases)).step
    stage_machine = bench_common.describe_machine(packages)
    with tempfile.TemporaryDirectory() as scratch:
        stages = run_stages(args.build, args.stage_limit, scratch, groups, progress, flags)
    stages = result_envelope.envelope(
        "stages", {"stage_limit_seconds": args.stage_limit, "smoke": args.smoke},
        machine.finish(stage_machine), stages, args.note)
    bench_common.write_results(args.results, "stages.json", stages)
    whole_machine = bench_common.describe_machine(packages)
    whole = run_whole_program(args.build, args.runs, args.limit, cases, progress)
    whole = result_envelope.envelope("whole_program", {"runs": args.runs,
                                                       "limit_seconds": args.limit},
                                     machine.finish(whole_machine), whole, args.note)
    bench_common.write_results(args.results, "whole_program.json", whole)
    return stages, whole


def reload(results):
    return (bench_common.load_results(results, "stages.json", "stages"),
            bench_common.load_results(results, "whole_program.json", "whole_program"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10, help="runs per whole-program case")
    parser.add_argument("--limit", type=float, default=20, help="seconds per whole run")
    parser.add_argument("--stage-limit", type=float, default=240,
                        help="seconds per stage-benchmark process")
    args, (stages, whole) = bench_common.measure_or_reload(parser, reload, measure)
    summary_report.write_markdown(os.path.join(args.results, "summary.md"), stages, whole)
    bench_plot.plot_scaling(args.plot, summary_report.inversion_points(stages["results"]))
    print(f"bench: wrote {args.results}/summary.md and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
