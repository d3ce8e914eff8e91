"""peers.md from the peer comparison's JSON (bench_peers.py): the verdict,
the machine and versions, what each column times, the table of medians and
ranges, the cross-check, and the runs that failed. Every function takes the
report as bench_common.report_view gives it from peers.json's envelope: the
results' rows beside the settings, the note and the machine's lines."""

import bench_common  # noqa: F401 (puts timing/ on the path)
import report_common
from report_common import INFINITY


def finished(run):
    """Whether the run's inversion was timed, its answer checked or not."""
    return run["status"] in ("ok", "unchecked")


def median_seconds(cell):
    """The cell's median over its runs, a run over the limit counting as
    longer than any time (the lower median of an even count), or None when
    the cell has no run or only failed ones."""
    times = [run["seconds"] for run in cell["runs"] if finished(run)]
    return report_common.median_over_limit(
        times, sum(run["status"] == "limit" for run in cell["runs"]))


def ratio_text(value, reference):
    ratio = value / reference
    return f"{ratio:.0f}×" if ratio >= 10 else f"{ratio:.2g}×"


def cell_text(cell, reference_median):
    if cell.get("skipped"):
        return "not tried"
    runs = cell["runs"]
    median = median_seconds(cell)
    if median is None:
        return "failed"
    over = sum(run["status"] == "limit" for run in runs)
    if median == INFINITY:
        return "> limit" if over == len(runs) else f"> limit ({over} of {len(runs)} runs)"
    times = [run["seconds"] for run in cell["runs"] if finished(run)]
    text = "0 (< clock step)" if median == 0 else report_common.seconds_text(median)
    if len(times) > 1:
        text += (f" [{report_common.seconds_text(min(times))}–"
                 f"{report_common.seconds_text(max(times))}]")
    if reference_median not in (None, INFINITY, 0) and median > 0:
        text += f" ({ratio_text(median, reference_median)})"
    notes = []
    if over:
        notes.append(f"{over} of {len(runs)} runs > limit")
    if any(run["status"] == "unchecked" for run in runs):
        notes.append("answer not checked")
    if any(run["status"] == "failed" for run in runs):
        notes.append("a run failed")
    return text + (f", {', '.join(notes)}" if notes else "")


def cross_check(results, reference):
    """Whether every checked answer of the row, in every column and run,
    gives the same value at the point; the reference column's value (or the
    most common one) decides who differs."""
    values = {}
    for column, cell in results.items():
        for run in cell["runs"]:
            if run["status"] == "ok":
                values.setdefault(column, set()).add(run["check"])
    if not values:
        return "no answer checked"
    everything = [value for column_values in values.values() for value in column_values]
    expected = (min(values[reference]) if len(values.get(reference, ())) == 1
                else max(set(everything), key=everything.count))
    differ = [column for column, column_values in values.items() if column_values != {expected}]
    if differ:
        return "DIFFERS: " + ", ".join(differ)
    return f"{len(values)} agree"


def _fastest(row, names):
    """(column, median) of the fastest finished cell among `names`."""
    medians = [(median_seconds(row["results"][name]), name) for name in names
               if not row["results"][name].get("skipped")]
    medians = [(median, name) for median, name in medians if median not in (None, INFINITY)]
    if not medians:
        return None, None
    median, name = min(medians)
    return name, median


def _verdict_ratio(median, reference_median, limit):
    """A median over graphinv's; over the limit when graphinv's median is."""
    if reference_median in (None, INFINITY):
        return f"< {ratio_text(median, limit)}"
    if reference_median == 0 or median == 0:
        return "— (< clock step)"
    return ratio_text(median, reference_median)


def verdict_lines(report):
    """Per family, at its largest graph on which some column finished: the
    fastest other system and the fastest GiNaC algorithm, each with its
    median time over graphinv's."""
    settings = report["settings"]
    reference = settings["reference"]
    peers = [column["name"] for column in settings["columns"] if column["group"] == "peer"]
    ginac = [column["name"] for column in settings["columns"] if column["group"] == "GiNaC"]
    limit = settings["limit_seconds"]
    lines = ["| Family | n | graphinv median s | Fastest system | its s | / graphinv | "
             "Fastest GiNaC algorithm | its s | / graphinv |", "|---|---|---|---|---|---|---|---|---|"]
    families = list(dict.fromkeys(row["family"] for row in report["rows"]))
    for family in families:
        rows = [row for row in report["rows"] if row["family"] == family
                and (_fastest(row, peers)[0] or _fastest(row, ginac)[0])]
        if not rows:
            continue
        row = max(rows, key=lambda row: row["nodes"])
        reference_median = median_seconds(row["results"][reference])
        cells = [family, str(row["nodes"]), cell_text(row["results"][reference], None)]
        over = " (graphinv > limit)" if reference_median in (None, INFINITY) else ""
        for names in (peers, ginac):
            name, median = _fastest(row, names)
            if name is None:
                cells += ["none finished", "—", "—"]
            else:
                cells += [name, report_common.seconds_text(median),
                          _verdict_ratio(median, reference_median, limit) + over]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def write_markdown(path, report):
    settings = report["settings"]
    names = [column["name"] for column in settings["columns"]]
    limit = settings["limit_seconds"]
    lines = ["# graphinv and its peers, side by side", "",
             "Written by `make bench-peers` (bench/bench_peers.py) from peers.json; "
             "`bench/bench_peers.py --report-only --results bench/results --plot "
             "docs/peers.png` redraws this page and the plot from it.", "",
             "## Verdict", "",
             "Per family, at the largest graph on which some column finished: the fastest "
             "other system and the fastest of GiNaC's algorithms (graphinv's own call "
             "included), by median, each over graphinv's median.", ""]
    lines += verdict_lines(report)
    lines += ["", "## How it was measured", "",
              f"- One rule for every column: up to {settings['runs']} runs per cell, a GiNaC "
              "column's run r in GiNaC seed slot r (`timing/with_seeds r -- …`, the same slots "
              "for every GiNaC column; the other systems do not use GiNaC and run as they are), "
              "a further run only while every run so far finished and their times "
              f"add up to less than the limit; the limit, {limit:g} s, bounds the inversion "
              f"alone (after {settings['startup_seconds']} s allowed for start-up); the check "
              "gets a limit of its own after the inversion's time is written, and a check that "
              "does not finish leaves the time standing, marked \"answer not checked\".",
              "- Every time is wall-clock seconds of the inversion alone, measured inside the "
              "system (below, per column, with which clock).",
              "- A cell shows the median over its runs (a run over the limit counting as longer "
              "than any time, the lower of the two middle values for an even count), the range "
              "[fastest–slowest] of the finished runs when there are several, and in round "
              "brackets the median over graphinv's. \"> limit\": the median run was stopped at "
              "the limit; \"not tried\": a larger graph of a family on which that column already "
              "had a run over the limit; \"0 (< clock step)\": faster than the system's clock "
              "resolves.",
              "- Every system declares the edge symbols in the order graphinv creates them "
              "(edge order) where it lets one declare an order.",
              "- Cross-check: the sum over all entries of the inverse of a random integer "
              "coefficient times the entry evaluated at a random rational point, the same "
              "point and coefficients for every column; every checked run of every column "
              "must give the same exact rational. It depends on every entry.",
              "", "## Machine and versions", ""]
    lines += report["machine"]
    if report["note"]:
        lines.append(f"- Note: {report['note']}")
    lines += ["- Debian's SymPy is 1.11. SymPy 1.14's `Matrix.inv()` was measured elsewhere "
              "(not by this suite) 10× faster or more on these graphs, for example cycle 40 in "
              "1.6 s and bidirectional chain 10 in 1.2 s: that is what a user upgrading SymPy "
              "would get in the SymPy inv column.",
              "", "## What each column times", ""]
    lines += [f"- {column['name']}: {column['what']}" for column in settings["columns"]]
    lines += ["", "## Seconds", "",
              "| Family | n | " + " | ".join(names) + " | Cross-check |",
              "|---|---|" + "---|" * len(names) + "---|"]
    for row in report["rows"]:
        results = row["results"]
        reference_median = median_seconds(results[settings["reference"]])
        cells = [cell_text(results[settings["reference"]], None)]
        cells += [cell_text(results[name], reference_median) for name in names
                  if name != settings["reference"]]
        lines.append(f"| {row['family']} | {row['nodes']} | " + " | ".join(cells) +
                     f" | {cross_check(results, settings['reference'])} |")
    problems = [(row, column, number, run) for row in report["rows"]
                for column, cell in row["results"].items()
                for number, run in enumerate(cell["runs"], 1)
                if run["status"] in ("failed", "unchecked")]
    if problems:
        lines += ["", "## Runs that failed or were not checked", ""]
        lines += [f"- {row['family']} n={row['nodes']}, {column}, run {number}"
                  f"{', seed slot ' + str(run['slot']) if 'slot' in run else ''}: "
                  f"{run['status']}, {run.get('detail', '')}"
                  for row, column, number, run in problems]
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")


def plot_panels(report):
    """bench_plot's panels, a family each: every column's median seconds
    against n, graphinv and the fastest other system at the family's largest
    graph one finished emphasised, that verdict in the title."""
    settings = report["settings"]
    reference = settings["reference"]
    peers = [column["name"] for column in settings["columns"] if column["group"] == "peer"]
    panels = []
    # Edge-list files given on the command line have no n to plot against.
    for family in dict.fromkeys(row["family"] for row in report["rows"] if row["family"] != "file"):
        rows = [row for row in report["rows"] if row["family"] == family]
        ran = [row for row in rows if _fastest(row, peers)[0]]
        fastest, title = None, family
        if ran:
            row = max(ran, key=lambda row: row["nodes"])
            fastest, median = _fastest(row, peers)
            ratio = _verdict_ratio(median, median_seconds(row["results"][reference]),
                                   settings["limit_seconds"])
            title = f"{family}: fastest {fastest}, {ratio} graphinv's time at n = {row['nodes']}"
        panels.append({"title": title, "limit": settings["limit_seconds"],
                       "series": [_plot_series(column, rows, reference, fastest)
                                  for column in settings["columns"]]})
    return panels


def _plot_series(column, rows, reference, fastest):
    """One column's medians against n, the rows over the limit apart."""
    medians = [(row["nodes"], median_seconds(row["results"][column["name"]])) for row in rows]
    marked = column["name"] in (reference, fastest)
    return {"name": column["name"], "points": [(n, m) for n, m in medians if m and m != INFINITY],
            "over": [n for n, m in medians if m == INFINITY], "emphasis": marked,
            "muted": not marked,
            "dashed": column["group"] == "GiNaC" and column["name"] != reference}
