"""The timing command's arguments: the graphs, the seed slots, the runs a
slot, the algorithms, the limit, the output's format, how the sweep is
spread, and graphinv and its libraries."""

import argparse
import dataclasses
import re
import typing

from .. import measures
from ..model import batches
from ..model import builds, made_builds
from ..model import envelope
from . import command_line
from ..run import graphinv_run
from ..model import records
from ..report import exporters
from ..report import progress
from ..model import schema

VERSION = "0.1.0"
ALGORITHMS = list(schema.ALGORITHMS)
MAX_SLOT = schema.MAX_SLOT
# Six slots are the fewest whose medians give a distribution-free 95 %
# interval; the runs a slot are the measure's (measures).
DEFAULT_SLOTS = 6
USAGE = "graphinv-time [option ...] [--] GRAPH ..."


class UsageError(command_line.UsageError):
    """An argument the timing command cannot take."""


@dataclasses.dataclass(frozen=True)
class TimeOptions:
    """The timing command's options, parsed once and checked, named as the
    options are: the graphs as given, the seed slots, the runs a slot, the
    measures' names (the primary first), the limit in seconds, the
    algorithms, the output's
    format, the batch margin, the jobs at once, the shard (I, N) or None and
    what it takes every N-th of, the graphinv, the builds (builds.Build),
    the libraries' directory, how much progress is shown (progress),
    whether a column's runs are all made though its first are over the
    limit (run.limit_watch), the functions listed under a comparison
    (--functions) and the graph timed beside every run (--reference) or
    None."""
    graphs: tuple
    slots: tuple
    runs: int
    measure: tuple
    timeout: float
    algorithm: tuple
    format: str
    batch_margin: float
    jobs: int
    shard: typing.Optional[tuple]
    shard_by: str
    graphinv: str
    build: tuple
    libraries: str
    progress: str = progress.GRAPHS
    all_runs: bool = False
    functions: int = 0
    reference: typing.Optional[str] = None


def timing_parser(defaults):
    """The timing command's argument parser, with `defaults` (graphinv,
    libraries) from locations()."""
    graphinv, libraries = defaults[:2]
    parser = command_line.Parser(UsageError, prog="graphinv-time", usage=USAGE, description=(
        "Times graphinv's inversion of each GRAPH (an edge-list file, or - for standard input) "
        "in GiNaC seed slots and reports per graph the paths GiNaC took, the median over slots "
        "with its 95 % interval, the reruns' noise and whether the slots differ. "
        "'graphinv-time compare OLD.json NEW.json' and 'graphinv-time plot REPORT.json OUT.png' "
        "compare and draw reports; 'graphinv-time history REPORT.json... OUT.html' draws a "
        "series of them as a web page; 'graphinv-time merge PART.json...' joins the JSON reports "
        "of a sweep's shards (--shard I/N) into one. A GRAPH whose name starts with - goes "
        "after --."))
    parser.add_argument("graphs", nargs="+", metavar="GRAPH",
                        help="an edge-list file, or - for standard input (no default)")
    chosen = parser.add_mutually_exclusive_group()
    chosen.add_argument("--slots", type=slot_list, help=f"the seed slots: a list of slots and "
                        f"ranges such as 6, 0-15 or 2,6,8 (0 to {MAX_SLOT}; default "
                        f"0-{DEFAULT_SLOTS - 1})")
    chosen.add_argument("--seeds", type=positive, help="seed slots 0 .. SEEDS-1 (default "
                        f"{DEFAULT_SLOTS}, the default slots)")
    parser.add_argument("--runs", type=positive, default=None,
                        help="runs per slot (default: " + "; ".join(
                            f"{measure.default_runs} under --measure {name}"
                            for name, measure in measures.BY_NAME.items()) + ")")
    parser.add_argument("--measure", type=measure_list, default=("wall",),
                        help="wall: the inversion's wall seconds; instructions: also the "
                             "instructions inside it, counted under valgrind's callgrind "
                             "after a native run in the same slot; heap: also the peak of the "
                             "heap bytes live inside it, counted under the heap clock after a "
                             "native run in the same slot; or a comma list of them, such as "
                             "wall,instructions: the first made as alone, each other by one "
                             "rerun of each slot's first run, all in one report (default "
                             "wall)")
    parser.add_argument("--functions", type=positive, default=0, metavar="N",
                        help="with --measure instructions: count each function's own "
                             "instructions too, and list under each comparison the N functions "
                             "whose counts moved most and the others in one line, slot by slot "
                             "(default: none)")
    parser.add_argument("--timeout", type=seconds, default=graphinv_run.DEFAULT_LIMIT_SECONDS,
                        help="seconds a run may take before it is killed and counted over the "
                             f"limit (default {graphinv_run.DEFAULT_LIMIT_SECONDS:g})")
    parser.add_argument("--all-runs", action="store_true",
                        help="make every run of a graph whose first two runs were over the "
                             "limit (default: its other runs are skipped, and said so)")
    parser.add_argument("--algorithm", type=algorithm_list, default=["default"],
                        help="default: matrix::inverse() as graphinv calls it; gauss, bareiss, "
                             "markowitz, divfree: matrix::inverse(solve_algo::ALGORITHM); a "
                             "comma list of them, or all, times each in the same slots "
                             "(default default)")
    command_line.add_format(parser, exporters.FORMATS, "the report")
    shown = parser.add_mutually_exclusive_group()
    shown.add_argument("--quiet", dest="progress", action="store_const", const=progress.QUIET,
                       default=progress.GRAPHS,
                       help="no progress on standard error, only the errors (default: at a "
                            "terminal one line with the runs done and the time left, else a "
                            "line per graph)")
    shown.add_argument("--verbose", dest="progress", action="store_const", const=progress.RUNS,
                       help="a line on standard error as each run starts and one with its "
                            "outcome (default off)")
    parser.add_argument("--batch-margin", type=command_line.percent, metavar="PERCENT",
                        default=batches.DEFAULT_MARGIN_PERCENT,
                        help="how far whole batches move on this machine, stored with the "
                             "report: compare calls a difference between reports of different "
                             "batches only beyond it (default "
                             f"{batches.DEFAULT_MARGIN_PERCENT:g}, from the A/A study "
                             "bench/results/batches.md)")
    parser.add_argument("--reference", metavar="GRAPH", default=None,
                        help="a graph timed beside every run, in its slot on its CPU, just "
                             "before or after it: compare across batches then carries each "
                             "graph by its ratio to this one, which the machine's speed divides "
                             "out of (bench/results/batches.md); it doubles the runs (default: "
                             "none)")
    # Spreading the sweep: over CPUs here, and over machines in shards.
    parser.add_argument("--jobs", type=positive, default=1,
                        help="runs at once, each bound to its own allowed CPU (default 1)")
    parser.add_argument("--shard", type=shard, default=None, metavar="I/N",
                        help="make only the I-th of N parts of the sweep's runs; "
                             "'graphinv-time merge' joins the parts' JSON (default: the "
                             "whole sweep)")
    parser.add_argument("--shard-by", choices=["run", "slot"], default="run",
                        help="what a shard takes every N-th of: run (default) spreads each "
                             "slot's reruns over the shards; slot keeps them in one shard, "
                             "so on one host")
    timed = parser.add_mutually_exclusive_group()
    timed.add_argument("--graphinv", default=graphinv,
                       help=f"the graphinv to time (default {graphinv})")
    timed.add_argument("--build", type=build, action="append", metavar="NAME=PATH[:LIBDIR]",
                       help="a build to time side by side with the others given, in the same "
                            "slots and on the same CPU, each compared with the first: its "
                            "graphinv, and a directory put first on LD_LIBRARY_PATH for it "
                            "(after the last colon; a PATH holding a colon ends with one); "
                            "or the NAME alone of a build make ginac-builds made, found in "
                            f"{made_builds.DEFAULT} or where {made_builds.VARIABLE} says; "
                            "repeated, one build each (default: none, --graphinv alone)")
    parser.add_argument("--libraries", default=libraries,
                        help="the directory of the inversion clock, the seed library and "
                             f"graphinv_reference (default {libraries})")
    parser.add_version(f"graphinv-time {VERSION}")
    return parser


def parse_arguments(argv, defaults):
    """The timing command's TimeOptions from `argv`, with
    `defaults` (graphinv, libraries) from locations(); UsageError for
    arguments it cannot take, command_line.Shown for help and version."""
    parser = timing_parser(defaults)
    try:
        arguments = parser.parse_args(argv)
    except UsageError as error:
        if "--" not in argv and any(unknown_dash_word(parser, argument) for argument in argv):
            raise UsageError(f"{error} (a graph whose name starts with - goes after --)")
        raise
    if arguments.build and arguments.algorithm != ["default"]:
        raise UsageError("--build times each build's graphinv, that is the default algorithm "
                         "only; --algorithm cannot go with it")
    names = [given.name for given in arguments.build or []]
    if len(set(names)) != len(names):
        raise UsageError(f"--build: each build needs a name of its own; "
                         f"{next(name for name in names if names.count(name) > 1)} is given twice")
    chosen = [measures.BY_NAME[name] for name in arguments.measure]
    if arguments.functions and not any(measure.counts_functions for measure in chosen):
        raise UsageError("--functions counts under callgrind: it goes with --measure "
                         "instructions")
    if arguments.shard_by != "run" and arguments.shard is None:
        raise UsageError("--shard-by splits a sweep in shards: it goes with --shard")
    if arguments.graphs.count("-") > 1:
        raise UsageError("standard input (-) can be given once")
    if arguments.seeds is not None and arguments.seeds > MAX_SLOT + 1:
        raise UsageError(f"--seeds: at most {MAX_SLOT + 1} slots (0 to {MAX_SLOT})")
    runs = arguments.runs or chosen[0].default_runs
    slots = (range(arguments.seeds) if arguments.seeds is not None
             else arguments.slots or range(DEFAULT_SLOTS))
    planned = (len(arguments.graphs) * len(slots) * runs *
               len(arguments.algorithm) * len(arguments.build or [None]))
    if planned > schema.MAX_PLANNED_RUNS:
        raise UsageError(f"a sweep of {planned} runs; graphinv-time plans at most "
                         f"{schema.MAX_PLANNED_RUNS}")
    return TimeOptions(
        graphs=tuple(arguments.graphs),
        slots=slots if isinstance(slots, range) else tuple(slots), runs=runs,
        measure=arguments.measure, timeout=arguments.timeout,
        algorithm=tuple(arguments.algorithm), format=arguments.format,
        batch_margin=arguments.batch_margin, jobs=arguments.jobs, shard=arguments.shard,
        shard_by=arguments.shard_by, graphinv=arguments.graphinv,
        build=tuple(arguments.build or ()), libraries=arguments.libraries,
        progress=arguments.progress, all_runs=arguments.all_runs,
        functions=arguments.functions, reference=arguments.reference)


def unknown_dash_word(parser, argument):
    """Whether `argument` starts with - yet is no option of `parser` (nor
    "-", nor a negative number), so that it may have been meant as a graph."""
    option = argument.split("=", 1)[0]
    return (argument.startswith("-") and argument != "-" and
            not re.fullmatch(r"-[0-9.]+", argument) and
            not any(known.startswith(option) for known in parser._option_string_actions))


def slot_list(text):
    """The slots of "6", "0-15" or "2,6,8", in order given, without repeats:
    a range for one range, which takes no room however wide."""
    slots = {}  # a dict keeps the order given and finds a repeat at once
    for part in text.split(","):
        match = re.fullmatch(r"([0-9]+)(?:-([0-9]+))?", part)
        if not match:
            raise argparse.ArgumentTypeError(f"not a slot or a range of slots: {part!r}")
        first, last = whole(match[1]), whole(match[2] or match[1])
        if last > MAX_SLOT:
            raise argparse.ArgumentTypeError(f"slot {last} is beyond the highest slot the seed "
                                             f"library can map, {MAX_SLOT}")
        if first > last:
            raise argparse.ArgumentTypeError(f"an empty range of slots: {part}")
        if "," not in text:
            return range(first, last + 1)
        slots.update(dict.fromkeys(range(first, last + 1)))
    return list(slots)


def measure_list(text):
    """The measures' names of a comma list, in order, each once."""
    names = text.split(",")
    unknown = [name for name in names if name not in records.MEASURES]
    if unknown:
        raise argparse.ArgumentTypeError(f"unknown measure {unknown[0]!r} (choose from "
                                         f"{', '.join(records.MEASURES)}, or a comma list)")
    if len(set(names)) != len(names):
        raise argparse.ArgumentTypeError(f"a measure given twice: {text}")
    return tuple(names)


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


def build(text):
    """The Build of a --build value: NAME=PATH[:LIBDIR], or the NAME of a
    build make ginac-builds made."""
    try:
        return builds.parse(text) if "=" in text else made_builds.find(text)
    except builds.BuildError as error:
        raise argparse.ArgumentTypeError(str(error))


def whole(text):
    """The whole number of the decimal digits `text`, of at most 20 digits;
    argparse.ArgumentTypeError, saying how long, for a longer one."""
    try:
        return envelope.bounded_integer(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def positive(text):
    if not re.fullmatch(r"[0-9]+", text) or whole(text) < 1:
        raise argparse.ArgumentTypeError(f"not a whole number of at least 1: {text}")
    return int(text)


def shard(text):
    try:
        return records.parse_shard(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error))


def seconds(text):
    value = command_line.decimal(text) or 0.0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"not a number of seconds above 0: {text}")
    return value
