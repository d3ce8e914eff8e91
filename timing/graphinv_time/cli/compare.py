"""graphinv-time compare OLD.json NEW.json: each graph (and algorithm) of two
reports, NEW against OLD, by the reports' measure (measures.seconds: paired
by slot where both cover the same slots with the same GiNaC and CLN build,
Holm-corrected, the verdicts beyond the margin by which batches move;
measures.instructions: exact); with --fail-above, a distinct exit status
when a graph got slower beyond a share."""

import dataclasses
import typing

from .. import measures
from ..model import disturbance
from ..model import envelope
from ..model import records
from ..report import ending
from ..report import exporters
from ..report import progress
from ..stats import verdicts
from . import command_line
from . import graphs_at_hand


@dataclasses.dataclass(frozen=True)
class CompareOptions:
    """compare's options: the two reports, the share beyond which a slower
    graph fails (or None), the output's format, and the directory of the
    reference inversion that describes the graphs at hand."""
    old: str
    new: str
    fail_above: typing.Optional[float]
    format: str
    libraries: str


UsageError = command_line.usage_error("compare: {message}\nTry 'graphinv-time compare --help'.")
say = progress.prefixed("compare")


def add_parser(commands):
    """Adds compare to graphinv-time's subcommands (argparse subparsers)."""
    parser = command_line.subcommand(commands, "compare", UsageError, (
        "Compares two graphinv-time JSON reports graph by graph: the ratio of medians NEW/OLD "
        "with its 95 % interval, a p-value and a verdict; for reports of instructions, the "
        "exact ratio, or same instructions."))
    parser.add_argument("old", metavar="OLD.json",
                        help="the earlier report (graphinv-time --format json)")
    parser.add_argument("new", metavar="NEW.json", help="the later report, compared with OLD")
    parser.add_argument("--fail-above", type=command_line.percent, metavar="PERCENT",
                        help=f"exit with status {ending.EXIT_SLOWER} when a graph got significantly "
                             "slower by more than PERCENT %%: its verdict is slower (across "
                             "batches that needs the ratio's interval beyond the batch margin, "
                             "so a change within the margin never fires) and its ratio is "
                             "above 1 + PERCENT/100; a graph whose runs were disturbed is not "
                             "judged, and a line says so (default: none, the status does not "
                             "depend on how much slower)")
    command_line.add_format(parser, exporters.COMPARISON_FORMATS, "the comparison")
    command_line.add_libraries(parser)
    parser.set_defaults(command=main, options=CompareOptions)


def compared(measure, old, new, arguments):
    """compare's document (an envelope): NEW against OLD by `measure`, with
    the graphs only one side timed."""
    rows, unmatched = measure.compare_reports(old, new)
    return envelope.envelope(
        records.COMPARISON_KIND,
        {"old": arguments.old, "new": arguments.new,
         **measure.compare_settings(old, new, arguments.fail_above)},
        {"old": old.machine, "new": new.machine},
        {"comparisons": rows, "unmatched": unmatched})


def main(arguments):
    """graphinv-time compare's command on its CompareOptions: the exit
    status."""
    try:
        old, new = (records.Report.load(path) for path in (arguments.old, arguments.new))
    except envelope.EnvelopeError as error:
        say(str(error))
        return ending.EXIT_FAILED
    names = [report.settings.measure for report in (old, new)]
    if names[0] != names[1]:
        say(f"{arguments.old} measures {names[0]} and "
                         f"{arguments.new} {names[1]}; only reports of one measure compare")
        return ending.EXIT_FAILED
    clash = records.size_clash(old, new)
    if clash:
        name, (n, edges), (other_n, other_edges) = clash
        progress.message(f"compare: {arguments.old} and {arguments.new} give {name}, one "
                         f"digest, different sizes: {n} nodes and {edges} edges against "
                         f"{other_n} nodes and {other_edges} edges")
        return ending.EXIT_FAILED
    at_hand = graphs_at_hand.SizeAtHand(arguments.libraries)
    mismatch = (at_hand.mismatch(old, arguments.old) or at_hand.mismatch(new, arguments.new))
    if mismatch:
        say(mismatch)
        return ending.EXIT_FAILED
    measure = measures.of(old.settings)
    for warning in measure.compare_warnings(old, new):
        say(warning)
    document = compared(measure, old, new, arguments)
    rows = document["results"]["comparisons"]
    slower = ([] if arguments.fail_above is None else
              verdicts.slower_beyond(rows, arguments.fail_above))
    held = [] if arguments.fail_above is None else verdicts.held_back(rows)
    return ending.end_comparison(
        exporters.COMPARISON_FORMATS[arguments.format](measure, document),
        [measure.slower_text(row, arguments.fail_above) for row in slower],
        [held_text(row, arguments.fail_above) for row in held])


def held_text(row, share):
    """Why --fail-above does not judge a row whose runs were disturbed."""
    return (f"{row['graph']}, {row['algorithm']}: not judged by --fail-above {share:g}, its "
            f"runs waited for their CPU ({disturbance.row_text(row['disturbed'])}); time it "
            f"again on a quiet CPU")
