"""graphinv-time's command line and its timing command: the arguments, where
graphinv and its libraries are, the sweep over the graphs, and the report
written to standard output."""

import argparse
import hashlib
import os
import re

from . import command_line
from . import compare
from . import graph_description
from . import graphinv_run
from . import machine
from . import merge
from . import plot
from . import progress
from . import result_envelope
from . import signals
from . import streams
from . import sweep
from . import time_report
from . import versions

VERSION = "0.1.0"
ALGORITHMS = ["default", "gauss", "bareiss", "markowitz", "divfree"]
# The seed library's highest slot (timing/seed_slot.cc).
MAX_SLOT = 2711811
# Six slots are the fewest whose medians give a distribution-free 95 %
# interval; three runs a slot show the noise and feed the slot test.
DEFAULT_SLOTS, DEFAULT_RUNS = 6, 3
EXIT_TIMED, EXIT_REFUSED, EXIT_FAILED = 0, 1, 2
USAGE = "graphinv-time [option ...] [--] GRAPH ..."


class UsageError(Exception):
    pass


class Missing(Exception):
    """graphinv or one of its libraries is not where graphinv-time looks."""


class Parser(command_line.Parser):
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
    parser = Parser(UsageError, prog="graphinv-time", usage=USAGE, description=(
        "Times graphinv's inversion of each GRAPH (an edge-list file, or - for standard input) "
        "in GiNaC seed slots and reports per graph the paths GiNaC took, the median over slots "
        "with its 95 % interval, the reruns' noise and whether the slots differ. "
        "'graphinv-time compare OLD.json NEW.json' and 'graphinv-time plot REPORT.json OUT.png' "
        "compare and draw reports; 'graphinv-time merge PART.json...' joins the JSON reports "
        "of a sweep's shards (--shard I/N) into one. A GRAPH whose name starts with - goes "
        "after --."))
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
    # Spreading the sweep: over CPUs here, and over machines in shards.
    parser.add_argument("--jobs", type=positive, default=1,
                        help="runs at once, each bound to its own allowed CPU (default 1)")
    parser.add_argument("--shard", type=shard, default=None, metavar="I/N",
                        help="make only the I-th of N parts of the sweep's runs; "
                             "'graphinv-time merge' joins the parts' JSON")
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


def warn(text):
    """Writes the line "graphinv-time: `text`" to standard error."""
    progress.message(text)


def read_graphs(arguments):
    """The graphs to time, each {"graph": label, "data", "n", "edges"}, and
    {index: outcome} of those that could not be read or that graphinv's
    stages refuse, as graphinv_reference --describe tells: such a graph
    takes no run."""
    graphs, unread = [], {}
    for index, path in enumerate(arguments.graphs):
        graph = {"graph": "standard input" if path == "-" else path, "data": None}
        try:
            graph["data"] = read_graph(path)
            described = graph_description.describe(graph["data"], arguments.libraries)
            graph["n"], graph["edges"] = described["n"], described["edges"]
        except OSError as error:
            unread[index] = ("failed", f"cannot read: {error.strerror}")
        except graph_description.GraphRefused as refusal:
            unread[index] = ("refused", str(refusal))
        except graph_description.DescriptionFailure as failure:
            unread[index] = ("failed", str(failure))
        if index in unread:
            warn(f"{graph['graph']}: " + ("refused: " if unread[index][0] == "refused" else "")
                 + unread[index][1])
        graphs.append(graph)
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


def report_settings(arguments, graphs):
    """The sweep's settings; "graph_sha256" names each graph's content, so
    that merge can tell parts of one sweep from parts of another."""
    return {"slots": arguments.slots, "runs_per_slot": arguments.runs,
            "timeout_seconds": arguments.timeout, "algorithms": arguments.algorithm,
            "graphs": list(arguments.graphs),
            "graph_sha256": [None if graph["data"] is None
                             else hashlib.sha256(graph["data"]).hexdigest() for graph in graphs],
            "graphinv": os.path.realpath(arguments.graphinv),
            "shard": list(arguments.shard) if arguments.shard else None, "jobs": arguments.jobs}


def describe_run(graphs, several):
    """How a progress line names a run; the algorithm only where several."""
    def describe(run):
        algorithm = f", {run['algorithm']}" if several else ""
        return (f"{graphs[run['graph']]['graph']}{algorithm}, seed slot {run['slot']}, "
                f"run {run['run']}")
    return describe


def measure(arguments):
    """The report of every graph, as an envelope, and the exit status."""
    described = machine.describe(extra=versions.describe(arguments.graphinv, VERSION))
    graphs, stopped = read_graphs(arguments)
    settings = report_settings(arguments, graphs)
    runs = [run for run in sweep.shard(sweep.plan_of(settings), arguments.shard)
            if run["graph"] not in stopped]
    shown = progress.Progress(len(runs), describe_run(graphs, len(arguments.algorithm) > 1))
    cpus, note = sweep.cpus_for(arguments.jobs)
    if note:
        warn(note)
    made, refused_or_failed = sweep.execute(runs, run_function(graphs, arguments), shown, cpus)
    shown.finish()
    stopped.update(refused_or_failed)
    results = {"complete": signals.received() is None,
               "graphs": [graph_entry(graph, stopped.get(index))
                          for index, graph in enumerate(graphs)],
               "runs": [run_record(run) for run in made if run["graph"] not in stopped]}
    results.update(time_report.summarise(results, settings))
    document = result_envelope.envelope(time_report.KIND, settings, machine.finish(described),
                                        results)
    return document, exit_status({outcome[0] for outcome in stopped.values()})


def exit_status(outcomes):
    """The status of a report whose graphs not timed ended in `outcomes`
    ("refused", "failed")."""
    return (EXIT_FAILED if "failed" in outcomes else EXIT_REFUSED if "refused" in outcomes
            else EXIT_TIMED)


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
    failed = write_report(time_report.render(report, arguments.format))
    if failed is not None:
        return failed
    if not report["results"]["complete"]:
        warn(f"stopped by {signals.name(signals.received())} before every run was made; "
             "the report holds the runs made")
        return 128 + signals.received()
    return status


def merge_parts(argv):
    """graphinv-time merge's command: writes the report the parts make
    together; returns its exit status."""
    try:
        arguments, report, outcomes = merge.run(argv)
    except merge.MergeError as error:
        warn(f"merge: {error}")
        return EXIT_FAILED
    except OSError as error:
        # Help is the only write argparse makes.
        warn(f"cannot write standard output: {error.strerror}")
        return EXIT_FAILED
    failed = write_report(time_report.render(report, arguments.format))
    return exit_status(outcomes) if failed is None else failed


def main(argv, defaults):
    """graphinv-time's exit status for the arguments `argv`, whatever
    happens: every failure is one line on standard error."""
    streams.claim_standard_descriptors()
    signals.install()
    try:
        if argv[:1] in (["compare"], ["plot"]):
            return (compare.main if argv[0] == "compare" else plot.main)(argv[1:])
        if argv[:1] == ["merge"]:
            return merge_parts(argv[1:])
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
