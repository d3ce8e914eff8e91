#!/usr/bin/env python3
"""The peer comparison behind `make bench-peers`.

Runs the same generated graphs through GiNaC (timing/reference_inversion.cc:
the program's own stages, then `inverse()` as graphinv calls it, and each of
GiNaC's explicit algorithms) and through each peer system in
bench/peers/programs.py, one graph after another so that every ratio
compares runs made at nearly the same moment. Each graph's matrix is the one
the program's stages build (timing/graph_description.py). Every column
follows one rule: up to --runs runs per cell, a GiNaC column's run r in seed
slot r (timing/graphinv_run.slot_environment, its pin confirmed),
a further run only while the cell's runs so far took less than the limit in
all; the wall-clock time of the inversion alone, measured inside the system;
a limit on the inversion, not on the check; once a cell has a run over the
limit, the larger graphs of that family are not tried in that column. Every
answer is checked at a random rational point against every other.
Writes peers.json (a results envelope, timing/result_envelope.py), then
peers.md and the plot's panels from it alone (bench/peers/report.py);
--report-only redraws both from a committed peers.json. --smoke: the
smallest graphs, one run per cell.
"""

import argparse
import os
import random
import sys
import tempfile

import bench_common
import bench_plot
import graph_description
import graphinv_run
import machine
import result_envelope
from peers import programs
from peers import report as peer_report

GRAPHS = [
    ("cycle", 10), ("cycle", 20), ("cycle", 40),
    ("chain", 10), ("chain", 20), ("chain", 50), ("chain", 100),
    ("bidirectional_chain", 4), ("bidirectional_chain", 6), ("bidirectional_chain", 8),
    ("bidirectional_chain", 10),
    ("grid", 4), ("grid", 9),
    ("star", 5), ("star", 10), ("star", 20),
    ("complete", 3), ("complete", 4), ("complete", 5),
    ("random_sparse", 6), ("random_sparse", 8), ("random_sparse", 10),
]

# The smallest graphs, for the smoke pass: every column and both checks.
SMOKE_GRAPHS = [("chain", 3), ("complete", 3)]

# GiNaC's columns: graphinv's own call first, the reference of every ratio.
GINAC_COLUMNS = [("graphinv", "default"), ("GiNaC gauss", "gauss"),
                 ("GiNaC bareiss", "bareiss"), ("GiNaC markowitz", "markowitz"),
                 ("GiNaC divfree", "divfree")]
GINAC_WHAT = {"default": "`matrix::inverse()` without arguments, as graphinv calls it "
                         "(GiNaC chooses the algorithm), `steady_clock`"}
REFERENCE = "graphinv"


def check_inputs(symbols, n, seed):
    """A random rational point and random non-zero integer coefficients."""
    draw = random.Random(seed)
    point = {name: f"{draw.choice([-1, 1]) * draw.randint(1, 97)}/{draw.randint(1, 97)}"
             for name in symbols}
    coefficients = [[draw.choice([-1, 1]) * draw.randint(1, 97) for _ in range(n)]
                    for _ in range(n)]
    return point, coefficients


def columns():
    return [name for name, _ in GINAC_COLUMNS] + [name for name, _, _, _ in programs.PEERS]


def column_descriptions():
    """Each column's name, group ("GiNaC" or "peer") and what its time covers."""
    described = [{"name": name, "group": "GiNaC",
                  "what": GINAC_WHAT.get(algorithm, f"`matrix::inverse(solve_algo::{algorithm})`, "
                                         "`steady_clock`")}
                 for name, algorithm in GINAC_COLUMNS]
    described += [{"name": name, "group": "peer", "what": what}
                  for name, _, _, what in programs.PEERS]
    return described


def command_for(column, graph, edge_text, scratch):
    """(command, standard input, seconds file or None) of one column."""
    algorithms = dict(GINAC_COLUMNS)
    if column in algorithms:
        point_path = os.path.join(scratch, "point")
        with open(point_path, "w") as handle:
            handle.writelines(f"{name} {value}\n" for name, value in graph["point"].items())
            handle.write("coefficients\n")
            handle.writelines(" ".join(map(str, row)) + "\n" for row in graph["coefficients"])
        program = os.path.join(bench_common.timing_libraries(graph["build"]), "graphinv_reference")
        return [program, algorithms[column], point_path], edge_text, None
    writer = {name: writer for name, _, writer, _ in programs.PEERS}[column]
    command, script = writer(graph)
    path = os.path.join(scratch, "script")
    with open(path, "w") as handle:
        handle.write(script)
    if any("SCRIPT" in part for part in command):
        return [part.replace("SCRIPT", path) for part in command], b"", graph["seconds_file"]
    return command, script.encode(), graph["seconds_file"]


def run_cell(column, graph, edge_text, args, scratch, progress):
    """The runs of one cell: up to args.runs, a GiNaC column's run r in seed
    slot r, another run only while every run so far finished and their times
    add up to less than the limit."""
    runs = []
    while len(runs) < args.runs:
        finished = [run for run in runs if peer_report.finished(run)]
        if len(finished) < len(runs) or sum(run["seconds"] for run in finished) >= args.limit:
            break
        progress(f"{column}, run {len(runs) + 1}", not runs)
        command, stdin, seconds_file = command_for(column, graph, edge_text, scratch)
        if column in dict(GINAC_COLUMNS):
            result = run_in_slot(command, stdin, len(runs), args, scratch)
        else:
            result = bench_common.run_timed(command, args.limit, args.limit, stdin, seconds_file,
                                            cwd=scratch)
        runs.append(result)
    return {"runs": runs}


def run_in_slot(command, stdin, slot, args, scratch):
    """One run of a GiNaC column in seed slot `slot`, the slot's pin
    confirmed unless the run failed before it could be."""
    with tempfile.TemporaryDirectory(dir=scratch) as logs_dir:
        environment, logs = graphinv_run.slot_environment(
            bench_common.timing_libraries(args.build), slot, logs_dir, clock=False)
        result = bench_common.run_timed(command, args.limit, args.limit, stdin, cwd=scratch,
                                        environment=environment)
        if result["status"] != "failed":
            graphinv_run.check_pinned(logs["seed"], slot)
    return dict(result, slot=slot)


def peer_graph(build_dir, family, nodes, scratch):
    """(edge list, graph) of a --graphs entry: the graph as programs.py's
    writers take it, its matrix described by the program's own stages."""
    edge_text = bench_common.graph_bytes(build_dir, family, nodes)
    described = graph_description.describe(edge_text, bench_common.timing_libraries(build_dir))
    rows, symbols = described["rows"], described["creation_order"]
    point, coefficients = check_inputs(symbols, len(rows), f"{family}:{nodes}")
    return edge_text, {"rows": rows, "symbols": symbols, "point": point,
                       "coefficients": coefficients,
                       "seconds_file": os.path.join(scratch, "seconds"), "build": build_dir}


def run_graph(family, nodes, args, given_up, scratch, progress):
    edge_text, graph = peer_graph(args.build, family, nodes, scratch)
    results = {}
    for column in columns():
        if (column, family) in given_up:
            progress(f"{family} n={nodes}, {column}, not tried", True)
            results[column] = {"runs": [], "skipped": True}
            continue
        results[column] = run_cell(column, graph, edge_text, args, scratch,
                                   lambda what, advance: progress(f"{family} n={nodes}, {what}",
                                                                  advance))
        if any(run["status"] == "limit" for run in results[column]["runs"]):
            given_up.add((column, family))
    return {"family": family, "nodes": nodes, "results": results}


def measure(args):
    graphs = GRAPHS
    if args.smoke:
        graphs, args.runs = SMOKE_GRAPHS, 1
    if args.graphs:
        graphs = bench_common.parse_graphs(args.graphs)
    rows = []
    given_up = set()
    total = len(graphs) * len(columns())
    counter = bench_common.Progress("peers", total, "cell")
    packages = [bench_common.COMPILER_PACKAGE] + [package for _, package, _, _ in programs.PEERS]
    document = result_envelope.envelope(
        "peers", {"limit_seconds": args.limit, "runs": args.runs,
                  "startup_seconds": bench_common.STARTUP_SECONDS,
                  "columns": column_descriptions(), "reference": REFERENCE},
        bench_common.describe_machine(packages), {"rows": rows}, args.note)
    with tempfile.TemporaryDirectory() as scratch:
        for family, nodes in graphs:
            rows.append(run_graph(family, nodes, args, given_up, scratch, counter.step))
            bench_common.write_results(args.results, "peers.json", document)
    machine.finish(document["machine"])
    bench_common.write_results(args.results, "peers.json", document)
    print(f"peers: done in {counter.elapsed()}", flush=True)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=float, default=20, help="seconds per inversion")
    parser.add_argument("--runs", type=int, default=3, help="at most this many runs per cell")
    parser.add_argument("--graphs", default="",
                        help="FAMILY:N or edge-list files, comma-separated, instead of the "
                             "committed list")
    try:
        args, document = bench_common.measure_or_reload(
            parser, lambda results: bench_common.load_results(results, "peers.json", "peers"),
            measure)
    except (graph_description.GraphRefused, graph_description.DescriptionFailure,
            graphinv_run.RunFailure, result_envelope.EnvelopeError) as failure:
        print(f"bench_peers: {failure}", file=sys.stderr)
        return 1
    report = bench_common.report_view(document)
    peer_report.write_markdown(os.path.join(args.results, "peers.md"), report)
    bench_plot.plot_peers(args.plot, peer_report.plot_panels(report))
    print(f"peers: wrote {args.results}/peers.md, peers.json and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
