"""graphinv-time's report: the statistics of each graph (and algorithm)
recomputed from the report's graphs and runs alone, so that merged shards
get the same figures as one run, and the whole report as a table, CSV or
JSON."""

import csv
import dataclasses
import io

from . import figures
from . import instruction_report
from ..stats import seconds_stats
from ..model import envelope
from . import safe_text
from ..stats import verdicts


def baseline(algorithms):
    """The algorithm the others are compared with: default where timed."""
    return "default" if "default" in algorithms else algorithms[0]


def columns(settings):
    """{name: (build, algorithm)} of what a report times side by side: each
    build by its name where there are builds, else each algorithm."""
    if settings.builds:
        return {name: (name, algorithm) for algorithm in settings.algorithms
                for name in settings.build_names()}
    return {name: (None, name) for name in settings.algorithms}


def column_fields(graph, column):
    """The keys naming a column's summary or comparison: the build only in
    a report with builds, so that one without keeps its bytes."""
    build, algorithm = column
    return ({"graph": graph} if build is None else {"graph": graph, "build": build}) | {
        "algorithm": algorithm}


def label(entry):
    """A summary's or comparison's column name: its build, else its
    algorithm."""
    return entry.get("build") or entry["algorithm"]


def summarised(report):
    """`report` (a records.Report) with its summaries, comparisons and
    rankings from its graphs and runs alone: each timed graph's statistics
    per column (algorithm, or build), each other column against the
    baseline (the default algorithm, or the first build) in the same slots
    (Holm-corrected over all comparisons; none for a column that shares no
    slot with it, as in a shard), and per graph the columns fastest first
    with their same-path groups. Under
    instructions, instruction_report's."""
    if report.settings.measure == "instructions":
        return instruction_report.summarised(report)
    summaries, comparisons, rankings = [], [], []
    named = columns(report.settings)
    for graph in report.timed_graphs():
        runs = {name: report.runs_of(graph, algorithm, build)
                for name, (build, algorithm) in named.items()}
        runs = {name: made for name, made in runs.items() if made}
        for name, made in runs.items():
            summaries.append(dict(column_fields(graph, named[name]),
                                  **seconds_stats.summarise_graph(made)))
        if len(runs) < 2:
            continue
        against = list(runs)[0] if report.settings.builds else baseline(list(runs))
        comparisons += [dict(column_fields(graph, named[name]), against=against,
                             **seconds_stats.compare_runs(runs[against], made, paired=True))
                        for name, made in runs.items()
                        if name != against and shares_a_slot(runs[against], made)]
        rankings.append(ranking(graph, runs, summaries))
    return dataclasses.replace(report, summaries=verdicts.name_slots(summaries),
                               comparisons=verdicts.decide(comparisons), rankings=rankings)


def shares_a_slot(runs, other):
    """Whether two sets of runs have a slot in common, which a comparison
    paired by slot needs."""
    return not {run.slot for run in runs}.isdisjoint(run.slot for run in other)


def ranking(graph, runs, summaries):
    """{"graph", "order", "same_path_groups"}: the algorithms by median (over
    the limit last), and the groups that took one path slot for slot."""
    medians = {label(summary): summary for summary in summaries if summary["graph"] == graph}
    order = sorted(runs, key=lambda name: (medians[name]["median_over_limit"],
                                           medians[name]["median_seconds"] or 0))
    groups = []
    for name in order:
        group = next((group for group in groups
                      if seconds_stats.same_path(runs[group[0]], runs[name])), None)
        if group is None:
            groups.append([name])
        else:
            group.append(name)
    return {"graph": graph, "order": order, "same_path_groups": groups}


def seconds_text(value, over_limit=False, limit=None):
    """A table's cell of seconds: over the limit, a dash for none, or the
    figure."""
    if over_limit:
        return figures.over_limit_text(limit)
    if value is None:
        return "-"
    return figures.seconds_text(value)


def interval_text(summary, limit):
    return figures.interval_text(summary["interval_seconds"], limit, "..") or "none (<6 slots)"


def percent_text(value):
    return "-" if value is None else f"{value:.0f}%"


def test_text(summary):
    if summary["slot_p"] is None:
        return "-"
    return f"{'yes' if summary['slots_differ'] else 'no'} (p {summary['slot_p']:.2g})"


def slowest_text(summary):
    if summary["slowest_slot"] is not None:
        return str(summary["slowest_slot"])
    return "tie at limit" if len(summary["slots_over_limit"]) > 1 else "-"


TABLE_COLUMNS = ["graph", "algorithm", "n", "edges", "runs", "paths", "median_s", "95%_interval",
                 "noise", "slots_differ", "fastest", "slowest", "over_limit_slots"]


def summary_cells(graph, summary, limit):
    return [graph.graph, label(summary), str(graph.n), str(graph.edges),
            str(summary["runs"]), str(summary["path_count"]),
            seconds_text(summary["median_seconds"], summary["median_over_limit"], limit),
            interval_text(summary, limit), percent_text(summary["noise_percent"]),
            test_text(summary),
            "-" if summary["fastest_slot"] is None else str(summary["fastest_slot"]),
            slowest_text(summary), ",".join(map(str, summary["slots_over_limit"])) or "-"]


def aligned(rows):
    """The rows' cells in columns, each cell one line as on a terminal."""
    rows = [[safe_text.shown(cell) for cell in row] for row in rows]
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                      for i, (cell, width) in enumerate(zip(row, widths))).rstrip()
            for row in rows]


def path_lines(report):
    lines = []
    for summary in report.summaries:
        groups = " | ".join(",".join(map(str, path["slots"])) for path in summary["paths"])
        name = report.graphs[summary["graph"]].graph
        lines.append(f"{name}, {label(summary)}: "
                     f"{summary['path_count']} path{'s' if summary['path_count'] != 1 else ''}"
                     f"{': slots ' + groups if groups else ''}")
    return lines


def slot_claim_lines(summaries, runs):
    """One line where the runs a slot are too few for any fastest or slowest
    slot ever to be named, with how many it would take; none otherwise."""
    found = [summary["slot_claims"] for summary in summaries
             if summary.get("slot_claims") and not summary["slot_claims"]["possible"]]
    if not found:
        return []
    claims = found[0]
    return [f"fastest and slowest slots: with {runs} run{'s' if runs != 1 else ''} a slot no "
            f"test of a slot against the runner-up can pass Holm's correction over "
            f"{claims['claims']} claim{'s' if claims['claims'] != 1 else ''}; it takes "
            f"--runs {claims['runs_needed']}"]


COMPARISON_COLUMNS = ["graph", "algorithm", "against", "ratio", "95%_interval", "p", "p_holm",
                      "verdict", "path"]


def ratio_text(value):
    return "-" if value is None else f"{value:.3g}"


def path_text(same):
    return {True: "same path", False: "different", None: "unknown"}[same]


def comparison_figures(comparison):
    """The table cells of a comparison's ratio, its interval, p, Holm's p,
    verdict and path, which graphinv-time and its compare share."""
    interval = comparison["ratio_interval"]
    return [ratio_text(comparison["ratio"]),
            "-" if interval is None else f"{interval[0]:.3g}..{interval[1]:.3g}",
            f"{comparison['p']:.2g}", f"{comparison['p_adjusted']:.2g}", verdict_text(comparison),
            path_text(comparison["same_path"])]


def verdict_text(comparison):
    """A comparison's verdict cell: "~ (within M %)" where only the margin by
    which batches move held a difference back."""
    if comparison.get("within_batch_margin"):
        return f"~ (within {comparison['margin_percent']:g} %)"
    return comparison["verdict"]


def comparison_cells(name, comparison):
    return [name, label(comparison), comparison["against"]] + comparison_figures(comparison)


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


def format_table(report):
    limit, graphs = report.settings.timeout_seconds, report.graphs
    lines = aligned([headings(TABLE_COLUMNS, report)] + [
        summary_cells(graphs[summary["graph"]], summary, limit) for summary in report.summaries])
    lines += path_lines(report)
    lines += slot_claim_lines(report.summaries, report.settings.runs_per_slot)
    for graph in graphs:
        for outcome in ("refused", "failed"):
            if getattr(graph, outcome) is not None:
                lines.append(f"{graph.graph}: {outcome}: {getattr(graph, outcome)}")
    if report.comparisons:
        lines += [""] + aligned([headings(COMPARISON_COLUMNS, report)] + [
            comparison_cells(graphs[c["graph"]].graph, c) for c in report.comparisons])
        lines += [f"{graphs[r['graph']].graph}: fastest first {', '.join(r['order'])}; same "
                  f"path: {' | '.join(','.join(group) for group in r['same_path_groups'])}"
                  for r in report.rankings]
    lines += build_lines(report)
    lines.append(footer(report))
    return "\n".join(safe_text.shown(line) for line in lines) + "\n"


def slots_text(slots):
    """The seed slots in words: "seed slot 3", "seed slots 0 to 4" for a
    run of consecutive slots, "seed slots 1, 4 and 7" otherwise."""
    slots = sorted(slots)
    if len(slots) == 1:
        return f"seed slot {slots[0]}"
    if slots == list(range(slots[0], slots[-1] + 1)):
        return f"seed slots {slots[0]} to {slots[-1]}"
    return "seed slots " + ", ".join(map(str, slots[:-1])) + f" and {slots[-1]}"


def footer(report):
    settings, machine = report.settings, report.machine
    runs = settings.runs_per_slot
    text = (f"GiNaC {machine.get('ginac_version')}, CLN {machine.get('cln_version')}, "
            f"{slots_text(settings.slots)}, {runs} run{'s' if runs != 1 else ''} each, "
            f"limit {settings.timeout_seconds:g} s; interval over slot medians, noise the "
            f"median spread of a slot's reruns, slots tested by {seconds_stats.SLOT_TEST}")
    if not report.complete:
        text += "; INCOMPLETE: the run was interrupted"
    return text


CSV_COLUMNS = ["graph", "algorithm", "n", "edges", "runs", "over_limit", "paths", "median_s",
               "interval_low_s", "interval_high_s", "interval_coverage", "cpu_median_s",
               "noise_percent", "noise_max_percent", "slot_p", "slots_differ", "fastest_slot",
               "slowest_slot", "slots_over_limit", "against", "ratio", "ratio_low", "ratio_high",
               "p", "p_holm", "verdict", "same_path", "refused", "failed", "ginac_version",
               "cln_version", "complete"]


def csv_bool(value):
    """true or false as every CSV column writes them; empty for none."""
    return "" if value is None else str(bool(value)).lower()


def csv_number(value, over_limit=False):
    """A figure in full; "inf" over the limit, empty where there is none."""
    if over_limit:
        return "inf"
    return "" if value is None else repr(value)


def interval_end(summary, end):
    """One end of a summary's interval for CSV: "inf" where it lies over the
    limit, empty where there is no interval."""
    interval = summary["interval_seconds"]
    return "" if interval is None else csv_number(interval[end], interval[end] is None)


def csv_summary(summary, comparison):
    row = {"algorithm": summary["algorithm"], "runs": summary["runs"],
           **({"build": summary["build"]} if "build" in summary else {}),
           "over_limit": summary["runs_over_limit"], "paths": summary["path_count"],
           "median_s": csv_number(summary["median_seconds"], summary["median_over_limit"]),
           "interval_low_s": interval_end(summary, 0),
           "interval_high_s": interval_end(summary, 1),
           "interval_coverage": csv_number(summary["interval_coverage"]),
           "cpu_median_s": csv_number(summary["cpu_median_seconds"]),
           "noise_percent": csv_number(summary["noise_percent"]),
           "noise_max_percent": csv_number(summary["noise_max_percent"]),
           "slot_p": csv_number(summary["slot_p"]),
           "slots_differ": csv_bool(summary["slots_differ"]),
           "fastest_slot": summary["fastest_slot"], "slowest_slot": summary["slowest_slot"],
           "slots_over_limit": " ".join(map(str, summary["slots_over_limit"]))}
    if comparison:
        interval = comparison["ratio_interval"] or [None, None]
        row.update(against=comparison["against"], ratio=csv_number(comparison["ratio"]),
                   ratio_low=csv_number(interval[0]), ratio_high=csv_number(interval[1]),
                   p=repr(comparison["p"]), p_holm=repr(comparison["p_adjusted"]),
                   verdict=comparison["verdict"], same_path=path_text(comparison["same_path"]))
    return row


def format_csv(report):
    machine = report.machine
    out = io.StringIO()
    names = CSV_COLUMNS[:1] + ["build"] * bool(report.settings.builds) + CSV_COLUMNS[1:]
    writer = csv.DictWriter(out, names, lineterminator="\n", restval="")
    writer.writeheader()
    versions = {"ginac_version": machine.get("ginac_version"),
                "cln_version": machine.get("cln_version"),
                "complete": csv_bool(report.complete)}
    comparisons = {(c["graph"], label(c)): c for c in report.comparisons}
    for index, graph in enumerate(report.graphs):
        summaries = [s for s in report.summaries if s["graph"] == index]
        rows = [csv_summary(s, comparisons.get((index, label(s)))) for s in summaries]
        entry = graph.to_json()
        for row in rows or [{key: entry[key] for key in ("refused", "failed") if key in entry}]:
            writer.writerow(dict(row, graph=graph.graph, n=entry.get("n", ""),
                                 edges=entry.get("edges", ""), **versions))
    return out.getvalue()


def format_json(report):
    return envelope.dumps(report.to_json())


FORMATS = {"table": format_table, "csv": format_csv, "json": format_json}


def render(report, form):
    """The text of `report` (a records.Report) in `form`: "table", "csv" or
    "json"."""
    if report.settings.measure == "instructions" and form in instruction_report.FORMATS:
        return instruction_report.FORMATS[form](report)
    return FORMATS[form](report)
