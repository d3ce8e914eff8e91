"""graphinv-time's command line and its timing command: the arguments, where
graphinv and its libraries are, the sweep over the graphs, and the report
written to standard output."""

import argparse
import hashlib
import os
import re
import subprocess
import sys

import graphinv_run
import machine
import merge
import progress
import sweep
import time_report

VERSION = "0.1.0"
ALGORITHMS = ["default", "gauss", "bareiss", "markowitz", "divfree"]
EXIT_TIMED, EXIT_REFUSED, EXIT_FAILED = 0, 1, 2
TRIMMED = b" \t\r\v\f"


class UsageError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def locations(here, in_source_tree):
    """(graphinv, libraries) by default: in a source tree the build's
    (build/graphinv and build/timing/), installed the ones beside bin/."""
    if in_source_tree:
        build = os.path.join(os.path.dirname(here), "build")
        return os.path.join(build, "graphinv"), os.path.join(build, "timing")
    return (os.path.join(here, "graphinv"),
            os.path.normpath(os.path.join(here, "..", "lib", "graphinv")))


def parse_arguments(argv, defaults):
    graphinv, libraries = defaults
    parser = Parser(prog="graphinv-time", description=(
        "Times graphinv's inversion of each GRAPH (an edge-list file, or - for standard input) "
        "in GiNaC seed slots 0 to SEEDS-1 and reports n, edges and the inversion's median, "
        "fastest and slowest seconds."), epilog=(
        "graphinv-time merge [--format FORMAT] PART.json... writes the report of a sweep from "
        "the JSON of its shards (--shard I/N)."))
    parser.add_argument("graphs", nargs="+", metavar="GRAPH")
    parser.add_argument("--seeds", type=positive, default=5, help="seed slots 0 .. SEEDS-1 "
                        "(default 5)")
    parser.add_argument("--runs", type=positive, default=1, help="runs per slot (default 1)")
    parser.add_argument("--timeout", type=seconds, default=60.0,
                        help="seconds a run may take before it is killed and counted over the "
                             "limit (default 60)")
    parser.add_argument("--algorithm", choices=ALGORITHMS, default="default",
                        help="default: matrix::inverse() as graphinv calls it; the others: "
                             "matrix::inverse(solve_algo::ALGORITHM)")
    parser.add_argument("--format", choices=sorted(time_report.FORMATS), default="table")
    # Spreading the sweep: over CPUs here, and over machines in shards.
    parser.add_argument("--jobs", type=positive, default=1,
                        help="runs at once, each bound to its own allowed CPU (default 1)")
    parser.add_argument("--shard", type=shard, default=None, metavar="I/N",
                        help="make only the I-th of N equal parts of the sweep's runs; "
                             "'graphinv-time merge' joins the parts' JSON")
    parser.add_argument("--graphinv", default=graphinv,
                        help=f"the graphinv to time (default {graphinv})")
    parser.add_argument("--libraries", default=libraries,
                        help="the directory of the inversion clock, the seed library and "
                             f"graphinv_reference (default {libraries})")
    parser.add_argument("--version", action="version", version=f"graphinv-time {VERSION}")
    arguments = parser.parse_args(argv)
    if arguments.graphs.count("-") > 1:
        raise UsageError("standard input (-) can be given once")
    return arguments


def positive(text):
    if not re.fullmatch(r"[0-9]+", text) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a whole number of at least 1: {text}")
    return int(text)


def shard(text):
    try:
        return sweep.parse_shard(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"not a number of seconds above 0: {text}")
    return value


def graph_size(data):
    """(n, edges) as graphinv builds the matrix: every name on a kept line is
    a node; an edge is a distinct source and target pair, self-loops left out
    (their symbol is replaced by the diagonal's -1)."""
    names, edges = set(), set()
    for line in data.split(b"\n"):
        line = line.rstrip(TRIMMED)
        if not line:
            continue
        tokens = re.split(b"[ \t]", line)
        names.update(tokens)
        if len(tokens) >= 2 and tokens[0] != tokens[1]:
            edges.add((tokens[0], tokens[1]))
    return len(names), len(edges)


def read_graph(path):
    if path == "-":
        return sys.stdin.buffer.read()
    with open(path, "rb") as handle:
        return handle.read()


def ginac_version(libraries):
    """The version of the GiNaC that graphinv_reference, like graphinv, loads."""
    try:
        completed = subprocess.run([os.path.join(libraries, "graphinv_reference"),
                                    "--ginac-version"], capture_output=True, text=True, timeout=30)
    except OSError as error:
        raise graphinv_run.RunFailure(f"cannot run graphinv_reference: {error.strerror}")
    if completed.returncode != 0:
        raise graphinv_run.RunFailure("graphinv_reference cannot tell GiNaC's version")
    return completed.stdout.strip()


def warn(text):
    print(f"graphinv-time: {text}", file=sys.stderr, flush=True)


def read_graphs(arguments):
    """The graphs to time, each {"graph": label, "data", "n", "edges"}, and
    {index: outcome} of those that could not be read."""
    graphs, unread = [], {}
    for index, path in enumerate(arguments.graphs):
        graph = {"graph": "standard input" if path == "-" else path}
        try:
            data = read_graph(path)
        except OSError as error:
            unread[index] = ("failed", f"cannot read: {error.strerror}")
            warn(f"{graph['graph']}: {unread[index][1]}")
            data = None
        else:
            graph["n"], graph["edges"] = graph_size(data)
        graphs.append(dict(graph, data=data))
    return graphs, unread


def run_function(graphs, arguments):
    """run_one(run) for the sweep: one run of graphinv (or of
    graphinv_reference for another algorithm) in the run's slot."""
    def run_one(run):
        graph = graphs[run["graph"]]
        reference = run["algorithm"] != "default"
        program = (os.path.join(arguments.libraries, "graphinv_reference") if reference
                   else arguments.graphinv)
        try:
            # The allocation count is the run's fingerprint: runs that take
            # the same path count the same, side by side or on another machine.
            result = graphinv_run.run(program, graph["data"], arguments.libraries, run["slot"],
                                      arguments.timeout, [run["algorithm"]] if reference else [],
                                      reports_seconds=reference, count_allocations=True)
        except graphinv_run.RunFailure as failure:
            warn(f"{graph['graph']}: {failure}")
            raise sweep.GraphStopped(("failed", str(failure)))
        if result["status"] == "refused":
            warn(f"{graph['graph']}: refused: {result['message']}")
            raise sweep.GraphStopped(("refused", result["message"]))
        return result
    return run_one


def sweep_settings(arguments, graphs):
    """What decides a sweep's runs and what they measure, the same in every
    shard of it: the graphs (by name and content), the plan's algorithms,
    slots and runs, and the arguments the report is made from."""
    return {"graphs": [{"graph": graph["graph"], "n": graph.get("n"),
                        "edges": graph.get("edges"),
                        "sha256": None if graph["data"] is None
                        else hashlib.sha256(graph["data"]).hexdigest()} for graph in graphs],
            "plan": {"algorithms": [arguments.algorithm], "slots": list(range(arguments.seeds)),
                     "runs": arguments.runs},
            "arguments": {"algorithm": arguments.algorithm, "seeds": arguments.seeds,
                          "runs": arguments.runs, "timeout": arguments.timeout}}


def ginac_build(version):
    """The GiNaC build a sweep ran with: GiNaC's version as graphinv loads it
    and the Debian packages of GiNaC and CLN on this machine."""
    return {"ginac_version": version,
            "packages": {name: machine.package_version(name) for name in machine.GINAC_PACKAGES}}


def measure(arguments):
    """The report of every graph (of the shard's runs, with the sweep's
    record for merge), and the exit status."""
    version = ginac_version(arguments.libraries)
    graphs, stopped = read_graphs(arguments)
    settings = sweep_settings(arguments, graphs)
    runs = [run for run in sweep.shard(sweep.plan_of(settings), arguments.shard)
            if run["graph"] not in stopped]
    shown = progress.Progress(len(runs), lambda run: (
        f"{graphs[run['graph']]['graph']}, seed slot {run['slot']}, run {run['run']}"))
    cpus, note = sweep.cpus_for(arguments.jobs)
    if note:
        warn(note)
    made, refused_or_failed = sweep.execute(runs, run_function(graphs, arguments), shown, cpus)
    stopped.update(refused_or_failed)
    report, status = report_of(arguments, version, graphs, made, stopped)
    report["sweep"] = sweep.record(settings, arguments.shard, ginac_build(version), made,
                                   stopped)
    return report, status


def report_of(arguments, version, graphs, made, stopped):
    """The report of `graphs` from the runs made and the stopped graphs'
    outcomes, and the exit status; of `arguments` it reads only what
    sweep_settings records, so that merge makes the same report from the
    parts' runs."""
    report = {"ginac_version": version,
              "algorithm": arguments.algorithm,
              "algorithm_description": "matrix::inverse()" if arguments.algorithm == "default"
              else f"matrix::inverse(solve_algo::{arguments.algorithm})",
              "seeds": arguments.seeds, "runs_per_seed": arguments.runs,
              "timeout_seconds": arguments.timeout, "graphs": []}
    for index, graph in enumerate(graphs):
        shown_graph = {key: value for key, value in graph.items() if key != "data"}
        if stopped.get(index, ("",))[0] == "refused":
            shown_graph.pop("n", None)
            shown_graph.pop("edges", None)
        report["graphs"].append(time_report.graph_row(
            shown_graph, [run for run in made if run["graph"] == index], stopped.get(index),
            arguments.timeout))
    outcomes = {outcome[0] for outcome in stopped.values()}
    status = (EXIT_FAILED if "failed" in outcomes else EXIT_REFUSED if "refused" in outcomes
              else EXIT_TIMED)
    return report, status


def check_installation(arguments):
    """Raises UsageError unless graphinv and the libraries are where the
    arguments say."""
    if not os.access(arguments.graphinv, os.X_OK):
        raise UsageError(f"no graphinv to run at {arguments.graphinv} (--graphinv)")
    for name in (graphinv_run.CLOCK_LIBRARY, graphinv_run.SEED_LIBRARY,
                 graphinv_run.RANDOM_STATE_LIBRARY, graphinv_run.ALLOCATION_LIBRARY,
                 "graphinv_reference"):
        if not os.path.isfile(os.path.join(arguments.libraries, name)):
            raise UsageError(f"no {name} in {arguments.libraries} (--libraries)")


def main(argv, defaults):
    if argv[:1] == ["merge"]:
        try:
            arguments, report, status = merge.run(argv[1:], report_of)
        except merge.MergeError as error:
            print(f"graphinv-time: merge: {error}", file=sys.stderr)
            return EXIT_FAILED
        return write_report(report, arguments.format, status)
    try:
        arguments = parse_arguments(argv, defaults)
        check_installation(arguments)
    except UsageError as error:
        print(f"graphinv-time: {error}\nTry 'graphinv-time --help'.", file=sys.stderr)
        return EXIT_FAILED
    try:
        report, status = measure(arguments)
    except graphinv_run.RunFailure as failure:
        print(f"graphinv-time: {failure}", file=sys.stderr)
        return EXIT_FAILED
    return write_report(report, arguments.format, status)


def write_report(report, format_, status):
    """Writes `report` to standard output in `format_`; returns `status`, or
    EXIT_FAILED if it cannot be written."""
    try:
        sys.stdout.write(time_report.FORMATS[format_](report))
        sys.stdout.flush()
    except OSError as error:
        print(f"graphinv-time: cannot write standard output: {error.strerror}", file=sys.stderr)
        return EXIT_FAILED
    return status
