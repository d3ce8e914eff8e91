"""graphinv-time's command line and its timing command: the arguments, where
graphinv and its libraries are, the sweep over the graphs, and the report
written to standard output."""

import argparse
import os
import re
import sys

import compare
import graphinv_run
import machine
import plot
import progress
import result_envelope
import sweep
import time_report
import versions

VERSION = "0.1.0"
ALGORITHMS = ["default", "gauss", "bareiss", "markowitz", "divfree"]
# The seed library's highest slot (timing/seed_slot.cc).
MAX_SLOT = 2711811
# Six slots are the fewest whose medians give a distribution-free 95 %
# interval; three runs a slot show the noise and feed the slot test.
DEFAULT_SLOTS, DEFAULT_RUNS = 6, 3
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
        "in GiNaC seed slots and reports per graph the paths GiNaC took, the median over slots "
        "with its 95 % interval, the reruns' noise and whether the slots differ. "
        "'graphinv-time compare OLD.json NEW.json' and 'graphinv-time plot REPORT.json OUT.png' "
        "compare and draw reports."))
    parser.add_argument("graphs", nargs="+", metavar="GRAPH")
    chosen = parser.add_mutually_exclusive_group()
    chosen.add_argument("--slots", type=slot_list, help=f"the seed slots: a list of slots and "
                        f"ranges such as 6, 0-15 or 2,6,8 (0 to {MAX_SLOT}; default "
                        f"0-{DEFAULT_SLOTS - 1})")
    chosen.add_argument("--seeds", type=positive, help="seed slots 0 .. SEEDS-1")
    parser.add_argument("--runs", type=positive, default=DEFAULT_RUNS,
                        help=f"runs per slot (default {DEFAULT_RUNS})")
    parser.add_argument("--timeout", type=seconds, default=60.0,
                        help="seconds a run may take before it is killed and counted over the "
                             "limit (default 60)")
    parser.add_argument("--algorithm", type=algorithm_list, default=["default"],
                        help="default: matrix::inverse() as graphinv calls it; gauss, bareiss, "
                             "markowitz, divfree: matrix::inverse(solve_algo::ALGORITHM); a "
                             "comma list of them, or all, times each in the same slots")
    parser.add_argument("--format", choices=sorted(time_report.FORMATS), default="table")
    parser.add_argument("--graphinv", default=graphinv,
                        help=f"the graphinv to time (default {graphinv})")
    parser.add_argument("--libraries", default=libraries,
                        help="the directory of the inversion clock, the seed library and "
                             f"graphinv_reference (default {libraries})")
    parser.add_argument("--version", action="version", version=f"graphinv-time {VERSION}")
    arguments = parser.parse_args(argv)
    if arguments.graphs.count("-") > 1:
        raise UsageError("standard input (-) can be given once")
    if arguments.seeds is not None and arguments.seeds > MAX_SLOT + 1:
        raise UsageError(f"--seeds: at most {MAX_SLOT + 1} slots (0 to {MAX_SLOT})")
    arguments.slots = (list(range(arguments.seeds)) if arguments.seeds is not None
                       else arguments.slots or list(range(DEFAULT_SLOTS)))
    return arguments


def slot_list(text):
    """The slots of "6", "0-15" or "2,6,8", in order given, without repeats."""
    slots = []
    for part in text.split(","):
        match = re.fullmatch(r"([0-9]+)(?:-([0-9]+))?", part)
        if not match:
            raise argparse.ArgumentTypeError(f"not a slot or a range of slots: {part!r}")
        first, last = int(match[1]), int(match[2] or match[1])
        if last > MAX_SLOT:
            raise argparse.ArgumentTypeError(f"slot {last} is beyond the highest slot the seed "
                                             f"library can map, {MAX_SLOT}")
        if first > last:
            raise argparse.ArgumentTypeError(f"an empty range of slots: {part}")
        slots.extend(slot for slot in range(first, last + 1) if slot not in slots)
    return slots


def algorithm_list(text):
    """The algorithms of "all" or of a comma list, in order, without repeats."""
    if text == "all":
        return list(ALGORITHMS)
    names = list(dict.fromkeys(text.split(",")))
    unknown = [name for name in names if name not in ALGORITHMS]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown algorithm {unknown[0]!r} (choose from "
                                         f"{', '.join(ALGORITHMS)} or all)")
    return names


def positive(text):
    if not re.fullmatch(r"[0-9]+", text) or int(text) < 1:
        raise argparse.ArgumentTypeError(f"not a whole number of at least 1: {text}")
    return int(text)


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
            result = graphinv_run.run(program, graph["data"], arguments.libraries, run["slot"],
                                      arguments.timeout, [run["algorithm"]] if reference else [])
        except graphinv_run.RunFailure as failure:
            warn(f"{graph['graph']}: {failure}")
            raise sweep.GraphStopped(("failed", str(failure)))
        if result["status"] == "refused":
            warn(f"{graph['graph']}: refused: {result['message']}")
            raise sweep.GraphStopped(("refused", result["message"]))
        return result
    return run_one


def run_record(made):
    """A made run as the report keeps it."""
    finished = made["status"] == "ok"
    return {"graph": made["graph"], "algorithm": made["algorithm"], "slot": made["slot"],
            "run": made["run"], "wall_seconds": made["inversion"] if finished else None,
            "cpu_seconds": made["cpu"] if finished else None,
            "fingerprint": made["allocations"] if finished else None,
            "over_limit": not finished}


def graph_entry(graph, outcome):
    """A graph as the report lists it: its size, or why it was not timed."""
    if outcome is not None:
        return {"graph": graph["graph"], outcome[0]: outcome[1]}
    return {"graph": graph["graph"], "n": graph["n"], "edges": graph["edges"]}


def report_settings(arguments):
    return {"slots": arguments.slots, "runs_per_slot": arguments.runs,
            "timeout_seconds": arguments.timeout, "algorithms": arguments.algorithm,
            "graphs": list(arguments.graphs),
            "graphinv": os.path.realpath(arguments.graphinv), "shard": None, "jobs": 1}


def describe_run(graphs, several):
    """How a progress line names a run; the algorithm only where several."""
    def describe(run):
        algorithm = f", {run['algorithm']}" if several else ""
        return (f"{graphs[run['graph']]['graph']}{algorithm}, seed slot {run['slot']}, "
                f"run {run['run']}")
    return describe


def measure(arguments):
    """The report of every graph, as an envelope, and the exit status."""
    settings = report_settings(arguments)
    described = machine.describe(extra=versions.describe(arguments.graphinv, VERSION))
    graphs, stopped = read_graphs(arguments)
    runs = [run for run in sweep.plan(len(graphs), arguments.algorithm, arguments.slots,
                                      arguments.runs)
            if run["graph"] not in stopped]
    shown = progress.Progress(len(runs), describe_run(graphs, len(arguments.algorithm) > 1))
    made, refused_or_failed = sweep.execute(runs, run_function(graphs, arguments), shown)
    stopped.update(refused_or_failed)
    results = {"complete": True,
               "graphs": [graph_entry(graph, stopped.get(index))
                          for index, graph in enumerate(graphs)],
               "runs": [run_record(run) for run in made if run["graph"] not in stopped]}
    results.update(time_report.summarise(results, settings))
    document = result_envelope.envelope(time_report.KIND, settings, machine.finish(described),
                                        results)
    outcomes = {outcome[0] for outcome in stopped.values()}
    status = (EXIT_FAILED if "failed" in outcomes else EXIT_REFUSED if "refused" in outcomes
              else EXIT_TIMED)
    return document, status


def check_installation(arguments):
    """Raises UsageError unless graphinv and the libraries are where the
    arguments say."""
    if not os.access(arguments.graphinv, os.X_OK):
        raise UsageError(f"no graphinv to run at {arguments.graphinv} (--graphinv)")
    for name in (graphinv_run.CLOCK_LIBRARY, graphinv_run.SEED_LIBRARY,
                 graphinv_run.RANDOM_STATE_LIBRARY, "graphinv_reference"):
        if not os.path.isfile(os.path.join(arguments.libraries, name)):
            raise UsageError(f"no {name} in {arguments.libraries} (--libraries)")


def main(argv, defaults):
    if argv[:1] in (["compare"], ["plot"]):
        return (compare.main if argv[0] == "compare" else plot.main)(argv[1:])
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
    try:
        sys.stdout.write(time_report.render(report, arguments.format))
        sys.stdout.flush()
    except OSError as error:
        print(f"graphinv-time: cannot write standard output: {error.strerror}", file=sys.stderr)
        return EXIT_FAILED
    return status
