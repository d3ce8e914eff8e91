"""graphinv-time's report of a sweep under --measure instructions: each
graph's statistics (instruction_stats) from the report's runs alone, as a
table or CSV; the JSON is the report's own, as for wall seconds."""

import csv
import dataclasses
import io

from . import callgrind
from . import instruction_stats
from . import path_stats
from . import time_report


def summarised(report):
    """`report` (a records.Report) with each timed graph's statistics per
    algorithm and each other algorithm against the baseline, as compare
    does it (paired over the common slots); counts need no ranking test."""
    summaries, comparisons = [], []
    for graph in report.timed_graphs():
        runs = {name: report.runs_of(graph, name) for name in report.settings.algorithms}
        runs = {name: made for name, made in runs.items() if made}
        for name, made in runs.items():
            summaries.append(dict({"graph": graph, "algorithm": name},
                                  **instruction_stats.summarise_graph(made)))
        if len(runs) > 1:
            against = time_report.baseline(list(runs))
            comparisons += [dict({"graph": graph, "algorithm": name, "against": against},
                                 **instruction_stats.compare_runs(runs[against], made))
                            for name, made in runs.items() if name != against]
    return dataclasses.replace(report, summaries=summaries, comparisons=comparisons,
                               rankings=[])


def count_text(value, over_limit=False):
    """A count for a table: in full with thousands separated, over the limit,
    or a dash for none."""
    if over_limit:
        return "over limit"
    return "-" if value is None else f"{round(value):,}"


def interval_text(summary):
    interval = summary["interval_instructions"]
    if interval is None:
        return "none (<6 slots)"
    return "..".join(count_text(end, end is None) for end in interval)


def reruns_text(summary):
    if summary["reruns_identical"] is None:
        return "-"
    if summary["reruns_identical"]:
        return "identical"
    return "DIFFER in " + ",".join(map(str, summary["mismatched_slots"]))


def slowdown_text(value):
    return "-" if value is None else f"{value:.0f}x"


TABLE_COLUMNS = ["graph", "algorithm", "n", "edges", "runs", "paths", "median_Ir",
                 "95%_interval", "reruns", "fewest", "most", "over_limit_slots", "native_s",
                 "slowdown"]


def summary_cells(graph, summary):
    return [graph.graph, summary["algorithm"], str(graph.n), str(graph.edges),
            str(summary["runs"]), str(summary["path_count"]),
            count_text(summary["median_instructions"], summary["median_over_limit"]),
            interval_text(summary), reruns_text(summary),
            "-" if summary["fastest_slot"] is None else str(summary["fastest_slot"]),
            "-" if summary["slowest_slot"] is None else str(summary["slowest_slot"]),
            ",".join(map(str, summary["slots_over_limit"])) or "-",
            time_report.seconds_text(summary["native_median_seconds"]),
            slowdown_text(summary["slowdown"])]


def path_lines(report):
    lines = []
    for summary in report.summaries:
        groups = " | ".join(f"{count_text(path['instructions'])}: "
                            f"{','.join(map(str, path['slots']))}" for path in summary["paths"])
        count = summary["path_count"]
        lines.append(f"{report.graphs[summary['graph']].graph}, {summary['algorithm']}: "
                     f"{count} path{'s' if count != 1 else ''}"
                     f"{' (fewest instructions: slots) ' + groups if groups else ''}")
    return lines


def reruns_footer(report):
    """What the footer says of reruns: identical, differing (where), or
    not checked with one run a slot."""
    checked = [s for s in report.summaries if s["reruns_identical"] is not None]
    if not checked:
        return "one run a slot (reruns count alike)"
    differ = [s for s in checked if not s["reruns_identical"]]
    if differ:
        return "reruns DIFFER in " + "; ".join(
            f"{report.graphs[s['graph']].graph} slots {','.join(map(str, s['mismatched_slots']))}"
            for s in differ)
    return "reruns identical in every slot"


def footer(report):
    settings, machine = report.settings, report.machine
    runs = settings.runs_per_slot
    text = (f"instructions inside the inversion under callgrind (the clock's own "
            f"{callgrind.CLOCK_INSTRUCTIONS} included, none per allocation); GiNaC "
            f"{machine.get('ginac_version')}, CLN {machine.get('cln_version')}, {time_report.slots_text(settings.slots)}, {runs} "
            f"run{'s' if runs != 1 else ''} each, {reruns_footer(report)}; limit "
            f"{settings.timeout_seconds:g} s natively, then {callgrind.SLOWDOWN_ALLOWANCE} x "
            f"the native run + {callgrind.STARTUP_ALLOWANCE_SECONDS:g} s under callgrind; "
            f"interval over slot medians; "
            f"paths within {path_stats.PATH_TOLERANCE:.1%} of a path's fewest; "
            f"native_s the native inversion, slowdown the run under callgrind against it")
    if not report.complete:
        text += "; INCOMPLETE: the run was interrupted"
    return text


COMPARISON_COLUMNS = ["graph", "algorithm", "against", "ratio", "slot_ratios", "verdict", "path",
                      "slots"]


def ratio_text(row):
    return "-" if row["ratio"] is None else f"{row['ratio']:.6g}"


def ratios_text(row):
    interval = row["ratio_interval"]
    return "-" if interval is None else f"{interval[0]:.6g}..{interval[1]:.6g}"


def comparison_cells(label, row):
    return [label, row["algorithm"], row["against"], ratio_text(row), ratios_text(row),
            row["verdict"], time_report.path_text(row["same_path"]),
            "paired" if row["paired"] else "unpaired"]


def format_table(report):
    graphs = report.graphs
    lines = time_report.aligned([TABLE_COLUMNS] + [summary_cells(graphs[s["graph"]], s)
                                                   for s in report.summaries])
    lines += path_lines(report)
    for graph in graphs:
        if graph.outcome is not None:
            lines.append(f"{graph.graph}: {graph.outcome[0]}: {graph.outcome[1]}")
    if report.comparisons:
        lines += [""] + time_report.aligned([COMPARISON_COLUMNS] + [
            comparison_cells(graphs[c["graph"]].graph, c) for c in report.comparisons])
    lines.append(footer(report))
    return "\n".join(lines) + "\n"


CSV_COLUMNS = ["graph", "algorithm", "n", "edges", "runs", "over_limit", "paths",
               "median_instructions", "interval_low_instructions",
               "interval_high_instructions", "interval_coverage", "reruns_identical",
               "fewest_slot", "most_slot", "slots_over_limit", "native_median_s",
               "callgrind_median_s", "slowdown", "against", "ratio", "ratio_low", "ratio_high",
               "verdict", "same_path", "refused", "failed", "ginac_version",
               "cln_version", "complete"]


def csv_summary(summary, comparison):
    interval = summary["interval_instructions"]
    ends = ["", ""] if interval is None else [
        time_report.csv_number(end, end is None) for end in interval]
    row = {"algorithm": summary["algorithm"], "runs": summary["runs"],
            "over_limit": summary["runs_over_limit"], "paths": summary["path_count"],
            "median_instructions": time_report.csv_number(summary["median_instructions"],
                                                          summary["median_over_limit"]),
            "interval_low_instructions": ends[0], "interval_high_instructions": ends[1],
            "interval_coverage": time_report.csv_number(summary["interval_coverage"]),
            "reruns_identical": "" if summary["reruns_identical"] is None
            else summary["reruns_identical"],
            "fewest_slot": summary["fastest_slot"], "most_slot": summary["slowest_slot"],
            "slots_over_limit": " ".join(map(str, summary["slots_over_limit"])),
            "native_median_s": time_report.csv_number(summary["native_median_seconds"]),
            "callgrind_median_s": time_report.csv_number(summary["callgrind_median_seconds"]),
            "slowdown": time_report.csv_number(summary["slowdown"])}
    if comparison:
        ratios = comparison["ratio_interval"] or [None, None]
        row.update(against=comparison["against"],
                   ratio=time_report.csv_number(comparison["ratio"]),
                   ratio_low=time_report.csv_number(ratios[0]),
                   ratio_high=time_report.csv_number(ratios[1]), verdict=comparison["verdict"],
                   same_path=time_report.path_text(comparison["same_path"]))
    return row


def format_csv(report):
    machine = report.machine
    out = io.StringIO()
    writer = csv.DictWriter(out, CSV_COLUMNS, lineterminator="\n", restval="")
    writer.writeheader()
    versions = {"ginac_version": machine.get("ginac_version"),
                "cln_version": machine.get("cln_version"),
                "complete": str(report.complete).lower()}
    comparisons = {(c["graph"], c["algorithm"]): c for c in report.comparisons}
    for index, graph in enumerate(report.graphs):
        rows = [csv_summary(s, comparisons.get((index, s["algorithm"])))
                for s in report.summaries if s["graph"] == index]
        entry = graph.to_json()
        for row in rows or [{key: entry[key] for key in ("refused", "failed") if key in entry}]:
            writer.writerow(dict(row, graph=graph.graph, n=entry.get("n", ""),
                                 edges=entry.get("edges", ""), **versions))
    return out.getvalue()


FORMATS = {"table": format_table, "csv": format_csv}
