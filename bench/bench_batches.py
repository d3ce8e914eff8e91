#!/usr/bin/env python3
"""The A/A study behind `make bench-batches`: pairs of batches of one build,
back to back on one CPU, each batch one graphinv-time process over the same
graphs with its defaults. The first --calibration pairs measure how far
whole batches move here (the drift that compare's batch margin must cover);
the other pairs check, with graphinv-time compare as it ships, how often a
difference is called between batches of identical work, and whether a
known difference (the cycle grown by a few nodes under the same name) is
called in its true direction. Batches of two copies of one build side by
side measure the within-batch comparison, and a pair whose second batch
ran beside a busy loop on its CPU shows compare's guard against disturbed
runs. Writes batches.json (the runs of every batch)
and batches.md (batches_report.py). --smoke: tiny graphs, few pairs."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import batches_report
import bench_common
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus, graphinv_run

TOOL = os.path.join(bench_common.TIMING, "graphinv-time")
# Three families, and the cycle grown by 1, 2 and 4 nodes: the known
# differences, about 1.1, 1.2 and 1.4 times as long.
GRAPHS = [("complete", 4), ("random_sparse", 8), ("cycle", 40)]
GROWN = [41, 42, 44]
SMOKE_GRAPHS, SMOKE_GROWN = [("complete", 3), ("cycle", 4)], [5]
PAIRS, CALIBRATION = 24, 8
# Batches under --measure instructions, each compared with each: counts that
# no clock touches must agree slot for slot.
INSTRUCTION_BATCHES = 2
# Batches of two copies of one build side by side (--build), over GRAPHS.
BUILD_BATCHES = 8
# Pairs of batches made on the last CPU, the second beside a busy loop there.
LOADED_PAIRS = 1
BUSY_LOOP = ["sh", "-c", "while :; do :; done"]


def file_name(family, nodes):
    """The edge-list file a batch times the graph as, its label in the reports."""
    return f"{family}_{nodes}.txt"


def graph_files(build, scratch, graphs):
    """Writes each of `graphs` ([(family, nodes)]) to its file in `scratch`;
    returns the file names in that order."""
    names = [file_name(family, nodes) for family, nodes in graphs]
    for (family, nodes), name in zip(graphs, names):
        with open(os.path.join(scratch, name), "wb") as handle:
            handle.write(bench_common.generate_graph(build, family, nodes))
    return names


def compact(report):
    """What the page needs of one batch's JSON report: the machine, the
    settings, the graphs and every run as [graph, slot, run, wall s, CPU s,
    fingerprint], with its instructions under that measure (None over the
    limit); each run's wait in "waits" and, with builds, its build in
    "builds", in the runs' order."""
    results = report["results"]
    made = {"machine": report["machine"], "settings": report["settings"],
            "graphs": results["graphs"],
            "runs": [[run["graph"], run["slot"], run["run"], run["wall_seconds"],
                      run["cpu_seconds"], run["fingerprint"]] +
                     ([run.get("instructions")] if "instructions" in run else [])
                     for run in results["runs"]],
            "waits": [run.get("waited_seconds") for run in results["runs"]]}
    if any("build" in run for run in results["runs"]):
        made["builds"] = [run.get("build") for run in results["runs"]]
    return made


def one_batch(args, scratch, names, options=()):
    """One graphinv-time process over `names` in `scratch` with `options`,
    in this thread's CPU binding: the batch, compacted."""
    command = [TOOL, "--libraries", os.path.join(args.build, "timing"), "--format", "json"]
    if "--build" not in options:
        command += ["--graphinv", os.path.join(args.build, "graphinv")]
    command += list(options)
    if args.smoke:
        command += ["--slots", "0-5", "--runs", "2"] if not options else ["--slots", "0-1"]
    completed = subprocess.run(command + ["--"] + names, capture_output=True, text=True,
                               cwd=scratch)
    if completed.returncode != 0:
        sys.exit("batches: graphinv-time failed: " +
                 (graphinv_run.last_line(completed.stderr.encode()) or
                  f"status {completed.returncode}"))
    return compact(json.loads(completed.stdout))


def two_builds(args):
    """--build options timing two copies of the study's build side by side."""
    graphinv = os.path.abspath(os.path.join(args.build, "graphinv"))
    return [option for name in ("a", "b") for option in ("--build", f"{name}={graphinv}")]


def loaded_pair(args, scratch, names, cpu):
    """A pair of batches on `cpu`, the second beside a busy loop pinned
    there, which is stopped by its PID once the batch is made."""
    def loaded():
        busy = subprocess.Popen(["taskset", "-c", str(cpu)] + BUSY_LOOP)
        try:
            return one_batch(args, scratch, names)
        finally:
            busy.kill()
            busy.wait()
    return bench_common.run_rounds([[lambda: one_batch(args, scratch, names), loaded]],
                                   [cpu])[0]


def measure(args, graphs, grown):
    """Every pair of batches, pair p on the CPU the study's p-th job has;
    then the batches of builds side by side and the loaded pairs."""
    chosen, note = cpus.choose(args.jobs, refuse_fewer=True)
    with tempfile.TemporaryDirectory(prefix="graphinv-batches-") as scratch:
        names = graph_files(args.build, scratch, graphs + [("cycle", n) for n in grown])
        progress = bench_common.Progress("batches", 2 * args.pairs)

        def batch(pair, side):
            def make():
                progress.step(f"pair {pair}, batch {side}")
                return one_batch(args, scratch, names)
            return make

        rounds = [[batch(pair, side) for side in "ab"] for pair in range(1, args.pairs + 1)]
        made = bench_common.run_rounds(rounds, chosen)
        counted = bench_common.run_rounds(
            [[lambda: one_batch(args, scratch, names[:len(graphs)],
                                ["--measure", "instructions"])]
             for _ in range(args.instruction_batches)], chosen)
        side_by_side = bench_common.run_rounds(
            [[lambda: one_batch(args, scratch, names[:len(graphs)], two_builds(args))]
             for _ in range(args.build_batches)], chosen)
        loaded = [loaded_pair(args, scratch, names, chosen[-1])
                  for _ in range(args.loaded_pairs)]
    pairs = [{"pair": index + 1, "cpu": chosen[index % len(chosen)], "batches": pair}
             for index, pair in enumerate(made)]
    return ({"pairs": pairs, "instruction_batches": [batch for (batch,) in counted],
             "build_batches": [batch for (batch,) in side_by_side],
             "loaded_pairs": [{"cpu": chosen[-1], "batches": pair} for pair in loaded]},
            bench_common.jobs_settings(chosen), note)


def measure_document(args):
    """The study's envelope, measured and written to batches.json."""
    graphs, grown = GRAPHS, GROWN
    if args.smoke:
        graphs, grown, args.pairs, args.calibration = SMOKE_GRAPHS, SMOKE_GROWN, 2, 1
        args.instruction_batches, args.build_batches = 2, 2
    described = machine.describe()
    results, spread, note = measure(args, graphs, grown)
    settings = dict({"graphs": [file_name(*graph) for graph in graphs],
                     "cycle": file_name("cycle", dict(graphs)["cycle"]),
                     "grown_cycles": [file_name("cycle", nodes) for nodes in grown],
                     "pairs": args.pairs, "calibration_pairs": args.calibration}, **spread)
    document = envelope.envelope("batches", settings, machine.finish(described),
                                        results, " ".join(filter(None, [args.note, note])))
    bench_common.write_results(args.results, "batches.json", document)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pairs", type=int, default=PAIRS, help="pairs of batches")
    parser.add_argument("--calibration", type=int, default=CALIBRATION,
                        help="the first pairs, which measure the drift; the rest check")
    parser.add_argument("--instruction-batches", type=int, default=INSTRUCTION_BATCHES,
                        help="batches under --measure instructions, each compared with each")
    parser.add_argument("--build-batches", type=int, default=BUILD_BATCHES,
                        help="batches of two copies of the build side by side")
    parser.add_argument("--loaded-pairs", type=int, default=LOADED_PAIRS,
                        help="pairs on the last CPU, the second batch beside a busy loop there")
    bench_common.add_jobs_argument(parser)
    args, document = bench_common.measure_or_reload(
        parser, lambda results: bench_common.load_results(results, "batches.json", "batches"),
        measure_document, plot=False)
    with open(os.path.join(args.results, "batches.md"), "w", encoding="utf-8") as handle:
        handle.write(batches_report.page(document))
    print(f"batches: wrote {args.results}/batches.md and batches.json")
    return 0


if __name__ == "__main__":
    sys.exit(main())
