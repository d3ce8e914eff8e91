"""graphinv-time's command line and its timing command: the arguments, where
graphinv and its libraries are, the sweep over the graphs, and the report
written to standard output."""

import argparse
import os
import re

import graphinv_run
import progress
import signals
import streams
import sweep
import time_report

VERSION = "0.1.0"
ALGORITHMS = ["default", "gauss", "bareiss", "markowitz", "divfree"]
EXIT_TIMED, EXIT_REFUSED, EXIT_FAILED = 0, 1, 2
TRIMMED = b" \t\r\v\f"
USAGE = "graphinv-time [option ...] [--] GRAPH ..."


class UsageError(Exception):
    pass


class Missing(Exception):
    """graphinv or one of its libraries is not where graphinv-time looks."""


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)

    def _print_message(self, message, file=None):
        # Help and version go to standard output, checked like the report;
        # OSError if they cannot be written.
        if message:
            streams.write_all(1, streams.text_bytes(message))


def locations(here, in_source_tree):
    """(graphinv, libraries, what to do when one is missing) by default: in
    a source tree the build's (build/graphinv and build/timing/), installed
    the ones beside bin/."""
    if in_source_tree:
        build = os.path.join(os.path.dirname(here), "build")
        return (os.path.join(build, "graphinv"), os.path.join(build, "timing"),
                "build it with make build")
    return (os.path.join(here, "graphinv"),
            os.path.normpath(os.path.join(here, "..", "lib", "graphinv")),
            "reinstall graphinv")


def parse_arguments(argv, defaults):
    graphinv, libraries = defaults[:2]
    parser = Parser(prog="graphinv-time", usage=USAGE, description=(
        "Times graphinv's inversion of each GRAPH (an edge-list file, or - for standard input) "
        "in GiNaC seed slots 0 to SEEDS-1 and reports n, edges and the inversion's median, "
        "fastest and slowest seconds. A GRAPH whose name starts with - goes after --."))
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
    parser.add_argument("--graphinv", default=graphinv,
                        help=f"the graphinv to time (default {graphinv})")
    parser.add_argument("--libraries", default=libraries,
                        help="the directory of the inversion clock, the seed library and "
                             f"graphinv_reference (default {libraries})")
    parser.add_argument("--version", action="version", version=f"graphinv-time {VERSION}")
    try:
        arguments = parser.parse_args(argv)
    except UsageError as error:
        if "--" not in argv and any(argument.startswith("-") and argument != "-"
                                    for argument in argv):
            raise UsageError(f"{error} (a graph whose name starts with - goes after --)")
        raise
    if arguments.graphs.count("-") > 1:
        raise UsageError("standard input (-) can be given once")
    return arguments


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
    """The bytes of the graph at `path` (- for standard input), read to the
    end; OSError at the first read that fails."""
    if path == "-":
        return streams.read_all(0)
    with signals.interruptible():  # opening a FIFO waits for its writer
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        return streams.read_all(fd)
    finally:
        os.close(fd)


def ginac_version(libraries):
    """The version of the GiNaC that graphinv_reference, like graphinv, loads."""
    completed = graphinv_run.run_child([os.path.join(libraries, "graphinv_reference"),
                                        "--ginac-version"], b"", None, limit=30)
    if completed is None or completed[0] != 0:
        raise graphinv_run.RunFailure("graphinv_reference cannot tell GiNaC's version")
    return completed[1].decode(errors="replace").strip()


def warn(text):
    """Writes the line "graphinv-time: `text`" to standard error."""
    progress.message(text)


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
                                      arguments.timeout, [run["algorithm"]] if reference else [],
                                      reports_seconds=reference)
        except graphinv_run.RunFailure as failure:
            warn(f"{graph['graph']}: {failure}")
            raise sweep.GraphStopped(("failed", str(failure)))
        if result["status"] == "refused":
            warn(f"{graph['graph']}: refused: {result['message']}")
            raise sweep.GraphStopped(("refused", result["message"]))
        return result
    return run_one


def measure(arguments):
    """The report of every graph, and the exit status."""
    report = {"ginac_version": ginac_version(arguments.libraries),
              "algorithm": arguments.algorithm,
              "algorithm_description": "matrix::inverse()" if arguments.algorithm == "default"
              else f"matrix::inverse(solve_algo::{arguments.algorithm})",
              "seeds": arguments.seeds, "runs_per_seed": arguments.runs,
              "timeout_seconds": arguments.timeout, "graphs": []}
    graphs, stopped = read_graphs(arguments)
    runs = [run for run in sweep.plan(len(graphs), [arguments.algorithm],
                                      range(arguments.seeds), arguments.runs)
            if run["graph"] not in stopped]
    shown = progress.Progress(len(runs), lambda run: (
        f"{graphs[run['graph']]['graph']}, seed slot {run['slot']}, run {run['run']}"))
    made, refused_or_failed = sweep.execute(runs, run_function(graphs, arguments), shown)
    shown.finish()
    report["complete"] = signals.received() is None
    stopped.update(refused_or_failed)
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


def check_installation(arguments, defaults):
    """Raises Missing unless graphinv and the libraries are where the
    arguments say; for a default location the message says what to do."""
    graphinv, libraries, remedy = defaults

    def missing(text, default):
        return Missing(text + (f"; {remedy}" if default else ""))

    if os.path.isdir(arguments.graphinv):
        raise Missing(f"--graphinv names a directory, not a program: {arguments.graphinv}")
    if not (os.path.isfile(arguments.graphinv) and os.access(arguments.graphinv, os.X_OK)):
        raise missing(f"no graphinv to run at {arguments.graphinv} (--graphinv)",
                      arguments.graphinv == graphinv)
    if re.search("[ :]", arguments.libraries):
        raise Missing(f"--libraries cannot name a directory with a space or a colon, at which "
                      f"the loader splits LD_PRELOAD: {arguments.libraries}")
    for name in (graphinv_run.CLOCK_LIBRARY, graphinv_run.SEED_LIBRARY,
                 graphinv_run.RANDOM_STATE_LIBRARY, "graphinv_reference"):
        if not os.path.isfile(os.path.join(arguments.libraries, name)):
            raise missing(f"no {name} in {arguments.libraries} (--libraries)",
                          arguments.libraries == libraries)


def write_report(text):
    """Writes the report to standard output to its last byte; the exit
    status if that failed (with the line saying why), else None."""
    try:
        streams.write_all(1, streams.text_bytes(text))
    except OSError as error:
        warn(f"cannot write standard output: {error.strerror or 'a write failed'}")
        return EXIT_FAILED
    except signals.Interrupted as stop:
        warn(f"stopped by {stop} while writing the report, which is cut short")
        return 128 + stop.signum
    return None


def time_graphs(argv, defaults):
    """The whole command: its exit status for the arguments `argv`."""
    try:
        arguments = parse_arguments(argv, defaults)
        check_installation(arguments, defaults)
    except UsageError as error:
        warn(f"{error}\nTry 'graphinv-time --help'.")
        return EXIT_FAILED
    except Missing as error:
        warn(str(error))
        return EXIT_FAILED
    except OSError as error:
        # Help and version are the only writes argparse makes.
        warn(f"cannot write standard output: {error.strerror}")
        return EXIT_FAILED
    try:
        report, status = measure(arguments)
    except graphinv_run.RunFailure as failure:
        warn(str(failure))
        return EXIT_FAILED
    failed = write_report(time_report.FORMATS[arguments.format](report))
    if failed is not None:
        return failed
    if not report["complete"]:
        warn(f"stopped by {signals.name(signals.received())} before every run was made; "
             "the report holds the runs made")
        return 128 + signals.received()
    return status


def main(argv, defaults):
    """graphinv-time's exit status for the arguments `argv`, whatever
    happens: every failure is one line on standard error."""
    streams.claim_standard_descriptors()
    signals.install()
    try:
        return time_graphs(argv, defaults)
    except signals.Interrupted as stop:
        warn(f"stopped by {stop} before any run was made")
        return 128 + stop.signum
    except MemoryError:
        warn("out of memory")
        return EXIT_FAILED
    except Exception as error:  # noqa: BLE001 (the last resort: never a traceback)
        warn(f"internal error: {type(error).__name__}: {error}")
        return EXIT_FAILED
