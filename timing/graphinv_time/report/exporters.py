"""A report and a comparison of two reports as each output format writes
them, whatever the measure: a table (every line shown as safe text), CSV
and JSON; the measure (measures.Measure) gives the columns, cells and
footer."""

import csv
import io

from .. import measures
from ..measures import several
from ..measures import work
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
    """The report as a table: per measure its summaries, paths and notes,
    its comparisons and rankings; the graphs not timed, the builds, a
    footer a measure, and the answers."""
    views = several.views(report)
    lines = []
    for index, (measure, view) in enumerate(views):
        heading = [f"{measure.name}: {measure.what(view)}"] if len(views) > 1 else []
        lines += [""] * bool(index) + words(heading) + measure_lines(measure, view)
        lines += words(outcome_lines(report) + over_limit.skipped_lines(report)) * (index == 0)
    worked = any("work" in row for row in report.comparisons)
    lines += words(build_lines(report) + [measure.footer(view) for measure, view in views[:-1]]
                   + [views[-1][0].footer(views[-1][1]) + ("" if report.complete else INCOMPLETE)]
                   + [work.FOOTER] * worked)
    # The answers last, where a terminal leaves them in sight.
    lines += unwrapped(answer_lines.report_answers(report))
    return "\n".join(lines) + "\n"


def measure_lines(measure, report):
    """The lines of a report of one measure: its summaries and paths, its
    comparisons (with the work where the rows say it), rankings and the
    functions that moved."""
    graphs = report.graphs
    lines = table([headings(measure.table_columns(), report)] + [
        measure.summary_cells(graphs[summary["graph"]], summary, report)
        for summary in report.summaries])
    lines += words(measure.path_lines(report))
    if report.comparisons:
        worked = any("work" in row for row in report.comparisons)
        lines += [""] + table([headings(measure.comparison_columns(), report) + ["work"] * worked]
                              + [measure.comparison_cells(graphs[c["graph"]].graph, c) +
                                 [work.work_text(c)] * worked for c in report.comparisons])
        lines += words(answer_lines.ranking_lines(report))
        lines += function_table.function_lines(
            report.comparisons,
            lambda row: f"{graphs[row['graph']].graph}, {label(row)} against {row['against']}")
    return lines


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
    for each graph not timed, every row with the versions; in a report of
    several measures each row names its measure first, and the columns are
    every measure's."""
    views, machine = several.views(report), report.machine
    columns = list(dict.fromkeys(name for measure, _ in views for name in measure.csv_columns()))
    if len(views) > 1:
        columns = ["measure"] + columns + ["work", "work_ratio"] * any(
            "work" in row for row in report.comparisons)
    out = io.StringIO()
    first = columns.index("graph") + 1
    writer = csv.DictWriter(out, columns[:first] + ["build"] * bool(report.settings.builds) +
                            columns[first:], lineterminator="\n", restval="")
    writer.writeheader()
    versions = {"ginac_version": machine.get("ginac_version"),
                "cln_version": machine.get("cln_version"),
                "complete": cells.csv_bool(report.complete)}
    for index, graph in enumerate(report.graphs):
        rows = [row for measure, view in views
                for row in csv_rows(measure, view, index, len(views) > 1)]
        entry = graph.to_json()
        for row in rows or [{key: entry[key] for key in ("refused", "failed") if key in entry}]:
            writer.writerow(dict(row, graph=graph.graph, n=entry.get("n", ""),
                                 edges=entry.get("edges", ""), **versions))
    return out.getvalue()


def csv_rows(measure, report, index, tagged):
    """The CSV cells of graph `index`'s summaries in a report of `measure`
    alone, each with its comparison's, and its measure and work in a report
    of several."""
    comparisons = {(c["graph"], label(c)): c for c in report.comparisons}
    rows = []
    for summary in report.summaries:
        if summary["graph"] != index:
            continue
        comparison = comparisons.get((index, label(summary)))
        row = dict(measure.csv_summary(summary, comparison), algorithm=summary["algorithm"],
                   runs=summary["runs"], **({"build": summary["build"]} if "build" in summary
                                             else {}))
        if tagged:
            row["measure"] = measure.name
        if comparison and "work" in comparison:
            row.update(work=comparison["work"], work_ratio=cells.csv_number(
                comparison["work_ratio"]))
        rows.append(row)
    return rows


def format_json(report):
    """The report as its JSON envelope."""
    return envelope.dumps(report.to_json())


FORMATS = {"table": format_table, "csv": format_csv, "json": format_json}


def render(report, form):
    """The text of `report` (a records.Report) in `form`: "table", "csv" or
    "json"."""
    return FORMATS[form](report)


def measure_rows(chosen, document):
    """[(Measure, its rows)] of compare's document by the measures
    `chosen`: by one, every row; by several, the rows naming each."""
    rows = document["results"]["comparisons"]
    if len(chosen) == 1:
        return [(chosen[0], rows)]
    return [(measure, several.of_measure(rows, measure)) for measure in chosen]


def comparison_table(chosen, document):
    """compare's document (an envelope) as a table, a section in each
    measure's columns (`chosen`, the measures compared)."""
    lines, sides = [], document["settings"]
    for index, (measure, rows) in enumerate(measure_rows(chosen, document)):
        worked = any("work" in row for row in rows)
        lines += [""] * bool(index) + [f"{measure.name}:"] * (len(chosen) > 1)
        lines += table([measure.compare_table_columns() + ["work"] * worked] +
                       [measure.compare_cells(row) + [work.work_text(row)] * worked
                        for row in rows]) if rows else []
        lines += function_table.function_lines(
            rows, lambda row: f"{row['graph']}, {row['algorithm']}: {sides['new']} against "
                              f"{sides['old']}")
    worked = any("work" in row for row in document["results"]["comparisons"])
    lines += words([f"{entry}: in one report only" for entry in document["results"]["unmatched"]]
                   + [measure.compare_footer(dict(document, results=dict(
                       document["results"], comparisons=rows)))
                      for measure, rows in measure_rows(chosen, document)]
                   + [work.FOOTER] * worked)
    lines += unwrapped(answer_lines.comparison_answers(document))
    return "\n".join(lines) + "\n"


def comparison_csv(chosen, document):
    """compare's document as CSV in each measure's columns, by several
    each row naming its measure first, the columns every measure's."""
    parts = measure_rows(chosen, document)
    columns = list(dict.fromkeys(name for measure, _ in parts
                                 for name in measure.compare_csv_columns()))
    worked = any("work" in row for row in document["results"]["comparisons"])
    tagged = len(parts) > 1
    out = io.StringIO()
    writer = csv.DictWriter(out, ["measure"] * tagged + columns + ["work", "work_ratio"] * worked,
                            lineterminator="\n", restval="")
    writer.writeheader()
    for measure, rows in parts:
        for row in rows:
            cells_of = dict(zip(measure.compare_csv_columns(), measure.compare_csv_row(row)))
            if tagged:
                cells_of["measure"] = measure.name
            if "work" in row:
                cells_of.update(work=row["work"], work_ratio=cells.csv_number(row["work_ratio"]))
            writer.writerow(cells_of)
    return out.getvalue()


COMPARISON_FORMATS = {"table": comparison_table, "csv": comparison_csv,
                      "json": lambda chosen, document: envelope.dumps(document)}
