"""graphinv-time compare of two reports under --measure instructions: each
graph (and algorithm), NEW against OLD, by instruction_stats.compare_runs.
A count is exact, so there is no p-value: "same instructions" where every
common slot counted alike, otherwise the ratio and its direction."""

import csv
import io

from ..report import instruction_report
from ..stats import instruction_stats
from ..model import records
from ..model import envelope
from ..report import ending
from ..report import seconds_report

def compare_documents(old, new):
    """(comparisons, unmatched) of two instruction reports, matched as
    records.matched_runs matches them."""
    both, unmatched = records.matched_runs(old, new)
    rows = [dict({"graph": key[0], "algorithm": key[1]},
                 **instruction_stats.compare_runs(old_runs, new_runs))
            for key, old_runs, new_runs in both]
    return rows, unmatched


COLUMNS = ["graph", "algorithm", "old_Ir", "new_Ir", "ratio", "slot_ratios", "verdict", "path",
           "slots"]


def cells(row):
    return [row["graph"], row["algorithm"],
            instruction_report.count_text(row["old_median_instructions"],
                                          row["old_median_instructions"] is None),
            instruction_report.count_text(row["new_median_instructions"],
                                          row["new_median_instructions"] is None),
            instruction_report.ratio_text(row), instruction_report.ratios_text(row),
            row["verdict"], seconds_report.path_text(row["same_path"]),
            "paired" if row["paired"] else "unpaired"]


def format_table(document):
    rows, unmatched = document["results"]["comparisons"], document["results"]["unmatched"]
    lines = seconds_report.aligned(
        [COLUMNS] + [cells(row) for row in rows]) if rows else []
    lines += [f"{entry}: in one report only" for entry in unmatched]
    lines.append("instructions inside the inversion under callgrind, exact: no p-value; ratio "
                 "NEW/OLD of the medians over the slots both timed (paired; over each side's "
                 "slots where none is common: unpaired), slot_ratios the lowest..highest "
                 "ratio of one slot; same instructions where every common slot counted alike")
    return "\n".join(lines) + "\n"


def format_csv(document):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(["graph", "algorithm", "old_median_instructions", "new_median_instructions",
                     "ratio", "ratio_low", "ratio_high", "verdict", "same_path", "paired"])
    number = seconds_report.csv_number
    for row in document["results"]["comparisons"]:
        interval = row["ratio_interval"] or [None, None]
        writer.writerow([row["graph"], row["algorithm"]] + [
            number(value) for value in (row["old_median_instructions"],
                                        row["new_median_instructions"], row["ratio"],
                                        *interval)] +
                        [row["verdict"], seconds_report.path_text(row["same_path"]), row["paired"]])
    return out.getvalue()


FORMATS = {"table": format_table, "csv": format_csv, "json": envelope.dumps}


def main(arguments, old, new):
    """compare's command on two loaded instruction reports (records.Report):
    writes the comparison, says which graphs got slower beyond
    --fail-above; returns the exit status."""
    rows, unmatched = compare_documents(old, new)
    document = envelope.envelope(
        records.COMPARISON_KIND,
        {"old": arguments.old, "new": arguments.new, "measure": "instructions",
         "fail_above_percent": arguments.fail_above},
        {"old": old.machine, "new": new.machine},
        {"comparisons": rows, "unmatched": unmatched})
    slower = ([] if arguments.fail_above is None else
              instruction_stats.slower_beyond(rows, arguments.fail_above))
    return ending.end_comparison(FORMATS[arguments.format](document), [
        f"{row['graph']}, {row['algorithm']}: {instruction_report.ratio_text(row)} times the "
        f"instructions, more than {arguments.fail_above:g} % over" for row in slower])
