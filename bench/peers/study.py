#!/usr/bin/env python3
"""The peer comparison behind `make bench-peers`.

Runs the same generated graphs through GiNaC (timing/reference_inversion.cc:
the program's own stages, then `inverse()` as graphinv calls it, and each of
GiNaC's explicit algorithms) and through each peer system in
bench/peers/programs.py, one graph after another. Each graph's matrix is the
one the program's stages build (graphinv_time.run.graph_description). Every column
follows one rule: --runs runs per cell in interleaved rounds (round r of
every column of a graph before round r + 1, so that a burst of load meets
every column alike), a GiNaC column's run r in seed slot r mod --slots
(timing/graphinv_run.slot_environment, its pin confirmed) under the
inversion clock, which gives its wall and CPU seconds and its fingerprint;
the wall-clock time of the inversion alone, measured inside the system; a
limit on the inversion, not on the check; a cell takes no further rounds
after a failed run. A GiNaC column's cell takes every round, over the limit
or not, on every graph, so that it covers every seed slot; a peer system's
cell also stops after a run over the limit once it has the fewest runs a
test needs (peers/verdicts.py), and once it has a run over the limit, the
larger graphs of that family are not tried in that column. With
--jobs N, N rounds at once, each on its own allowed CPU, round r on the
(r // slots) mod N-th (bench_common.run_rounds), so that every column and
every slot meets each CPU alike. Every answer is checked at a random
rational point against every other.
Writes peers.json (a results envelope, graphinv_time.model.envelope), then
peers.md and the plot's panels from it alone (bench/peers/page.py);
--report-only redraws both from a committed peers.json. --smoke: the
smallest graphs, two slots and four rounds (enough for the tests), one job.
"""

import argparse
import contextlib
import os
import random
import sys
import tempfile
import threading

from common import bench_common
from common import bench_plot
from graphinv_time.model import envelope
from graphinv_time.run import cpus, graph_description, graphinv_run
from peers import programs
from peers import timed_programs
from peers import page as peers_page
from peers import verdicts as peer_verdicts

GRAPHS = [
    ("cycle", 10), ("cycle", 20), ("cycle", 40),
    ("chain", 10), ("chain", 20), ("chain", 50), ("chain", 100),
    ("bidirectional_chain", 4), ("bidirectional_chain", 6), ("bidirectional_chain", 8),
    ("bidirectional_chain", 10),
    ("grid", 4),
    ("star", 5), ("star", 10), ("star", 20),
    ("complete", 3), ("complete", 4), ("complete", 5),
    ("random_sparse", 6), ("random_sparse", 8), ("random_sparse", 10),
]

# Left out of GRAPHS, and said so on the page: the run would not end within
# 40 minutes on 2 cores with it.
LEFT_OUT = ("grid 9: every GiNaC column takes over the limit in every slot, and its "
            "rows alone took 5 of the 42 minutes of the run that had it")

# The smallest graphs, for the smoke pass: every column and both checks.
SMOKE_GRAPHS = [("chain", 3), ("complete", 3)]

# GiNaC's columns: graphinv's own call first, the reference of every ratio.
GINAC_COLUMNS = [("graphinv", "default"), ("GiNaC gauss", "gauss"),
                 ("GiNaC bareiss", "bareiss"), ("GiNaC markowitz", "markowitz"),
                 ("GiNaC divfree", "divfree")]
# A GiNaC column's clock: the preloaded one graphinv-time times graphinv by.
GINAC_CLOCK = ("the inversion clock (timing/inversion_clock.cc: the monotonic clock at the two "
               "`time()` calls around the inversion, with its CPU seconds and allocation count)")
GINAC_WHAT = {"default": "`matrix::inverse()` without arguments, as graphinv calls it "
                         f"(GiNaC chooses the algorithm), {GINAC_CLOCK}"}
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
                                         f"{GINAC_CLOCK}")}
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


# Two FriCAS processes at once: the second writes no seconds file (FriCAS
# 1.3.8 under -nosman, every time), so FriCAS runs one at a time.
ONE_AT_A_TIME = {"FriCAS": threading.Lock()}


def run_once(column, graph, edge_text, args, run_index, scratch):
    """Run `run_index` of one cell: a GiNaC column's in seed slot
    run_index mod args.slots."""
    with ONE_AT_A_TIME.get(column, contextlib.nullcontext()), \
            tempfile.TemporaryDirectory(dir=scratch) as run_dir:
        # Runs side by side each write their own seconds file.
        graph = dict(graph, seconds_file=os.path.join(run_dir, "seconds"))
        command, stdin, seconds_file = command_for(column, graph, edge_text, run_dir)
        if column in dict(GINAC_COLUMNS):
            return run_in_slot(command, stdin, run_index % args.slots, args, run_dir)
        return timed_programs.run_timed(command, args.limit, args.limit, stdin, seconds_file,
                                      cwd=run_dir)


def run_in_slot(command, stdin, slot, args, scratch):
    """One run of a GiNaC column in seed slot `slot` under the inversion
    clock: its seconds are the clock's (the same clock as graphinv-time's),
    with its CPU seconds and fingerprint; the slot's pin confirmed unless
    the run failed before it could be."""
    environment, logs = graphinv_run.slot_environment(
        bench_common.timing_libraries(args.build), slot, scratch)
    result = timed_programs.run_timed(command, args.limit, args.limit, stdin, cwd=scratch,
                                    environment=environment)
    if result["status"] != "failed":
        graphinv_run.check_pinned(logs["seed"], slot)
    if "seconds" in result:
        clock = graphinv_run.read_clock_log(logs["clock"])
        result.update(seconds=clock.wall_seconds, cpu_seconds=clock.cpu_seconds,
                      fingerprint=clock.fingerprint)
    return dict(result, slot=slot)


def peer_graph(build_dir, family, nodes, scratch):
    """(edge list, graph) of a --graphs entry: the graph as programs.py's
    writers take it, its matrix described by the program's own stages."""
    edge_text = bench_common.graph_bytes(build_dir, family, nodes)
    described = graph_description.describe(edge_text, bench_common.timing_libraries(build_dir))
    rows, symbols = described["rows"], described["creation_order"]
    point, coefficients = check_inputs(symbols, len(rows), f"{family}:{nodes}")
    return edge_text, {"rows": rows, "symbols": symbols, "point": point,
                       "coefficients": coefficients, "build": build_dir}


def run_graph(family, nodes, args, given_up, scratch, progress):
    """One row: every column's runs, in interleaved rounds over args.cpus."""
    edge_text, graph = peer_graph(args.build, family, nodes, scratch)
    results = {column: {"runs": [], "skipped": True} if (column, family) in given_up
               else {"runs": []} for column in columns()}
    for column in columns():
        if results[column].get("skipped"):
            progress(f"{family} n={nodes}, {column}, not tried", False)

    ginac = dict(GINAC_COLUMNS)

    def task(column, run_index):
        def run():
            cell = results[column]
            # A run of a later round already under way when a cell ends
            # still counts.
            if cell.get("skipped") or peer_verdicts.cell_done(cell, column in ginac):
                return
            progress(f"{family} n={nodes}, {column}, run {run_index + 1}", False)
            made = run_once(column, graph, edge_text, args, run_index, scratch)
            cell["runs"].append(dict(made, round=run_index, cpu=os.sched_getaffinity(0).pop()))
        return run

    bench_common.run_rounds([[task(column, run_index) for column in columns()]
                             for run_index in range(args.runs)], args.cpus, args.slots)
    for column, cell in results.items():
        cell["runs"].sort(key=lambda made: made["round"])
        # A GiNaC column is tried on every graph.
        if column not in ginac and any(made["status"] == "limit" for made in cell["runs"]):
            given_up.add((column, family))
    progress(f"{family} n={nodes} done", True)
    return {"family": family, "nodes": nodes, "results": results}


def measure(args):
    graphs = GRAPHS
    if args.smoke:
        graphs, args.runs, args.slots, args.jobs = SMOKE_GRAPHS, 4, 2, 1
    if args.graphs:
        graphs = bench_common.parse_graphs(args.graphs)
    rows = []
    given_up = set()
    counter = bench_common.Progress("peers", len(graphs), "graph")
    args.cpus, _ = cpus.choose(args.jobs)
    packages = [bench_common.COMPILER_PACKAGE] + [package for _, package, _, _ in programs.PEERS]
    document = envelope.envelope(
        "peers", {"limit_seconds": args.limit, "runs": args.runs,
                  "slots": list(range(args.slots)), **bench_common.jobs_settings(args.cpus),
                  "startup_seconds": timed_programs.STARTUP_SECONDS,
                  "columns": column_descriptions(), "reference": REFERENCE,
                  "left_out": [] if args.graphs or args.smoke else [LEFT_OUT]},
        bench_common.describe_machine(packages), {"rows": rows}, args.note)
    with tempfile.TemporaryDirectory() as scratch:
        for family, nodes in graphs:
            rows.append(run_graph(family, nodes, args, given_up, scratch, counter.step))
            bench_common.write_results(args.results, "peers.json", document)
    return bench_common.finish_study(document, args.results, "peers.json", counter, "peers")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=float, default=10, help="seconds per inversion (default 10)")
    parser.add_argument("--runs", type=int, default=12,
                        help="runs per cell, in interleaved rounds (default 12)")
    parser.add_argument("--slots", type=int, default=6,
                        help="a GiNaC column's run r goes to seed slot r mod SLOTS (default 6)")
    bench_common.add_jobs_argument(parser)
    bench_common.add_graphs_argument(parser)
    args, document = bench_common.run_study(parser, "peers", measure, peers_page.page,
                                            view=True, plot=True)
    bench_plot.plot_peers(args.plot, peers_page.plot_panels(bench_common.report_view(document)))
    print(f"peers: drew {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
