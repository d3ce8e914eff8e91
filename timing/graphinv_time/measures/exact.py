"""The kind of a measure whose figure is an exact count, the same in every
rerun of a slot (instructions, heap bytes): a native run in the slot first,
then the measure's rerun, which must take its path; a graph's summary
exact_stats', a comparison's exact ratio with no p-value, the measure's
"same" verdict where every common slot counted alike; its table and CSV
columns, footers, compare and plot axis. Each function takes the measure
(measures.measure.Measure) first."""

from ..model import batches
from ..model import records
from ..report import cells
from ..report import history_axis
from ..report.columns import label
from ..stats import exact_stats
from ..stats import seconds_stats
from . import measure as measure_record


def counted_as(measure):
    """The exact_stats.Count of `measure`."""
    return exact_stats.Count(measure.name, measure.field, measure.rerun_seconds, measure.more,
                             measure.less, f"same {measure.word}")


def completed_run(measure, made, result, program, graph, libraries, options, environment,
                  functions=False):
    """The native run `made` with the measure's figure from its rerun in its
    slot and the same environment, where it finished within the limit."""
    if result.status != "ok":
        return made
    return measure.rerun(made, result.whole_seconds, program, graph, libraries, options,
                         environment, functions)


def summarise_graph(measure, runs):
    return exact_stats.summarise_graph(runs, counted_as(measure))


def compare_columns(measure, against, runs):
    return exact_stats.compare_runs(against, runs, counted_as(measure))


def finish(measure, summaries, comparisons):
    """Counts need no correction over the report."""
    return summaries, comparisons


def rank(measure, graph, runs, summaries):
    """None: a count ranks no columns."""
    return None


def count_text(value, over_limit=False):
    """A count for a table: in full with thousands separated, over the limit,
    or a dash for none."""
    if over_limit:
        return "over limit"
    return "-" if value is None else f"{round(value):,}"


def interval_text(measure, summary):
    """A summary's interval over slot medians for the table, or why there is none."""
    interval = summary[f"interval_{measure.field}"]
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
    """How many times its native run a rerun took, or a dash."""
    return "-" if value is None else f"{value:.0f}x"


def table_columns(measure):
    return ["graph", "algorithm", "n", "edges", "runs", "count_paths", f"median_{measure.unit}",
            "95%_interval", "reruns", "fewest", "most", "over_limit_slots", "native_s",
            "slowdown"]


def summary_cells(measure, graph, summary, report):
    """A summary's row of the report's table."""
    return [graph.graph, label(summary), str(graph.n), str(graph.edges),
            str(summary["runs"]), str(summary["path_count"]),
            count_text(summary[f"median_{measure.field}"], summary["median_over_limit"]),
            interval_text(measure, summary), reruns_text(summary),
            "-" if summary["fastest_slot"] is None else str(summary["fastest_slot"]),
            "-" if summary["slowest_slot"] is None else str(summary["slowest_slot"]),
            ",".join(map(str, summary["slots_over_limit"])) or "-",
            cells.seconds_text(summary["native_median_seconds"]),
            slowdown_text(summary["slowdown"])]


def path_lines(measure, report):
    """Each summary's paths by their least count and slots."""
    lines = []
    for summary in report.summaries:
        groups = " | ".join(f"{count_text(path[measure.field])}: "
                            f"{','.join(map(str, path['slots']))}" for path in summary["paths"])
        lines.append(f"{report.graphs[summary['graph']].graph}, {label(summary)}: "
                     f"{cells.plural(summary['path_count'], 'count path')}"
                     f"{f' (fewest {measure.word}: slots) ' + groups if groups else ''}")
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


def footer(measure, report):
    """The table's last line, from what the report stores: the limit of a
    rerun is today's rule, which no report records, so it is not said."""
    return (f"{measure.what(report)}; "
            f"{cells.sweep_text(report)}, {reruns_footer(report)}; "
            f"limit {report.settings.timeout_seconds:g} s natively; interval over slot medians; "
            f"count paths: runs whose counts are within {seconds_stats.PATH_TOLERANCE:.1%} of "
            f"the fewest of one; "
            f"native_s the native inversion, slowdown the run {measure.rerun_words} against it")


def ratio_text(row):
    """A comparison's exact ratio in six significant digits, or a dash."""
    return "-" if row["ratio"] is None else f"{row['ratio']:.6g}"


def ratios_text(row):
    """The lowest..highest ratio of one slot, or a dash."""
    interval = row["ratio_interval"]
    return "-" if interval is None else f"{interval[0]:.6g}..{interval[1]:.6g}"


def comparison_columns(measure):
    return ["graph", "algorithm", "against", "ratio", "slot_ratios", "verdict", "path", "slots"]


def comparison_cells(measure, name, row):
    """A comparison's row of the report's table, `name` its graph's."""
    return [name, label(row), row["against"], ratio_text(row), ratios_text(row),
            row["verdict"], cells.path_text(row["same_path"]), cells.paired_text(row["paired"])]


def csv_columns(measure):
    field, rerun = measure.field, measure.rerun_seconds.removesuffix("_seconds")
    return ["graph", "algorithm", "n", "edges", "runs", "over_limit", "paths",
            f"median_{field}", f"interval_low_{field}", f"interval_high_{field}",
            "interval_coverage", "reruns_identical", "fewest_slot", "most_slot",
            "slots_over_limit", "native_median_s", f"{rerun}_median_s", "slowdown", "against",
            "ratio", "ratio_low", "ratio_high", "verdict", "same_path", "refused", "failed",
            "ginac_version", "cln_version", "complete"]


def csv_summary(measure, summary, comparison):
    """A summary's CSV cells, with its comparison's where it has one."""
    number, field = cells.csv_number, measure.field
    rerun = measure.rerun_seconds.removesuffix("_seconds")
    interval = summary[f"interval_{field}"]
    ends = ["", ""] if interval is None else [number(end, end is None) for end in interval]
    row = {"over_limit": summary["runs_over_limit"], "paths": summary["path_count"],
           f"median_{field}": number(summary[f"median_{field}"], summary["median_over_limit"]),
           f"interval_low_{field}": ends[0], f"interval_high_{field}": ends[1],
           "interval_coverage": number(summary["interval_coverage"]),
           "reruns_identical": "" if summary["reruns_identical"] is None
           else summary["reruns_identical"],
           "fewest_slot": summary["fastest_slot"], "most_slot": summary["slowest_slot"],
           "slots_over_limit": " ".join(map(str, summary["slots_over_limit"])),
           "native_median_s": number(summary["native_median_seconds"]),
           f"{rerun}_median_s": number(summary[f"{rerun}_median_seconds"]),
           "slowdown": number(summary["slowdown"])}
    if comparison:
        ratios = comparison["ratio_interval"] or [None, None]
        row.update(against=comparison["against"], ratio=number(comparison["ratio"]),
                   ratio_low=number(ratios[0]), ratio_high=number(ratios[1]),
                   verdict=comparison["verdict"],
                   same_path=cells.path_text(comparison["same_path"]))
    return row


def compare_reports(measure, old, new):
    """(comparisons, unmatched) of two reports of the measure, matched as
    records.matched_runs matches them."""
    both, unmatched = records.matched_runs(old, new)
    rows = [dict({"graph": key[0], "algorithm": key[1]},
                 **exact_stats.compare_runs(old_runs, new_runs, counted_as(measure)))
            for key, old_runs, new_runs in both]
    return rows, unmatched


def compare_warnings(measure, old, new):
    """A count depends on no machine; only where one side's include the
    dynamic linker's lazy binding and the other's do not."""
    return [f"the reports differ in {difference}; their counts differ for that too"
            for difference in batches.binding_difference(old, new)]


def compare_settings(measure, old, new, fail_above):
    """The comparison's settings beside the reports' names."""
    return {"measure": measure.name, "fail_above_percent": fail_above}


def compare_table_columns(measure):
    return ["graph", "algorithm", f"old_{measure.unit}", f"new_{measure.unit}", "ratio",
            "slot_ratios", "verdict", "path", "slots"]


def compare_cells(measure, row):
    """A row of compare's table."""
    old, new = compared_medians(measure, row)
    return [row["graph"], row["algorithm"], count_text(old, old is None),
            count_text(new, new is None), ratio_text(row), ratios_text(row), row["verdict"],
            cells.path_text(row["same_path"]), cells.paired_text(row["paired"])]


def compare_footer(measure, document):
    """compare's last line: how counts compare."""
    return (f"{measure.what(None)}, exact: no p-value; ratio "
            "NEW/OLD of the medians over the slots both timed (paired; over each side's "
            "slots where none is common: unpaired), slot_ratios the lowest..highest "
            f"ratio of one slot; same {measure.word} where every common slot counted alike")


def compare_csv_columns(measure):
    return ["graph", "algorithm", f"old_median_{measure.field}", f"new_median_{measure.field}",
            "ratio", "ratio_low", "ratio_high", "verdict", "same_path", "paired"]


def compare_csv_row(measure, row):
    """A row of compare's CSV."""
    interval = row["ratio_interval"] or [None, None]
    return [row["graph"], row["algorithm"]] + [
        cells.csv_number(value) for value in (*compared_medians(measure, row), row["ratio"],
                                              *interval)] + [
        row["verdict"], cells.path_text(row["same_path"]), row["paired"]]


def worse_beyond(measure, rows, share):
    """The rows whose count grew by more than `share` percent (or went over
    the limit where OLD was not), for --fail-above."""
    return [row for row in rows if row["verdict"] == measure.more and
            (row["ratio"] is None or row["ratio"] > 1 + share / 100)]


def slower_text(measure, row, share):
    """What --fail-above says of a row grown beyond `share` percent."""
    return (f"{row['graph']}, {row['algorithm']}: {ratio_text(row)} times the "
            f"{measure.word}, more than {share:g} % over")


def median_text(measure, value):
    return "over the limit" if value is None else measure.value_text(value)


def compared_medians(measure, row):
    return row[f"old_median_{measure.field}"], row[f"new_median_{measure.field}"]


def axis(measure, report, runs):
    """A count has no limit of its own: runs over the limit go just above
    the most, with no line of a limit."""
    counts = [getattr(run, measure.field) for run in runs if not run.over_limit] or [1]
    return measure_record.Axis(lambda run: getattr(run, measure.field), measure.axis_label,
                               f"median_{measure.field}", f"interval_{measure.field}",
                               max(counts) * 1.02, False)


def drawn_summaries(measure, report):
    """None: the report's summaries draw a count, which needs no test."""
    return None


# A history page's ratios of counts, to compare's own digits.
RATIO_DIGITS = 6


def slot_figures(measure, runs):
    """Each slot's count, infinity over the limit, as a history chart
    draws them."""
    return list(exact_stats.slot_counts(runs, measure.field).values())


def page_text(measure, value, digits=3):
    """A count as a history page writes it."""
    return history_axis.count_text(value, digits)

