"""The kind of a measure whose figure is noisy, the wall seconds: a run's
figure is the clock's reading, a graph's summary seconds_stats' slot
medians and interval, comparisons paired by slot with a rank test,
Holm-corrected over the report and decided by verdicts; its table and CSV
columns, footers, compare and plot axis. Each function takes the measure
(measures.measure.Measure) first."""

from ..model import disturbance
from ..report import cells
from ..report import figures
from ..report import history_axis
from ..report.columns import columns, column_fields, label
from ..stats import seconds_stats
from ..stats import verdicts
from . import measure as measure_record
from . import seconds_across


def completed_run(measure, made, result, program, graph, libraries, options, environment,
                  functions=False):
    """A native run is the whole of a run of seconds (no function is counted)."""
    return made


def compare_columns(measure, against, runs):
    """A column against the baseline, paired by slot; None where the two
    share no slot (as in a shard)."""
    if {run.slot for run in against}.isdisjoint(run.slot for run in runs):
        return None
    return seconds_across.with_disturbance(
        seconds_stats.compare_runs(against, runs, paired=True), against, runs)


def summarise_graph(measure, runs):
    """seconds_stats' summary, with the disturbed runs of each slot where
    any was (disturbance.by_slot)."""
    summary = seconds_stats.summarise_graph(runs)
    found = disturbance.by_slot(runs)
    return dict(summary, disturbed_slots=found) if found else summary


def finish(measure, summaries, comparisons):
    """Slots named fastest or slowest, comparisons decided over the report."""
    return verdicts.name_slots(summaries), verdicts.decide(comparisons)


def rank(measure, graph, runs, summaries):
    """{"graph", "order", "same_path_groups"}: the columns by median (over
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


def interval_text(summary, limit):
    """A summary's interval over slot medians for the table, or why there is none."""
    return figures.interval_text(summary["interval_seconds"], limit, "..") or "none (<6 slots)"


def percent_text(value):
    """A share in whole percent, or a dash for none."""
    return "-" if value is None else f"{value:.0f}%"


def test_text(summary):
    """Whether the slot test finds the slots differ, with its p, or a dash."""
    if summary["slot_p"] is None:
        return "-"
    return f"{'yes' if summary['slots_differ'] else 'no'} (p {summary['slot_p']:.2g})"


def slowest_text(summary):
    """The slowest slot, a tie of slots at the limit, or a dash."""
    if summary["slowest_slot"] is not None:
        return str(summary["slowest_slot"])
    return "tie at limit" if len(summary["slots_over_limit"]) > 1 else "-"


def summary_cells(measure, graph, summary, report):
    """A summary's row of the report's table."""
    limit = report.settings.timeout_seconds
    return [graph.graph, label(summary), str(graph.n), str(graph.edges),
            str(summary["runs"]), str(summary["path_count"]),
            cells.seconds_text(summary["median_seconds"], summary["median_over_limit"], limit),
            interval_text(summary, limit), percent_text(summary["noise_percent"]),
            test_text(summary),
            "-" if summary["fastest_slot"] is None else str(summary["fastest_slot"]),
            slowest_text(summary), ",".join(map(str, summary["slots_over_limit"])) or "-"]


def path_lines(measure, report):
    """Each summary's paths by their slots, then the note on slot claims."""
    lines = []
    for summary in report.summaries:
        groups = " | ".join(",".join(map(str, path["slots"])) for path in summary["paths"])
        name = report.graphs[summary["graph"]].graph
        lines.append(f"{name}, {label(summary)}: {cells.plural(summary['path_count'], 'path')}"
                     f"{': slots ' + groups if groups else ''}")
    return (lines + disturbed_lines(report) +
            slot_claim_lines(report.summaries, report.settings.runs_per_slot))


def disturbed_lines(report):
    """A line for each summary with runs that waited for their CPU beyond
    the rule even when made again, naming them slot by slot, and one on the
    runs made again; none in a quiet report."""
    return [f"{report.graphs[summary['graph']].graph}, {label(summary)}: runs "
            f"{disturbance.WORD} (that {disturbance.RULE_TEXT}): "
            f"{disturbance.slots_text(summary['disturbed_slots'])}"
            for summary in report.summaries if summary.get("disturbed_slots")] + [
        line for line in [disturbance.made_again_text(
            report.machine.get(disturbance.MADE_AGAIN))] if line]


def slot_claim_lines(summaries, runs):
    """One short line where the runs a slot are too few for any fastest or
    slowest slot ever to be named: how many it would take; none otherwise."""
    found = [summary["slot_claims"] for summary in summaries
             if summary.get("slot_claims") and not summary["slot_claims"]["possible"]]
    if not found:
        return []
    return [f"no fastest or slowest slot can be named with {cells.plural(runs, 'run')} a "
            f"slot; it takes --runs {found[0]['runs_needed']}"]


def ratio_text(value):
    """A ratio in three significant digits, or a dash for none."""
    return "-" if value is None else f"{value:.3g}"


def verdict_text(comparison):
    """A comparison's verdict cell: where only the margin by which batches
    move held a difference back, the interval and that it is not shown
    beyond the margin; for disturbed runs, whose and how long they waited."""
    if comparison.get("within_batch_margin"):
        low, high = comparison["ratio_interval"]
        return f"~ ({low:.3g}..{high:.3g}, not shown beyond {comparison['margin_percent']:g} %)"
    if comparison.get("test_beyond_interval"):
        return (f"~ (p_holm {comparison['p_adjusted']:.2g}: the reruns differ, yet the "
                f"interval holds 1)")
    if comparison.get("set_aside"):
        return (f"{comparison['verdict']} (set aside: "
                f"{disturbance.row_text(comparison['set_aside'])})")
    if comparison["verdict"] == disturbance.WORD:
        names = ((comparison["against"], label(comparison)) if "against" in comparison
                 else ("OLD", "NEW"))
        return f"{disturbance.WORD} ({disturbance.row_text(comparison['disturbed'], names)})"
    return comparison["verdict"]


def comparison_figures(comparison):
    """The table cells of a comparison's ratio, its interval, p, Holm's p,
    verdict and path, which graphinv-time and its compare share."""
    interval = comparison["ratio_interval"]
    return [ratio_text(comparison["ratio"]),
            "-" if interval is None else f"{interval[0]:.3g}..{interval[1]:.3g}",
            f"{comparison['p']:.2g}", f"{comparison['p_adjusted']:.2g}", verdict_text(comparison),
            cells.path_text(comparison["same_path"])]


def comparison_cells(measure, name, comparison):
    """A comparison's row of the report's table, `name` its graph's."""
    return [name, label(comparison), comparison["against"]] + comparison_figures(comparison)


def footer(measure, report):
    """The table's last line: the sweep, its limit and how figures are made."""
    return (f"{cells.sweep_text(report)}, limit {report.settings.timeout_seconds:g} s; "
            f"paths: runs of one count of allocations; interval over slot medians, noise the "
            f"median spread of a slot's reruns (made apart: the batch's drift and the reruns' "
            f"noise together), slots tested by {seconds_stats.SLOT_TEST}")


def interval_end(summary, end):
    """One end of a summary's interval for CSV: "inf" where it lies over the
    limit, empty where there is no interval."""
    interval = summary["interval_seconds"]
    return "" if interval is None else cells.csv_number(interval[end], interval[end] is None)


def csv_summary(measure, summary, comparison):
    """A summary's CSV cells, with its comparison's where it has one."""
    number = cells.csv_number
    row = {"over_limit": summary["runs_over_limit"], "paths": summary["path_count"],
           "median_s": number(summary["median_seconds"], summary["median_over_limit"]),
           "interval_low_s": interval_end(summary, 0),
           "interval_high_s": interval_end(summary, 1),
           "interval_coverage": number(summary["interval_coverage"]),
           "cpu_median_s": number(summary["cpu_median_seconds"]),
           "noise_percent": number(summary["noise_percent"]),
           "noise_max_percent": number(summary["noise_max_percent"]),
           "slot_p": number(summary["slot_p"]),
           "slots_differ": cells.csv_bool(summary["slots_differ"]),
           "fastest_slot": summary["fastest_slot"], "slowest_slot": summary["slowest_slot"],
           "slots_over_limit": " ".join(map(str, summary["slots_over_limit"]))}
    if comparison:
        interval = comparison["ratio_interval"] or [None, None]
        row.update(against=comparison["against"], ratio=number(comparison["ratio"]),
                   ratio_low=number(interval[0]), ratio_high=number(interval[1]),
                   p=repr(comparison["p"]), p_holm=repr(comparison["p_adjusted"]),
                   verdict=comparison["verdict"],
                   same_path=cells.path_text(comparison["same_path"]))
    return row


def compare_reports(measure, old, new):
    """(comparisons, unmatched) of two reports of seconds (seconds_across)."""
    return seconds_across.compare_reports(old, new)


def compare_warnings(measure, old, new):
    """What compare says before comparing seconds (seconds_across)."""
    return seconds_across.compare_warnings(old, new)


def compare_settings(measure, old, new, fail_above):
    """The comparison's settings beside the reports' names (seconds_across)."""
    return seconds_across.compare_settings(old, new, fail_above)


def compare_cells(measure, row):
    """A row of compare's table."""
    return ([row["graph"], row["algorithm"], cells.seconds_text(row["old_median_seconds"]),
             cells.seconds_text(row["new_median_seconds"])] +
            comparison_figures(row) + [cells.paired_text(row["paired"])])


def compare_footer(measure, document):
    """compare's last line: how medians are compared and verdicts made."""
    rows, settings = document["results"]["comparisons"], document["settings"]
    return (f"ratio NEW/OLD of the medians over slots, its interval by bootstrap; paired: "
            f"{seconds_stats.PAIRED_TEST}; unpaired: {seconds_stats.UNPAIRED_TEST}; p_holm "
            f"over {cells.plural(len(rows), 'comparison')}; a verdict where "
            f"p_holm < {seconds_stats.ALPHA:g} and the interval lies on its side of 1, "
            f"~ otherwise; "
            f"{seconds_across.batch_text(settings, rows)}")


def compare_csv_row(measure, row):
    """A row of compare's CSV."""
    interval = row["ratio_interval"] or [None, None]
    return [row["graph"], row["algorithm"]] + [
        cells.csv_number(value) for value in
        (row["old_median_seconds"], row["new_median_seconds"], row["ratio"], *interval,
         row["p"], row["p_adjusted"])] + [
        row["verdict"], cells.path_text(row["same_path"]), cells.csv_bool(row["paired"]),
        row["test"], cells.csv_bool(row["within_batch_margin"])]


def slower_text(measure, row, share):
    """What --fail-above says of a row slower beyond `share` percent."""
    return (f"{row['graph']}, {row['algorithm']}: slower by more than {share:g} % "
            f"(ratio {ratio_text(row['ratio'])})")


def axis(measure, report, runs):
    """Runs over the limit are drawn on it, a dashed line."""
    return measure_record.Axis(lambda run: getattr(run, measure.field), measure.axis_label,
                              "median_seconds",
                              "interval_seconds", report.settings.timeout_seconds, True)


def drawn_summaries(measure, report):
    """What each panel draws of a timed graph's column, worked out from the
    runs rather than taken from the file: its paths, and the median over
    slot medians with its interval (the report's summaries' keys)."""
    drawn = []
    for graph in report.timed_graphs():
        for column in columns(report.settings).values():
            runs = report.runs_of(graph, column[1], column[0])
            if not runs:
                continue
            medians = [seconds_stats.median([seconds_stats.value(run) for run in members])
                       for members in seconds_stats.by_slot(runs).values()]
            interval = seconds_stats.median_interval(medians)
            drawn.append(dict(column_fields(graph, column),
                              paths=seconds_stats.paths(seconds_stats.by_slot(runs)),
                              median_seconds=seconds_stats.finite(seconds_stats.median(medians)),
                              interval_seconds=None if interval is None else [
                                  seconds_stats.finite(interval[0]),
                                  seconds_stats.finite(interval[1])]))
    return drawn


def table_columns(measure):
    return ["graph", "algorithm", "n", "edges", "runs", "paths", f"median_{measure.unit}",
            "95%_interval", "noise", "slots_differ", "fastest", "slowest", "over_limit_slots"]


def comparison_columns(measure):
    return ["graph", "algorithm", "against", "ratio", "95%_interval", "p", "p_holm", "verdict",
            "path"]


def csv_columns(measure):
    unit = measure.unit
    return ["graph", "algorithm", "n", "edges", "runs", "over_limit", "paths", f"median_{unit}",
            f"interval_low_{unit}", f"interval_high_{unit}", "interval_coverage",
            f"cpu_median_{unit}", "noise_percent", "noise_max_percent", "slot_p",
            "slots_differ", "fastest_slot", "slowest_slot", "slots_over_limit", "against",
            "ratio", "ratio_low", "ratio_high", "p", "p_holm", "verdict", "same_path",
            "refused", "failed", "ginac_version", "cln_version", "complete"]


def compare_table_columns(measure):
    return ["graph", "algorithm", f"old_{measure.unit}", f"new_{measure.unit}", "ratio",
            "95%_interval", "p", "p_holm", "verdict", "path", "test"]


def compare_csv_columns(measure):
    return ["graph", "algorithm", f"old_median_{measure.unit}", f"new_median_{measure.unit}",
            "ratio", "ratio_low", "ratio_high", "p", "p_holm", "verdict", "same_path", "paired",
            "test", "within_batch_margin"]


def worse_beyond(measure, rows, share):
    """The rows slower beyond `share` percent, for --fail-above."""
    return verdicts.slower_beyond(rows, share)


def median_text(measure, value):
    return "over the limit" if value is None else measure.value_text(value)


def compared_medians(measure, row):
    return row["old_median_seconds"], row["new_median_seconds"]


# A history page's ratios of seconds, to compare's own digits.
RATIO_DIGITS = 4


def slot_figures(measure, runs):
    """Each slot's median of its runs' figures, infinity standing for over
    the limit, as a history chart draws them."""
    slots = {}
    for run in runs:
        slots.setdefault(run.slot, []).append(float("inf") if run.over_limit
                                              else getattr(run, measure.field))
    return [seconds_stats.median(values) for values in slots.values()]


def page_text(measure, value, digits=3):
    """A figure as a history page writes it."""
    return history_axis.seconds_text(value, digits)

