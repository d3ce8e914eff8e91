"""graphinv-time's report: each graph's runs summarised, and the report as
a table, CSV or JSON."""

import csv
import io
import json

import report_common


def summary(times):
    """Median (a run over the limit counts as longer than any, the lower of
    the two middle values for an even count), fastest and slowest finished."""
    finished = sorted(entry["seconds"] for entry in times if entry["seconds"] is not None)
    over = len(times) - len(finished)
    median = report_common.median_over_limit(finished, over)
    return {"median_seconds": None if median == report_common.INFINITY else median,
            "median_over_limit": median == report_common.INFINITY,
            "fastest_seconds": finished[0] if finished else None,
            "slowest_seconds": finished[-1] if finished else None,
            "over_limit": over}


def graph_row(graph, runs, outcome, timeout):
    """The report's row of `graph` ({"graph", "n"?, "edges"?}) from its runs
    made and its outcome (None, or ("refused" | "failed", message))."""
    row = dict(graph)
    if outcome is not None:
        row[outcome[0]] = outcome[1]
        return row
    times = [{"slot": run["slot"], "run": run["run"],
              "seconds": run.get("inversion") if run["status"] == "ok" else None}
             for run in runs]
    row.update(runs=len(times), timeout_seconds=timeout, **summary(times), times=times)
    return row


def number_text(value):
    if value is None:
        return "-"
    return f"{value:.0f}" if value >= 100 else f"{value:.3g}"


def median_text(row):
    return f"> {row['timeout_seconds']:g}" if row["median_over_limit"] else number_text(
        row["median_seconds"])


COLUMNS = ["graph", "n", "edges", "runs", "median_s", "fastest_s", "slowest_s", "over_limit"]


def row_cells(row):
    if row.get("refused") or row.get("failed"):
        return [row["graph"], str(row.get("n", "-")), str(row.get("edges", "-")), "-", "-", "-",
                "-", "-"]
    return [row["graph"], str(row["n"]), str(row["edges"]), str(row["runs"]), median_text(row),
            number_text(row["fastest_seconds"]), number_text(row["slowest_seconds"]),
            str(row["over_limit"])]


def plural(count, noun):
    return f"{count} {noun}" + ("" if count == 1 else "s")


def slots_text(slots):
    """The seed slots in words: "seed slot 3", "seed slots 0 to 4" for a
    run of consecutive slots, "seed slots 1, 4 and 7" otherwise."""
    slots = sorted(slots)
    if len(slots) == 1:
        return f"seed slot {slots[0]}"
    if slots == list(range(slots[0], slots[-1] + 1)):
        return f"seed slots {slots[0]} to {slots[-1]}"
    return "seed slots " + ", ".join(map(str, slots[:-1])) + f" and {slots[-1]}"


def incomplete_text(report):
    """The line that marks a report a signal cut short, or None."""
    return None if report.get("complete", True) else (
        "incomplete: stopped by a signal before every run was made")


def format_table(report):
    rows = [COLUMNS] + [row_cells(row) for row in report["graphs"]]
    widths = [max(len(row[i]) for row in rows) for i in range(len(COLUMNS))]
    lines = ["  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                       for i, (cell, width) in enumerate(zip(row, widths))).rstrip()
             for row in rows]
    for row in report["graphs"]:
        if row.get("refused"):
            lines.append(f"{row['graph']}: refused: {row['refused']}")
        if row.get("failed"):
            lines.append(f"{row['graph']}: failed: {row['failed']}")
    lines.append(f"GiNaC {report['ginac_version']}, {report['algorithm_description']}, "
                 f"{slots_text(range(report['seeds']))}, "
                 f"{plural(report['runs_per_seed'], 'run')} each, limit "
                 f"{report['timeout_seconds']:g} s")
    if incomplete_text(report):
        lines.append(incomplete_text(report))
    return "\n".join(lines) + "\n"


def format_csv(report):
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS + ["refused", "failed", "ginac_version", "algorithm", "complete"])
    for row in report["graphs"]:
        cells = row_cells(row)
        if not (row.get("refused") or row.get("failed")):
            cells[4] = "" if row["median_over_limit"] else repr(row["median_seconds"])
            cells[5:7] = ["" if row[key] is None else repr(row[key])
                          for key in ("fastest_seconds", "slowest_seconds")]
        writer.writerow([cell if cell != "-" else "" for cell in cells] +
                        [row.get("refused", ""), row.get("failed", ""), report["ginac_version"],
                         report["algorithm"], str(report.get("complete", True)).lower()])
    return out.getvalue()


def format_json(report):
    return json.dumps(report, indent=1) + "\n"


FORMATS = {"table": format_table, "csv": format_csv, "json": format_json}
