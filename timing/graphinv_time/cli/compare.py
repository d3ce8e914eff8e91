"""graphinv-time compare OLD.json NEW.json: each graph (and algorithm) of two
reports, NEW against OLD, by seconds_stats.compare_runs: paired by slot where
both cover the same slots with the same GiNaC and CLN build, unpaired
otherwise; Holm-corrected over every comparison, the verdicts by
verdicts.decide with the margin by which batches move where the reports are
of different batches; with --fail-above, a distinct exit status when a graph
got slower beyond a share. Reports of instructions go to
instruction_compare."""

import csv
import io

from ..model import batches
from . import command_line
from . import instruction_compare
from ..stats import seconds_stats
from ..report import progress
from ..model import records
from ..model import envelope
from ..report import safe_text
from ..report import ending
from ..report import seconds_report
from ..stats import verdicts
from ..model import versions



class UsageError(command_line.UsageError):
    said = "{message}\nTry 'graphinv-time compare --help'."


def add_parser(commands):
    """Adds compare to graphinv-time's subcommands (argparse subparsers)."""
    parser = commands.add_parser("compare", raises=UsageError, prog="graphinv-time compare",
                                 description=(
        "Compares two graphinv-time JSON reports graph by graph: the ratio of medians NEW/OLD "
        "with its 95 % interval, a p-value and a verdict; for reports of instructions, the "
        "exact ratio, or same instructions."))
    parser.add_argument("old", metavar="OLD.json")
    parser.add_argument("new", metavar="NEW.json")
    parser.add_argument("--fail-above", type=command_line.percent, metavar="PERCENT",
                        help=f"exit with status {ending.EXIT_SLOWER} when a graph got significantly "
                             "slower by more than PERCENT %%")
    parser.add_argument("--format", choices=["table", "csv", "json"], default="table")
    parser.set_defaults(command=main)


def is_paired(old, new, old_runs, new_runs):
    """Pairs by slot: the same slots on both sides, the same GiNaC build."""
    slots = [{run.slot for run in runs} for runs in (old_runs, new_runs)]
    return slots[0] == slots[1] and versions.same_build(old.machine, new.machine)


def compare_documents(old, new):
    """(comparisons, unmatched): NEW against OLD for every graph and
    algorithm both timed, with Holm's adjustment and verdicts (beyond the
    batch margin where the reports are of different batches), and the
    "label, algorithm" of those only one side timed."""
    both, unmatched = records.matched_runs(old, new)
    rows = [dict({"graph": key[0], "algorithm": key[1]},
                 **seconds_stats.compare_runs(old_runs, new_runs,
                                           is_paired(old, new, old_runs, new_runs)))
            for key, old_runs, new_runs in both]
    return verdicts.decide(rows, batches.comparison_margin(old, new)), unmatched


def slower_beyond(rows, share):
    """The rows significantly slower with a ratio above 1 + share / 100 (or
    over the limit where OLD was not)."""
    return [row for row in rows if row["verdict"] == "slower" and
            (row["ratio"] is None or row["ratio"] > 1 + share / 100)]


COLUMNS = ["graph", "algorithm", "old_s", "new_s", "ratio", "95%_interval", "p", "p_holm",
           "verdict", "path", "test"]


def cells(row):
    return ([row["graph"], row["algorithm"], seconds_report.seconds_text(row["old_median_seconds"]),
             seconds_report.seconds_text(row["new_median_seconds"])] +
            seconds_report.comparison_figures(row) + ["paired" if row["paired"] else "unpaired"])


def batch_text(same_batch, margin_percent, rows):
    """The footer's words on batches: one batch, or the margin a verdict
    across batches must go beyond, and what the other verdicts mean."""
    if same_batch:
        text = "OLD and NEW are of one batch"
    else:
        text = (f"OLD and NEW are of different batches: a verdict needs the ratio's interval "
                f"beyond {margin_percent:g} %, the share by which whole batches move on this "
                f"machine; ~ (within {margin_percent:g} %) where only that holds it back")
    if any(row["verdict"] == verdicts.UNTESTABLE for row in rows):
        text += (f"; {verdicts.UNTESTABLE} where these runs or this many comparisons cannot "
                 f"bring p_holm under {seconds_stats.ALPHA:g}")
    return text


def format_table(document):
    rows, unmatched = document["results"]["comparisons"], document["results"]["unmatched"]
    lines = seconds_report.aligned([COLUMNS] + [cells(row) for row in rows]) if rows else []
    lines += [f"{entry}: in one report only" for entry in unmatched]
    settings = document["settings"]
    lines.append(f"ratio NEW/OLD of the medians over slots, its interval by bootstrap; paired: "
                 f"{seconds_stats.PAIRED_TEST}; unpaired: {seconds_stats.UNPAIRED_TEST}; p_holm "
                 f"over {len(rows)} comparison{'s' if len(rows) != 1 else ''}; a verdict where "
                 f"p_holm < {seconds_stats.ALPHA:g} and the interval lies on its side of 1, "
                 f"~ otherwise; "
                 f"{batch_text(settings['same_batch'], settings['batch_margin_percent'], rows)}")
    return "\n".join(safe_text.shown(line) for line in lines) + "\n"


def format_csv(document):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["graph", "algorithm", "old_median_s", "new_median_s", "ratio", "ratio_low",
                     "ratio_high", "p", "p_holm", "verdict", "same_path", "paired", "test",
                     "within_batch_margin"])
    for row in document["results"]["comparisons"]:
        interval = row["ratio_interval"] or [None, None]
        writer.writerow([row["graph"], row["algorithm"]] + [
            seconds_report.csv_number(value) for value in
            (row["old_median_seconds"], row["new_median_seconds"], row["ratio"], *interval,
             row["p"], row["p_adjusted"])] + [row["verdict"],
                                              seconds_report.path_text(row["same_path"]),
                                              seconds_report.csv_bool(row["paired"]),
                                              row["test"],
                                              seconds_report.csv_bool(row["within_batch_margin"])])
    return out.getvalue()


FORMATS = {"table": format_table, "csv": format_csv, "json": envelope.dumps}


def main(arguments):
    """graphinv-time compare's command on its parsed arguments: the exit
    status."""
    try:
        old, new = (records.Report.load(path) for path in (arguments.old, arguments.new))
    except envelope.EnvelopeError as error:
        progress.message(str(error))
        return ending.EXIT_FAILED
    measures = [report.settings.measure for report in (old, new)]
    if measures[0] != measures[1]:
        progress.message(f"compare: {arguments.old} measures {measures[0]} and "
                         f"{arguments.new} {measures[1]}; only reports of one measure compare")
        return ending.EXIT_FAILED
    if measures[0] == "instructions":
        return instruction_compare.main(arguments, old, new)
    for difference in batches.differences(old, new):
        progress.message(f"compare: the reports differ in {difference}; their seconds may "
                         "differ for that alone")
    rows, unmatched = compare_documents(old, new)
    document = envelope.envelope(
        records.COMPARISON_KIND, {"old": arguments.old, "new": arguments.new,
               "fail_above_percent": arguments.fail_above,
               "same_batch": batches.same_batch(old, new),
               "batch_margin_percent": batches.comparison_margin(old, new)},
        {"old": old.machine, "new": new.machine},
        {"comparisons": rows, "unmatched": unmatched})
    slower = ([] if arguments.fail_above is None else
              slower_beyond(rows, arguments.fail_above))
    return ending.end_comparison(FORMATS[arguments.format](document), [
        f"{row['graph']}, {row['algorithm']}: slower by more than {arguments.fail_above:g} % "
        f"(ratio {seconds_report.ratio_text(row['ratio'])})" for row in slower])
