"""batches.md from batches.json: how far this machine drifted while the
study ran, and how each way of comparing two batches (batches_methods)
fared on identical work and on real changes, every verdict made by
graphinv-time compare's own code from the batches' runs; the changes' true
ratios from batches side by side; and batches beside a busy loop, whose
disturbed runs graphinv-time made again."""


from batches import methods as batches_methods
from batches import slots as batches_slots
from common import bench_common
from graphinv_time.measures import noisy, seconds_across
from graphinv_time.model import batches, disturbance, records, reference
from graphinv_time.run import sweep_runner
from graphinv_time.stats import seconds_stats

# The goals the page weighs each method against.
GOAL_FALSE, GOAL_POWER, GOAL_ANSWERED, GOAL_RATIO = 0.02, 0.8, 0.9, 1.07
# The power goal is weighed on every change of at least this true ratio: the
# goal's 1.07 lies between the study's changes, and one called at a smaller
# ratio is called at a larger one.
GOAL_SMALLEST = 1.045
# The first share of the drift batches, by their start, calibrates each
# method's margin; pairs of the others check it.
CALIBRATION_SHARE = 1 / 3
# graphinv-time's default slots (0 to 5).
DEFAULT_SLOTS = 6


def percent(part, whole):
    return f"{part} of {whole} ({100 * part / whole:.1f} %)" if whole else "none"


def centre(report, label, normalised=False):
    """A graph's median over slot medians in a report, of seconds or of
    the ratio to the reference."""
    runs = report.runs_by_label()[(label, "default")]
    if normalised:
        runs = [reference.normalised(run) for run in runs]
    return seconds_across.centre(runs)


def true_ratios(true_batches):
    """{graph: [(the grown graph's true ratio in a side-by-side batch,
    whether it is corrected)]}: its ratio to the base graph beside it, over
    the base graph's ratio to itself beside it (what graphinv and
    graphinv_reference differ in) where the batch timed that, else alone."""
    found = {}
    for batch in true_batches:
        report = records.Report.from_json(batch["report"], "batches.json")
        labels = [graph.graph for graph in report.graphs]
        grown = centre(report, labels[0], True)
        base = centre(report, labels[1], True) if len(labels) > 1 else None
        found.setdefault(batch["graph"] + ".txt", []).append(
            (grown / (base or 1.0), base is not None))
    return found


def true_ratio(values):
    """The median of the corrected true ratios, or of all where none is."""
    chosen = [value for value, corrected in values if corrected] or [v for v, _ in values]
    return seconds_stats.median(chosen)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def spreads(values):
    """|b/a - 1| in percent over every pair of `values`."""
    return [100 * abs(b / a - 1) for index, a in enumerate(values) for b in values[index + 1:]]


def drift_rows(drift, reports, labels):
    """[(graph and kind, range of batch medians over their median, |A/A - 1|
    median and 95th percentile of raw seconds, the same of the ratio to the
    reference)] over pairs of batches of one kind, in percent."""
    lines = []
    for label in labels:
        for kind in ("base", "grown"):
            chosen = [index for index, batch in enumerate(drift) if batch["kind"] == kind]
            raw = [centre(reports[index], label) for index in chosen]
            ratio = spreads([centre(reports[index], label, True) for index in chosen])
            if len(raw) < 2:
                continue
            middle, own = seconds_stats.median(raw), spreads(raw)
            lines.append((f"{label} ({kind})", f"{min(raw) / middle:.3f}..{max(raw) / middle:.3f}",
                          seconds_stats.median(own), percentile(own, 0.95),
                          seconds_stats.median(ratio), percentile(ratio, 0.95)))
    return lines


def reference_drift_line(reports):
    medians = [reference.reference_median(report) for report in reports]
    middle = seconds_stats.median(medians)
    return (f"The reference's own batch medians lay at {min(medians) / middle:.3f}.."
            f"{max(medians) / middle:.3f} of their median.")


def split(drift):
    """(calibration indices, checking indices) of the drift batches."""
    ends = [batch["started"] for batch in drift]
    cut = min(ends) + CALIBRATION_SHARE * (max(ends) - min(ends))
    return ([index for index, end in enumerate(ends) if end <= cut],
            [index for index, end in enumerate(ends) if end > cut])


def method_figures(method, margin, checking, reports, labels, name=None):
    """What the page says of one method with `margin` (None: none found):
    on the checking pairs, false verdicts, each change's counts and answers."""
    rows = batches_methods.verdicts_of(checking, method, reports, margin or 0.0)
    changes = {label: batches_methods.change_counts(rows, label) for label in labels}
    return {"name": name or method.name, "margin": margin,
            "false": batches_methods.false_rate(rows), "changes": changes,
            "answered": batches_methods.answered_share(rows)}


# The methods as graphinv-time ships them: (its method, its margin).
SHIPPED = ((2, batches.REFERENCE_MARGIN_PERCENT), (0, batches.DEFAULT_MARGIN_PERCENT))


def all_method_figures(calibration, checking, reports, labels):
    """Each method with the margin the calibration pairs earn, then the
    default and raw seconds with graphinv-time's own margins."""
    found = [method_figures(method, batches_methods.calibrated(calibration, method, reports),
                            checking, reports, labels, f"{method.name}, calibrated")
             for method in batches_methods.METHODS]
    found += [method_figures(batches_methods.METHODS[index], margin, checking, reports, labels,
                             f"{batches_methods.METHODS[index].name}, as shipped")
              for index, margin in SHIPPED]
    return found


def goals_text(figures, labels, ratios):
    """Which goals a method meets, and by how much it misses the others."""
    called, answered = figures["false"]
    at_goal = [label for label in labels if ratios.get(label, 0) >= GOAL_SMALLEST]
    power = [figures["changes"][label] for label in at_goal]
    right = min((r / a for r, _, a, _ in power if a), default=None)
    reverse = sum(counts[1] for counts in figures["changes"].values())
    share = figures["answered"][0] / figures["answered"][1] if figures["answered"][1] else 0
    false = called / answered if answered else 0
    missed = []
    if false > GOAL_FALSE:
        missed.append(f"false verdicts {100 * false:.1f} % (goal <= {100 * GOAL_FALSE:g} %)")
    if right is not None and right < GOAL_POWER:
        missed.append(f"changes of {GOAL_SMALLEST}x and more called in as few as "
                      f"{100 * right:.0f} % (goal >= {100 * GOAL_POWER:g} % at {GOAL_RATIO}x)")
    if reverse:
        missed.append(f"{reverse} reverse verdicts (goal 0)")
    if share < GOAL_ANSWERED:
        missed.append(f"answers in {100 * share:.1f} % of rows (goal >= {100 * GOAL_ANSWERED:g} %)")
    return "meets every goal" if not missed else "misses: " + "; ".join(missed)


def methods_table(all_figures, labels, ratios):
    header = (["method", "margin", "identical work called"] +
              [f"{label} ({ratios[label]:.3f}x) called / reverse" for label in labels] +
              ["answered", "goals"])
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for figures in all_figures:
        margin = "none found" if figures["margin"] is None else f"{figures['margin']:g} %"
        cells = [figures["name"], margin, percent(*figures["false"])]
        for label in labels:
            right, reverse, answered, _ = figures["changes"][label]
            cells.append(f"{right} / {reverse} of {answered}")
        cells += [percent(*figures["answered"]), goals_text(figures, labels, ratios)]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def made_again_line(drift):
    """How many runs of the drift batches were made again, and stayed disturbed."""
    record = [entry for batch in drift
              for entry in batch["report"]["machine"].get(disturbance.MADE_AGAIN) or []]
    runs = sum(len(batch["report"]["results"]["runs"]) for batch in drift)
    still = sum(entry["still_disturbed"] for entry in record)
    return (f"{len(record)} reruns were made for {runs} runs, {still} of them disturbed "
            f"again.")


def loaded_lines(loaded):
    """The busy-loop batches against the quiet one, as compare words them."""
    quiet = batches_methods.report_of(loaded["quiet"])
    lines = ["| batch | runs made again | still disturbed | verdict against the quiet batch |",
             "|---|---|---|---|"]
    for key, name in (("busy_start", f"busy loop for its first {loaded['busy_seconds']:g} s"),
                      ("busy_all", "busy loop all through")):
        report = batches_methods.report_of(loaded[key])
        record = report.machine.get(disturbance.MADE_AGAIN) or []
        still = sum(entry["still_disturbed"] for entry in record)
        row = seconds_across.compare_reports(quiet, report)[0][0]
        lines.append(f"| {name} | {len(record)} | {still} | {noisy.verdict_text(row)} |")
    return lines


def page(document):
    """batches.md of the study's envelope."""
    results, settings = document["results"], document["settings"]
    drift = results["drift_batches"]
    reports = [batches_methods.report_of(batch["report"]) for batch in drift]
    labels = settings["graphs"]
    found = true_ratios(results["true_batches"])
    ratios = {label: true_ratio(values) for label, values in found.items()}
    calibration_indices, checking_indices = split(drift)
    calibration = batches_methods.make_pairs(drift, reports, calibration_indices)
    checking = batches_methods.make_pairs(drift, reports, checking_indices)
    all_figures = all_method_figures(calibration, checking, reports, labels)
    best = all_figures[len(batches_methods.METHODS)]
    minutes = (max(b["started"] for b in drift) - min(b["started"] for b in drift)) / 60
    lines = ["# Batches: comparing reports made at different times", "",
             f"{len(drift)} batches over {minutes:.0f} minutes on CPUs "
             f"{', '.join(map(str, sorted({b['cpu'] for b in drift})))}, each graphinv-time over "
             f"five graphs with --reference {settings['reference']}, batches of the graphs "
             f"and of the same graphs grown by a pendant edge (under the same names) in turn; "
             f"the first {len(calibration_indices)} calibrate each method's margin (the "
             f"smallest keeping identical work called in at most "
             f"{100 * batches_methods.FALSE_RATE:g} % of rows), the {len(checking)} pairs of the "
             f"other {len(checking_indices)} check it. The default, compare by the ratio to the "
             f"reference with its shipped margin, {goals_text(best, labels, ratios)} here. graphinv-time ships the "
             f"margins {batches.REFERENCE_MARGIN_PERCENT:g} % for the ratio to the reference and "
             f"{batches.DEFAULT_MARGIN_PERCENT:g} % for raw seconds (dated "
             f"{batches.STUDY_DATE}).", "",
             "## The methods on the checking pairs", ""]
    lines += methods_table(all_figures, labels, ratios)
    raw = all_figures[0]
    lines += ["", "Called: the change called in its true direction (slower where the later "
              "batch is the grown one, faster otherwise); reverse: the other way. Answered: rows "
              "neither disturbed nor untestable. Raw seconds, fixed margin: compare on reports "
              "timed without a reference, the margin what a calibration stored on this machine "
              f"would hold; calibrated on the first {len(calibration_indices)} batches it called "
              f"{percent(*raw['false'])} of identical rows in the later ones. Raw seconds, margin "
              "widened by the pair's drift: each pair's margin widened by how far its reference "
              "moved between the two batches (each batch measuring its own drift), a softer "
              "form of refusing where the drift is large. Ratio to the reference: compare's "
              "default where both reports timed one (--reference).", "",
              "## The changes' true ratios", "",
              "Each grown graph timed with its base graph as the reference beside every run, "
              "over the base graph beside itself, in one batch (the two programs' own "
              "difference divided out); two rounds on one CPU.", "",
              "| graph | true ratios |", "|---|---|"]
    lines += [f"| {label} | " + ", ".join(f"{value:.3f}" + ("" if corrected else " (uncorrected)")
                                          for value, corrected in values) + " |"
              for label, values in found.items()]
    lines += ["", "## The machine's drift while the study ran", "",
              "Per graph and kind of batch: the batch medians' range over their median, and "
              "|A/A - 1| in percent over pairs of batches of one kind, of raw seconds and of the "
              "ratio to the reference.", "",
              "| graph | batch medians | raw median | raw 95th | ratio median | ratio 95th |",
              "|---|---|---|---|---|---|"]
    lines += [f"| {name} | {spread} | {a:.1f} | {b:.1f} | {c:.1f} | {d:.1f} |"
              for name, spread, a, b, c, d in drift_rows(drift, reports, labels)]
    lines += ["", reference_drift_line(reports), "", "## Disturbed runs made again", "",
              f"A slot's round whose run or reference {disturbance.RULE_TEXT} is made again at "
              f"the end of the sweep, up to {sweep_runner.RERUN_PASSES} times, the reruns at "
              f"most {100 * sweep_runner.RERUN_SHARE:g} % of the sweep's runs; compare sets runs "
              f"still disturbed aside where every slot keeps a quiet run, and gives no verdict "
              f"where one keeps none. In the drift batches {made_again_line(drift)} Batches of "
              f"{labels[0]} on CPU {results['loaded']['cpu']} beside a busy loop pinned there "
              f"(under the reference the counts hold the references beside the runs):", ""]
    lines += loaded_lines(results["loaded"])
    if results.get("slots"):
        lines += ["", "## Seed slots against natural runs", "",
                  f"Each graph in {batches_slots.SLOTS} slots and as many natural runs (no "
                  f"seed fixed) in turn on one CPU, {batches_slots.RUNS} rounds; the median over "
                  f"the first k slots' medians against the natural runs' median.", ""]
        lines += batches_slots.page_lines(results["slots"], DEFAULT_SLOTS)
    lines += ["", "## Machine", ""] + bench_common.machine_lines(document["machine"])
    if document.get("note"):
        lines += ["", f"Note: {document['note']}"]
    return "\n".join(lines) + "\n"

