"""The instructions callgrind counts inside the inversion as a measure: a
native run in the slot first, then one under callgrind that must take its
path; a graph's summary instruction_stats'; a count is exact, so a
comparison has no p-value, "same instructions" where every common slot
counted alike; its table and CSV columns, footers, compare and plot axis."""

from ..model import records
from ..report import cells
from ..report.columns import label
from ..run import callgrind
from ..stats import instruction_stats
from ..stats import seconds_stats
from . import DEFAULT_RUNS
from . import measure


def missing_tool():
    """Why no run can be counted here (no valgrind), or None."""
    if callgrind.installed():
        return None
    return ("--measure instructions runs valgrind, which is not on PATH (install it, "
            "Debian: apt-get install valgrind, or put its directory on PATH)")


def completed_run(made, result, program, graph, libraries, options, environment):
    """The native run `made` counted under callgrind in its slot and the
    same environment, where it finished within the limit."""
    if result.status != "ok":
        return made
    return callgrind.counted(made, result.whole_seconds, program, graph, libraries, options,
                             environment)


def finish(summaries, comparisons):
    """Counts need no correction over the report."""
    return summaries, comparisons


def count_text(value, over_limit=False):
    """A count for a table: in full with thousands separated, over the limit,
    or a dash for none."""
    if over_limit:
        return "over limit"
    return "-" if value is None else f"{round(value):,}"


def interval_text(summary):
    """A summary's interval over slot medians for the table, or why there is none."""
    interval = summary["interval_instructions"]
    if interval is None:
        return "none (<6 slots)"
    return "..".join(count_text(end, end is None) for end in interval)


def reruns_text(summary):
    """Whether a slot's reruns counted alike, where they differ, or a dash."""
    if summary["reruns_identical"] is None:
        return "-"
    if summary["reruns_identical"]:
        return "identical"
    return "DIFFER in " + ",".join(map(str, summary["mismatched_slots"]))


def slowdown_text(value):
    """How many times its native run a run under callgrind took, or a dash."""
    return "-" if value is None else f"{value:.0f}x"


def summary_cells(graph, summary, report):
    """A summary's row of the report's table."""
    return [graph.graph, label(summary), str(graph.n), str(graph.edges),
            str(summary["runs"]), str(summary["path_count"]),
            count_text(summary["median_instructions"], summary["median_over_limit"]),
            interval_text(summary), reruns_text(summary),
            "-" if summary["fastest_slot"] is None else str(summary["fastest_slot"]),
            "-" if summary["slowest_slot"] is None else str(summary["slowest_slot"]),
            ",".join(map(str, summary["slots_over_limit"])) or "-",
            cells.seconds_text(summary["native_median_seconds"]),
            slowdown_text(summary["slowdown"])]


def path_lines(report):
    """Each summary's paths by their fewest instructions and slots."""
    lines = []
    for summary in report.summaries:
        groups = " | ".join(f"{count_text(path['instructions'])}: "
                            f"{','.join(map(str, path['slots']))}" for path in summary["paths"])
        lines.append(f"{report.graphs[summary['graph']].graph}, {label(summary)}: "
                     f"{cells.plural(summary['path_count'], 'count path')}"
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


def clock_text(report):
    """What a report's counts hold of the clock, as the report states it."""
    added = report.settings.clock_instructions
    if added is None:
        return "the clock's own included, 5 an allocation of them its malloc wrapper's"
    return f"the clock's own {added} included, none per allocation"


def footer(report):
    """The table's last line, from what the report stores: the limit under
    callgrind is today's rule, which no report records, so it is not said."""
    return (f"instructions inside the inversion under callgrind ({clock_text(report)}); "
            f"{cells.sweep_text(report)}, {reruns_footer(report)}; "
            f"limit {report.settings.timeout_seconds:g} s natively; interval over slot medians; "
            f"count paths: runs whose counts are within {seconds_stats.PATH_TOLERANCE:.1%} of "
            f"the fewest of one; "
            f"native_s the native inversion, slowdown the run under callgrind against it")


def ratio_text(row):
    """A comparison's exact ratio in six significant digits, or a dash."""
    return "-" if row["ratio"] is None else f"{row['ratio']:.6g}"


def ratios_text(row):
    """The lowest..highest ratio of one slot, or a dash."""
    interval = row["ratio_interval"]
    return "-" if interval is None else f"{interval[0]:.6g}..{interval[1]:.6g}"


def comparison_cells(name, row):
    """A comparison's row of the report's table, `name` its graph's."""
    return [name, label(row), row["against"], ratio_text(row), ratios_text(row),
            row["verdict"], cells.path_text(row["same_path"]), cells.paired_text(row["paired"])]


def csv_summary(summary, comparison):
    """A summary's CSV cells, with its comparison's where it has one."""
    number = cells.csv_number
    interval = summary["interval_instructions"]
    ends = ["", ""] if interval is None else [number(end, end is None) for end in interval]
    row = {"over_limit": summary["runs_over_limit"], "paths": summary["path_count"],
           "median_instructions": number(summary["median_instructions"],
                                         summary["median_over_limit"]),
           "interval_low_instructions": ends[0], "interval_high_instructions": ends[1],
           "interval_coverage": number(summary["interval_coverage"]),
           "reruns_identical": "" if summary["reruns_identical"] is None
           else summary["reruns_identical"],
           "fewest_slot": summary["fastest_slot"], "most_slot": summary["slowest_slot"],
           "slots_over_limit": " ".join(map(str, summary["slots_over_limit"])),
           "native_median_s": number(summary["native_median_seconds"]),
           "callgrind_median_s": number(summary["callgrind_median_seconds"]),
           "slowdown": number(summary["slowdown"])}
    if comparison:
        ratios = comparison["ratio_interval"] or [None, None]
        row.update(against=comparison["against"], ratio=number(comparison["ratio"]),
                   ratio_low=number(ratios[0]), ratio_high=number(ratios[1]),
                   verdict=comparison["verdict"],
                   same_path=cells.path_text(comparison["same_path"]))
    return row


def compare_reports(old, new):
    """(comparisons, unmatched) of two instruction reports, matched as
    records.matched_runs matches them."""
    both, unmatched = records.matched_runs(old, new)
    rows = [dict({"graph": key[0], "algorithm": key[1]},
                 **instruction_stats.compare_runs(old_runs, new_runs))
            for key, old_runs, new_runs in both]
    return rows, unmatched


def compare_settings(old, new, fail_above):
    """The comparison's settings beside the reports' names."""
    return {"measure": "instructions", "fail_above_percent": fail_above}


def compare_cells(row):
    """A row of compare's table."""
    return [row["graph"], row["algorithm"],
            count_text(row["old_median_instructions"], row["old_median_instructions"] is None),
            count_text(row["new_median_instructions"], row["new_median_instructions"] is None),
            ratio_text(row), ratios_text(row), row["verdict"],
            cells.path_text(row["same_path"]), cells.paired_text(row["paired"])]


def compare_footer(document):
    """compare's last line: how counts compare."""
    return ("instructions inside the inversion under callgrind, exact: no p-value; ratio "
            "NEW/OLD of the medians over the slots both timed (paired; over each side's "
            "slots where none is common: unpaired), slot_ratios the lowest..highest "
            "ratio of one slot; same instructions where every common slot counted alike")


def compare_csv_row(row):
    """A row of compare's CSV."""
    interval = row["ratio_interval"] or [None, None]
    return [row["graph"], row["algorithm"]] + [
        cells.csv_number(value) for value in (row["old_median_instructions"],
                                              row["new_median_instructions"], row["ratio"],
                                              *interval)] + [
        row["verdict"], cells.path_text(row["same_path"]), row["paired"]]


def slower_text(row, share):
    """What --fail-above says of a row slower beyond `share` percent."""
    return (f"{row['graph']}, {row['algorithm']}: {ratio_text(row)} times the "
            f"instructions, more than {share:g} % over")


def axis(report, runs):
    """A count has no limit of its own: runs over the limit go just above
    the most, with no line of a limit."""
    counts = [run.instructions for run in runs if not run.over_limit] or [1]
    return measure.Axis(lambda run: run.instructions, "instructions in the inversion",
                        "median_instructions", "interval_instructions", max(counts) * 1.02,
                        False)


# Reruns of a slot under callgrind count the same instructions: one shows it.
INSTRUCTIONS = measure.Measure(
    name="instructions", default_runs=DEFAULT_RUNS["instructions"], missing_tool=missing_tool,
    completed_run=completed_run, summarise_graph=instruction_stats.summarise_graph,
    compare_columns=instruction_stats.compare_runs, finish=finish, rank=None,
    table_columns=["graph", "algorithm", "n", "edges", "runs", "count_paths", "median_Ir",
                   "95%_interval", "reruns", "fewest", "most", "over_limit_slots", "native_s",
                   "slowdown"],
    summary_cells=summary_cells, path_lines=path_lines,
    comparison_columns=["graph", "algorithm", "against", "ratio", "slot_ratios", "verdict",
                        "path", "slots"],
    comparison_cells=comparison_cells, footer=footer,
    csv_columns=["graph", "algorithm", "n", "edges", "runs", "over_limit", "paths",
                 "median_instructions", "interval_low_instructions",
                 "interval_high_instructions", "interval_coverage", "reruns_identical",
                 "fewest_slot", "most_slot", "slots_over_limit", "native_median_s",
                 "callgrind_median_s", "slowdown", "against", "ratio", "ratio_low",
                 "ratio_high", "verdict", "same_path", "refused", "failed", "ginac_version",
                 "cln_version", "complete"],
    csv_summary=csv_summary, compare_reports=compare_reports,
    compare_warnings=lambda old, new: [], compare_settings=compare_settings,
    compare_table_columns=["graph", "algorithm", "old_Ir", "new_Ir", "ratio", "slot_ratios",
                           "verdict", "path", "slots"],
    compare_cells=compare_cells, compare_footer=compare_footer,
    compare_csv_columns=["graph", "algorithm", "old_median_instructions",
                         "new_median_instructions", "ratio", "ratio_low", "ratio_high",
                         "verdict", "same_path", "paired"],
    compare_csv_row=compare_csv_row, slower_text=slower_text,
    sweep_settings=lambda: {"clock_instructions": callgrind.CLOCK_INSTRUCTIONS},
    word="instructions",
    median_text=lambda value: "over the limit" if value is None else f"{round(value):,}",
    compared_medians=lambda row: (row["old_median_instructions"],
                                  row["new_median_instructions"]),
    axis=axis, drawn_summaries=None)
