"""A report and a comparison of two reports as each output format writes
them, whatever the measure: a table (every line shown as safe text), CSV
and JSON; the measure (measures.Measure) gives the columns, cells and
footer."""

import csv
import io

from .. import measures
from ..model import envelope
from . import answer_lines
from . import cells
from . import function_table
from . import over_limit
from . import safe_text
from .columns import label

INCOMPLETE = "; INCOMPLETE: the run was interrupted"


def headings(names, report):
    """A table's or CSV's headings: with builds, build in algorithm's place
    (every build runs the default algorithm)."""
    return [("build" if name == "algorithm" and report.settings.builds else name)
            for name in names]


def build_lines(report):
    """A line for each build: where its graphinv is, and its GiNaC and CLN."""
    return [f"build {build['name']}: {build['graphinv']}, GiNaC {build['ginac_version']}, "
            f"CLN {build['cln_version']}"
            + (f" from {build['library_path']}" if build["library_path"] else "")
            for build in report.settings.builds or []]


def outcome_lines(report):
    """A line for each graph refused or failed, with its message."""
    return [f"{graph.graph}: {graph.outcome[0]}: {graph.outcome[1]}"
            for graph in report.graphs if graph.outcome is not None]


def format_table(report):
    """The report as a table: its summaries, paths and notes, the graphs
    not timed, the comparisons and rankings, the builds and the footer."""
    measure, graphs = measures.of(report.settings), report.graphs
    lines = table([headings(measure.table_columns(), report)] + [
        measure.summary_cells(graphs[summary["graph"]], summary, report)
        for summary in report.summaries])
    lines += words(measure.path_lines(report) + outcome_lines(report) +
                   over_limit.skipped_lines(report))
    if report.comparisons:
        lines += [""] + table([headings(measure.comparison_columns(), report)] + [
            measure.comparison_cells(graphs[c["graph"]].graph, c) for c in report.comparisons])
        lines += words(answer_lines.ranking_lines(report))
        lines += function_table.function_lines(
            report.comparisons,
            lambda row: f"{graphs[row['graph']].graph}, {label(row)} against {row['against']}")
    lines += words(build_lines(report) +
                   [measure.footer(report) + ("" if report.complete else INCOMPLETE)])
    # The answers last, where a terminal leaves them in sight.
    lines += unwrapped(answer_lines.report_answers(report))
    return "\n".join(lines) + "\n"


def table(rows):
    """A table's lines: its rows (headings first) aligned, without the
    columns empty in every row."""
    return cells.aligned(cells.without_empty_columns(rows))


def words(lines):
    """Lines of words shown as safe text and wrapped to a terminal's width."""
    return cells.wrapped([safe_text.shown(line) for line in lines])


def unwrapped(lines):
    """Lines shown as safe text, each kept whole: an answer is one line."""
    return [safe_text.shown(line) for line in lines]


def format_csv(report):
    """The report as CSV: a row for each summary with its comparison, one
    for each graph not timed, every row with the versions."""
    measure, machine = measures.of(report.settings), report.machine
    columns = measure.csv_columns()
    out = io.StringIO()
    writer = csv.DictWriter(out, columns[:1] + ["build"] * bool(report.settings.builds) +
                            columns[1:], lineterminator="\n", restval="")
    writer.writeheader()
    versions = {"ginac_version": machine.get("ginac_version"),
                "cln_version": machine.get("cln_version"),
                "complete": cells.csv_bool(report.complete)}
    comparisons = {(c["graph"], label(c)): c for c in report.comparisons}
    for index, graph in enumerate(report.graphs):
        rows = [dict(measure.csv_summary(s, comparisons.get((index, label(s)))),
                     algorithm=s["algorithm"], runs=s["runs"],
                     **({"build": s["build"]} if "build" in s else {}))
                for s in report.summaries if s["graph"] == index]
        entry = graph.to_json()
        for row in rows or [{key: entry[key] for key in ("refused", "failed") if key in entry}]:
            writer.writerow(dict(row, graph=graph.graph, n=entry.get("n", ""),
                                 edges=entry.get("edges", ""), **versions))
    return out.getvalue()


def format_json(report):
    """The report as its JSON envelope."""
    return envelope.dumps(report.to_json())


FORMATS = {"table": format_table, "csv": format_csv, "json": format_json}


def render(report, form):
    """The text of `report` (a records.Report) in `form`: "table", "csv" or
    "json"."""
    return FORMATS[form](report)


def comparison_table(measure, document):
    """compare's document (an envelope) as a table in `measure`'s columns."""
    rows, unmatched = document["results"]["comparisons"], document["results"]["unmatched"]
    lines = table([measure.compare_table_columns()] +
                  [measure.compare_cells(row) for row in rows]) if rows else []
    sides = document["settings"]
    lines += function_table.function_lines(
        rows, lambda row: f"{row['graph']}, {row['algorithm']}: {sides['new']} against "
                          f"{sides['old']}")
    lines += words([f"{entry}: in one report only" for entry in unmatched] +
                   [measure.compare_footer(document)])
    lines += unwrapped(answer_lines.comparison_answers(document))
    return "\n".join(lines) + "\n"


def comparison_csv(measure, document):
    """compare's document as CSV in `measure`'s columns."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(measure.compare_csv_columns())
    for row in document["results"]["comparisons"]:
        writer.writerow(measure.compare_csv_row(row))
    return out.getvalue()


COMPARISON_FORMATS = {"table": comparison_table, "csv": comparison_csv,
                      "json": lambda measure, document: envelope.dumps(document)}
