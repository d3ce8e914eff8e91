"""graphinv-time compare OLD.json NEW.json: each graph (and algorithm) of two
reports, NEW against OLD, by each measure both made (measures.noisy: paired
by slot where both cover the same slots with the same GiNaC and CLN build,
Holm-corrected, the verdicts beyond the margin by which batches move;
measures.instructions: exact); with --fail-above, a distinct exit status
when a graph got slower beyond a share."""

import dataclasses
import typing

from ..measures import several
from ..measures import work
from ..model import disturbance
from ..model import envelope
from ..model import records
from ..report import cells
from ..report import ending
from ..report import exporters
from ..report import phases
from ..report import progress
from ..stats import function_moves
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
    functions: int = 0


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
    parser.add_argument("--functions", type=command_line.at_least_one, default=0, metavar="N",
                        help="for reports of instructions counted with --functions: list under "
                             "each comparison the N functions whose own counts moved most and "
                             "the others in one line, slot by slot (default: none)")
    command_line.add_format(parser, exporters.COMPARISON_FORMATS, "the comparison")
    command_line.add_libraries(parser)
    parser.set_defaults(command=main, options=CompareOptions)


def compared(chosen, old, new, arguments):
    """compare's document (an envelope): NEW against OLD by each of the
    measures `chosen`, on each report's view of it, with the graphs only
    one side timed; by several, each row names its measure and a row of
    seconds says whether the work was the same."""
    parts = [compared_by(measure, several.view(old, measure), several.view(new, measure),
                         arguments, len(chosen) == 1) for measure in chosen]
    if len(parts) == 1:
        rows, unmatched, settings = parts[0]
    else:
        rows = work.with_work([row for measure, (found, _, _) in zip(chosen, parts)
                               for row in several.tagged(found, measure)],
                              lambda row: (row["graph"], row["algorithm"]))
        unmatched = list(dict.fromkeys(entry for _, found, _ in parts for entry in found))
        settings = {"measures": [measure.name for measure in chosen]}
        for _, _, found in parts:
            settings.update({key: value for key, value in found.items() if key != "measure"})
    return envelope.envelope(
        records.COMPARISON_KIND, {"old": arguments.old, "new": arguments.new, **settings},
        {"old": old.machine, "new": new.machine},
        {"comparisons": rows, "unmatched": unmatched})


def compared_by(measure, old, new, arguments, alone):
    """(rows, unmatched, settings) of NEW against OLD (reports of `measure`
    alone), with the functions that moved where asked and the measure
    counts them (or is `alone`, compare of one measure)."""
    rows, unmatched = measure.compare_reports(old, new)
    if arguments.functions and (alone or measure.counts_functions):
        both = {key: (old_runs, new_runs) for key, old_runs, new_runs in
                records.matched_runs(old, new)[0]}
        function_moves.attach(rows, lambda row: both[(row["graph"], row["algorithm"])],
                              arguments.functions)
    return rows, unmatched, measure.compare_settings(old, new, arguments.fail_above)


def main(arguments):
    """graphinv-time compare's command on its CompareOptions: the exit
    status."""
    twice = command_line.standard_input_twice([arguments.old, arguments.new])
    if twice:
        say(twice)
        return ending.EXIT_FAILED
    with phases.Phases("compare") as shown:
        found = comparison(arguments, shown)
    if isinstance(found, int):
        return found
    chosen, document = found
    slower = held = []
    if arguments.fail_above is not None:
        slower = [(measure, row) for measure, rows in exporters.measure_rows(chosen, document)
                  for row in measure.worse_beyond(rows, arguments.fail_above)]
        held = verdicts.held_back(document["results"]["comparisons"])
    return ending.end_comparison(
        exporters.COMPARISON_FORMATS[arguments.format](chosen, document),
        [measure.slower_text(row, arguments.fail_above) for measure, row in slower],
        [held_text(row, arguments.fail_above) for row in held])


def comparison(arguments, shown):
    """(the measures both made, the comparison's document) of the reports `arguments`
    name, each step named to `shown` (phases.Phases), or the exit status of
    reports that do not compare, said on standard error."""
    try:
        shown.step("reading the two reports")
        old, new = (records.Report.load(path) for path in (arguments.old, arguments.new))
    except envelope.EnvelopeError as error:
        say(str(error))
        return ending.EXIT_FAILED
    chosen = several.common(old, new)
    if not chosen:
        names = [",".join(report.settings.measures_made()) for report in (old, new)]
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
    for warning in dict.fromkeys(warning for measure in chosen for warning in
                                 measure.compare_warnings(several.view(old, measure),
                                                          several.view(new, measure))):
        say(warning)
    shown.step(f"comparing {cells.plural(len(new.graphs), 'graph')}")
    return chosen, compared(chosen, old, new, arguments)


def held_text(row, share):
    """Why --fail-above does not judge a row whose runs were disturbed."""
    return (f"{row['graph']}, {row['algorithm']}: not judged by --fail-above {share:g}, its "
            f"runs waited for their CPU ({disturbance.row_text(row['disturbed'])}); time it "
            f"again on a quiet CPU")
