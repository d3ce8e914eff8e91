#!/usr/bin/env python3
"""The benchmark suite behind `make bench`.

1. Runs the stage benchmarks (one process per group, each under a time limit,
   so that one unlucky inversion cannot stall the suite) and merges their
   Google Benchmark JSON into stages.json.
2. Times whole runs of the graphinv executable, each case several times under
   a time limit, first as the system starts programs (address-space
   randomisation on) and then under `setarch -R`. A preloaded clock library
   times the inversion inside each of those runs, which gives the overhead of
   the rest of the run. Raw figures go to whole_program.json.
3. Writes summary.md and the scaling plot (bench_plot.py). A section of
   summary.md headed "## Measurement diary" is kept as it stands: notes on
   the conditions of earlier series, written by hand beside the figures.

--smoke runs the smallest case of every group and family, twice, for CI.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

import bench_common
import bench_plot
import graphinv_run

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

DIARY_HEADING = "## Measurement diary"

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

VERSIONED_PACKAGES = ["libginac11", "libcln6", "libbenchmark-dev", "g++-12"]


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
    for attempt in (1, 2):
        progress(f"stage group {name} (attempt {attempt})")
        _, completed = bench_common.run_limited(
            [stage_program(build_dir), f"--benchmark_filter={pattern}", f"--benchmark_out={out}",
             "--benchmark_out_format=json"] + extra_flags, limit)
        if completed is not None and completed.returncode == 0:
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
                              os.path.join(build_dir, "bench"), limit=limit, setarch=setarch)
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


def stage_rows(stages):
    """(name, seconds per iteration, benchmark entry) for every run of every
    benchmark; repetitions give one row each, their aggregates none."""
    rows = []
    for entry in stages["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            continue
        seconds = entry["real_time"] * UNIT_SECONDS[entry["time_unit"]]
        rows.append((entry["name"].replace("/real_time", ""), seconds, entry))
    return rows


def inversion_points(stages):
    """{family: [(n, median, fastest, slowest)]} over the repetitions of the
    inverse/ benchmarks (the median of an even count being the lower one)."""
    runs = {}
    for name, seconds, entry in stage_rows(stages):
        parts = name.split("/")
        if parts[0] == "inverse":
            runs.setdefault(parts[1], {}).setdefault(int(entry["n"]), []).append(seconds)
    return {family: [(nodes, statistics.median_low(times), min(times), max(times))
                     for nodes, times in sizes.items()]
            for family, sizes in runs.items()}


def input_stage_lines(stages):
    lines = ["| Stage | Time per run | Throughput |", "|---|---|---|"]
    for name, seconds, entry in stage_rows(stages):
        if name.startswith("inverse/"):
            continue
        throughput = []
        if "bytes_per_second" in entry:
            throughput.append(f"{entry['bytes_per_second'] / 1e6:.1f} MB/s")
        if "items_per_second" in entry:
            unit = {"read_edge_lines": "lines/s", "build_names_map": "tokens/s",
                    "build_adjacency_matrix": "edges/s"}.get(name.split("/")[0], "items/s")
            throughput.append(f"{entry['items_per_second'] / 1e6:.2f} M {unit}")
        lines.append(f"| `{name}` | {seconds * 1e3:.4g} ms | {', '.join(throughput) or '—'} |")
    return lines


def inversion_lines(stages):
    lines = ["| Family | n | Median s | Fastest–slowest s |", "|---|---|---|---|"]
    for family, points in inversion_points(stages).items():
        for nodes, median, fastest, slowest in points:
            lines.append(f"| {family} | {nodes} | {median:.4g} | {fastest:.4g}–{slowest:.4g} |")
    return lines


def spread_lines(whole):
    lines = ["| Family | n | Layout | Runs | Over limit | Min s | Median s | Max s |",
             "|---|---|---|---|---|---|---|---|"]
    for case in whole:
        finished = [run["whole"] for run in case["runs"] if run is not None]
        low, middle, high = bench_common.spread(finished)
        layout = "`setarch -R`" if case["setarch_R"] else "randomised"
        over = len(case["runs"]) - len(finished)
        lines.append(f"| {case['family']} | {case['nodes']} | {layout} | {len(case['runs'])} | "
                     f"{over} (> {case['limit_seconds']} s) | {bench_common.seconds_text(low)} | "
                     f"{bench_common.seconds_text(middle)} | {bench_common.seconds_text(high)} |")
    return lines


def overhead_lines(whole):
    """Whole run against the inversion inside it, over the randomised runs."""
    lines = ["| Family | n | Median whole run s | Median inversion s | Median rest s "
             "(before + after the inversion) | Median rest / inversion | Within 1 %? |",
             "|---|---|---|---|---|---|---|"]
    for case in whole:
        if case["setarch_R"]:
            continue
        finished = [run for run in case["runs"] if run is not None]
        if not finished:
            continue

        def median_of(key):
            return statistics.median([run[key] for run in finished])

        rest = statistics.median([run["whole"] - run["inversion"] for run in finished])
        ratio = statistics.median([(run["whole"] - run["inversion"]) / run["inversion"]
                                   for run in finished])
        inversion = median_of("inversion")
        verdict = ("yes" if ratio <= 0.01 else "NO") if inversion >= 1 else "n/a (< 1 s)"
        lines.append(f"| {case['family']} | {case['nodes']} | {median_of('whole'):.4g} | "
                     f"{inversion:.4g} | {rest:.4f} ({median_of('before'):.4f} + "
                     f"{median_of('after'):.4f}) | {ratio * 100:.2f} % | {verdict} |")
    return lines


def write_summary(path, stages, whole, args):
    lines = ["# Benchmark results", "",
             "Written by `make bench` (bench/bench_suite.py); raw figures in stages.json "
             "(Google Benchmark JSON) and whole_program.json.", "", "## Machine", ""]
    lines += bench_common.machine_lines(VERSIONED_PACKAGES)
    if args.note:
        lines.append(f"- Note: {args.note}")
    lines += ["", "## Stages on their own", "",
              "Reading 10^6 edge lines (a random sparse graph of 500,000 nodes), numbering "
              "their 2×10^6 tokens, building the matrix of a random sparse graph of 2,000 "
              "nodes, and the copy and scale checks on the inverse of a cycle.", ""]
    lines += input_stage_lines(stages)
    lines += ["", "## Inversion (`matrix::inverse()`) per family", "",
              "One process per family; each repetition's figure is Google Benchmark's mean "
              "over its iterations (one iteration for the slow ones), and the table gives the "
              "median and the range of the repetitions. Plot: docs/scaling.png.", ""]
    lines += inversion_lines(stages)
    for note in stages.get("suite_notes", []):
        lines.append(f"\nNote: {note}")
    lines += ["", "## Whole runs of the executable, run to run", "",
              f"Each case {args.runs} times with a limit of {args.limit} s per run, wall clock "
              "around the whole process; then the same under `setarch -R` (address-space "
              "randomisation off). The grid is timed at 4 nodes only: its next square, 9 "
              "nodes, takes over half a minute an inversion.", ""]
    lines += spread_lines(whole)
    lines += ["", "## Overhead of the run around the inversion", "",
              "The inversion is timed inside the same run by a preloaded library that "
              "stamps the program's own clock readings around `matrix::inverse()`; the rest "
              "is start-up, reading, indexing, building, the checks and exit. The same "
              "library stamps its own initialisation and finalisation, which splits the rest "
              "into the part before the inversion (reading, indexing, building) and the part "
              "after it (the copy and scale checks, freeing the inverse); what remains is "
              "exec, dynamic linking, the libraries' set-up and tear-down, and exit. "
              "Randomised runs only.", ""]
    lines += overhead_lines(whole)
    diary = kept_diary(path)
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n" + (f"\n{diary}" if diary else ""))


def kept_diary(path):
    """The "## Measurement diary" section of the summary already at `path`
    (to its end), or an empty string."""
    try:
        with open(path) as handle:
            text = handle.read()
    except OSError:
        return ""
    start = text.find(DIARY_HEADING)
    return text[start:] if start >= 0 else ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build tree with the benchmarks")
    parser.add_argument("--results", required=True, help="directory for the results")
    parser.add_argument("--plot", required=True, help="path of the scaling plot (PNG)")
    parser.add_argument("--runs", type=int, default=10, help="runs per whole-program case")
    parser.add_argument("--limit", type=float, default=20, help="seconds per whole run")
    parser.add_argument("--stage-limit", type=float, default=240,
                        help="seconds per stage-benchmark process")
    parser.add_argument("--note", default="", help="a line about the conditions of the run")
    parser.add_argument("--smoke", action="store_true",
                        help="the smallest case of each group and family, twice (for CI)")
    parser.add_argument("--plot-only", action="store_true",
                        help="redraw the scaling plot from RESULTS/stages.json")
    args = parser.parse_args()
    if args.plot_only:
        with open(os.path.join(args.results, "stages.json")) as handle:
            bench_plot.plot_scaling(args.plot, inversion_points(json.load(handle)))
        return 0

    groups, cases, flags = STAGE_GROUPS, WHOLE_PROGRAM_CASES, []
    if args.smoke:
        groups, cases, flags = (smoke_stage_groups(args.build), SMOKE_WHOLE_PROGRAM_CASES,
                                ["--benchmark_min_time=0.01"])
        args.runs = 2
    progress = bench_common.Progress("bench", len(groups) + 2 * len(cases)).step
    os.makedirs(args.results, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        stages = run_stages(args.build, args.stage_limit, scratch, groups, progress, flags)
        with open(os.path.join(args.results, "stages.json"), "w") as handle:
            json.dump(stages, handle, indent=1)
        whole = run_whole_program(args.build, args.runs, args.limit, cases, progress)
        with open(os.path.join(args.results, "whole_program.json"), "w") as handle:
            json.dump(whole, handle, indent=1)
        write_summary(os.path.join(args.results, "summary.md"), stages, whole, args)
    bench_plot.plot_scaling(args.plot, inversion_points(stages))
    print(f"bench: wrote {args.results}/summary.md and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
