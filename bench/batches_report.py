"""batches.md from batches.json: how far whole batches of one build moved
here, and what graphinv-time compare calls between two batches of identical
work and of a known difference. Every verdict is recomputed from the
batches' runs by compare as it ships, so the page follows its rules."""

import math
import statistics

import batches_power
import bench_common
from graphinv_time.measures import instructions, noisy, wall
from graphinv_time.model import batches, disturbance, records
from graphinv_time.stats import seconds_stats, verdicts

CALLED = ("faster", "slower")
# A known difference counts as seen where compare calls it in at least this
# share of pairs.
POWER = 0.8
# The margins the page weighs against each other, in percent.
MARGINS = (0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 10.0, 15.0)


def report_of(batch):
    """A batch of batches.json as the records.Report compare reads, each run
    with its wait and build where the batch holds them; the margin the batch
    stored left out, so that compare applies today's default."""
    count = len(batch["runs"])
    waits, names = batch.get("waits", [None] * count), batch.get("builds", [None] * count)
    runs = [records.Run(graph=graph, algorithm="default", slot=slot, run=run,
                        wall_seconds=wall, cpu_seconds=cpu, fingerprint=fingerprint,
                        instructions=counted[0] if counted else None,
                        over_limit=wall is None or (bool(counted) and counted[0] is None),
                        waited_seconds=waited, build=name)
            for (graph, slot, run, wall, cpu, fingerprint, *counted), waited, name
            in zip(batch["runs"], waits, names)]
    machine = {key: value for key, value in batch["machine"].items()
               if key != "batch_margin_percent"}
    return records.Report(records.Sweep.from_json(batch["settings"]), machine, True,
                          [records.GraphEntry.from_json(graph) for graph in batch["graphs"]],
                          runs)


def rows(old, new):
    """compare's rows of NEW against OLD, keyed by graph label, and the same
    rows as the test within each batch alone would call them."""
    found = wall.WALL.compare_reports(old, new)[0]
    alone = verdicts.decide([dict(row) for row in found], 0.0)
    return {row["graph"]: row for row in found}, {row["graph"]: row for row in alone}


def known_row(old, new, label, grown, found):
    """compare's row of `old`'s graph `label` against `new`'s graph `grown`,
    as if `new` held it under that label: Holm's correction over it and the
    pair's other rows `found`, with the margin compare applies."""
    old_runs = old.runs_by_label()[(label, "default")]
    new_runs = new.runs_by_label()[(grown, "default")]
    paired = noisy.is_paired(old, new, old_runs, new_runs)
    row = dict(seconds_stats.compare_runs(old_runs, new_runs, paired), graph=label)
    others = [dict(other) for key, other in found.items() if key not in (label, grown)]
    return verdicts.decide([row] + others, batches.comparison_margin(old, new))[0]


def redecided(compared, margin):
    """The A/A rows of every pair decided again, as if the margin were
    `margin` (Holm's correction over each pair's rows, as compare makes it)."""
    return [row for found, _ in compared
            for row in verdicts.decide([dict(row) for row in found.values()], margin)]


def redecided_known(found, margin):
    """Known-difference rows decided again with `margin`, each alone."""
    return [verdicts.decide([dict(row)], margin)[0] for row in found]


def drift_percent(ratio):
    """How far a ratio of two batches' medians lies from 1, in percent."""
    return 100 * (max(ratio, 1 / ratio) - 1)


def percentile(values, share):
    """The value at `share` of the sorted values (nearest rank)."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def analyse(document):
    """The page's figures from the pairs: calibration drift and the margin it
    earns, the checking pairs' A/A verdicts with and without the margin, the
    known differences, compare's power, the builds side by side, the loaded
    pair and four batches of one CPU compared pairwise; rows with disturbed
    runs set apart throughout."""
    settings, results = document["settings"], document["results"]
    pairs = results["pairs"]
    reports = [[report_of(batch) for batch in pair["batches"]] for pair in pairs]
    first = settings["calibration_pairs"]
    calibration, checking = reports[:first], reports[first:]
    compared = [rows(a, b) for a, b in calibration + checking]
    drifts = {label: [drift_percent(found[label]["ratio"]) for found, _ in compared[:first]
                      if label in found and found[label]["ratio"] and
                      not found[label].get("disturbed")]
              for label in settings["graphs"] + settings["grown_cycles"]}
    every = [row for found, _ in compared[first:] for row in found.values()]
    aa = batches_power.quiet(every)
    raw = batches_power.quiet([row for _, alone in compared[first:] for row in alone.values()])
    known = {grown: [known_row(a, b, settings["cycle"], grown, found)
                     for (a, b), (found, _) in zip(checking, compared[first:])]
             for grown in settings["grown_cycles"]}
    margins = {margin: (called(batches_power.quiet(redecided(compared[first:], margin))),
                        {grown: sum(row["verdict"] == "slower" for row in
                                    redecided_known(rows_, margin))
                         for grown, rows_ in known.items()})
               for margin in sorted({*MARGINS, batches.DEFAULT_MARGIN_PERCENT})}
    margin = batches.DEFAULT_MARGIN_PERCENT
    builds = [report_of(batch) for batch in results.get("build_batches", [])]
    loaded = [[report_of(batch) for batch in pair["batches"]]
              for pair in results.get("loaded_pairs", [])]
    return {"drifts": drifts, "aa": aa, "raw": raw, "known": known, "margins": margins,
            "set_apart": len(every) - len(aa),
            "disturbed": batches_power.disturbed_runs([r for pair in reports for r in pair]),
            "earned": batches_power.calibrated([list(found.values())
                                                for found, _ in compared[:first]]),
            "power": {factor: batches_power.power_across(checking, factor, margin)
                      for factor in batches_power.ACROSS},
            "within": batches_power.within(builds) if builds else None,
            "builds": len(builds), "loaded": [batches_power.loaded(*pair) for pair in loaded],
            "four": four_batches(pairs, reports, first), "margin": margin}


def four_batches(pairs, reports, first):
    """The rows of four batches made back to back on one CPU, each compared
    with each: the first two checking pairs on the first checking pair's CPU."""
    cpu = pairs[first]["cpu"] if len(pairs) > first else None
    chosen = [index for index in range(first, len(pairs)) if pairs[index]["cpu"] == cpu][:2]
    batches_made = [report for index in chosen for report in reports[index]]
    return [row for i, old in enumerate(batches_made) for new in batches_made[i + 1:]
            for row in rows(old, new)[0].values()]


def instruction_rows(document):
    """The rows of the instruction batches, each compared with each."""
    made = [report_of(batch) for batch in document["results"].get("instruction_batches", [])]
    return [row for i, old in enumerate(made) for new in made[i + 1:]
            for row in instructions.INSTRUCTIONS.compare_reports(old, new)[0]]


def called(found):
    return sum(row["verdict"] in CALLED for row in found)


def share_text(part, whole):
    return f"{part} of {whole} ({100 * part / whole:.1f} %)" if whole else "none"


def known_rows(known):
    """The page's table of known differences, and the smallest ratio called
    in at least POWER of the pairs (None if none is)."""
    lines, smallest = [], None
    for grown, found in known.items():
        ratios = [row["ratio"] for row in found if row["ratio"]]
        slower = sum(row["verdict"] == "slower" for row in found)
        median = statistics.median(ratios) if ratios else None
        median_text = "none" if median is None else f"{median:.3f}"
        lines.append(f"| {grown} | {median_text} | {slower} of {len(found)} | "
                     f"{sum(row['verdict'] == 'faster' for row in found)} |")
        if found and slower >= POWER * len(found) and median is not None:
            smallest = median if smallest is None else min(smallest, median)
    return lines, smallest


def summary_lines(found, settings):
    """The page's opening paragraph: the drift, the margin it earns and the
    default's false verdicts and power."""
    power = found["power"]
    return [
        f"{drift_text(found, settings)} The smallest margin at which compare called at most "
        f"{batches_power.FALSE_RATE:.0%} of those pairs' rows of identical work faster or "
        f"slower is {earned_text(found['earned'])}; graphinv-time's default batch margin is "
        f"{found['margin']:g} %. With it, over the other "
        f"{settings['pairs'] - settings['calibration_pairs']} pairs, compare called "
        f"{share_text(called(found['aa']), len(found['aa']))} rows of identical work faster "
        f"or slower ({interval_text(called(found['aa']), len(found['aa']))}; the test within each batch alone would have called "
        f"{share_text(called(found['raw']), len(found['raw']))}), and called slower "
        + ", ".join(f"{share_text(*power[factor])} rows {factor:g} times as long"
                    for factor in batches_power.ACROSS) + ". "
        f"{found['set_apart']} rows of those pairs had disturbed runs and were set apart; "
        f"beside a busy loop on its CPU a batch's runs waited and compare called "
        f"{loaded_text(found['loaded'])}. These figures are this machine's, under the load "
        "named below; another machine earns its own margin with make bench-batches.", "",
        "What carries to another batch: ratios between columns interleaved in one batch "
        "(graphinv-time --build, --algorithm), fingerprints and instruction counts. Absolute "
        "seconds are each batch's own, and so are the intervals computed inside one batch.",
        ""]


def drift_text(found, settings):
    """How far whole batches moved in the calibration pairs, in a sentence;
    where every row of them had disturbed runs, that it is not known."""
    drift = [value for values in found["drifts"].values() for value in values]
    pairs = f"{settings['calibration_pairs']} calibration pairs of batches"
    if not drift:
        return (f"No graph median of the {pairs} was free of disturbed runs, so how far "
                f"batches move on this machine is not known from them.")
    return (f"On this machine whole batches of one build moved against each other by "
            f"{percentile(drift, 0.95):.1f} % at the 95th percentile of {len(drift)} graph "
            f"medians (largest {max(drift):.1f} %) in {pairs}.")


def earned_text(margin):
    return (f"none up to {batches_power.MARGIN_GRID[-1]:g} %" if margin is None
            else f"{margin:g} %")


def interval_text(part, whole):
    """"95 % interval 0.0..7.1 %" of a rate seen `part` times in `whole`."""
    low, high = batches_power.rate_interval(part, whole)
    return f"95 % interval {100 * low:.1f}..{100 * high:.1f} %"


def loaded_text(loaded):
    """What compare called in the loaded pairs, and what it would have called
    without the guard."""
    rows = [row for pair in loaded for row in pair]
    if not rows:
        return "nothing, there being no loaded pair"
    guarded = sum(verdict == disturbance.WORD for _, verdict, *_ in rows)
    bare = sum(verdict in CALLED for _, _, verdict, *_ in rows)
    return (f"{guarded} of {len(rows)} rows {disturbance.WORD} and nothing faster or slower, "
            f"where without the guard it would have called {bare} of them")


def drift_lines(found):
    lines = ["## Drift between two batches of identical work", "",
             "Calibration pairs: |ratio − 1| of the medians over slots, in percent, rows with "
             "disturbed runs set apart.", "",
             "| graph | pairs | median | 95th percentile | largest |", "|---|---|---|---|---|"]
    for label, values in found["drifts"].items():
        if values:
            lines.append(f"| {label} | {len(values)} | {statistics.median(values):.1f} | "
                         f"{percentile(values, 0.95):.1f} | {max(values):.1f} |")
    return lines + [""]


def power_lines(found, settings):
    """Compare's power across batches: B's seconds scaled, and the grown cycles."""
    known_lines, smallest = known_rows(found["known"])
    lines = ["## Power across batches", "",
             f"Each checking pair's batch B with every run's seconds scaled by a known factor, "
             f"against its batch A, decided with the default margin of {found['margin']:g} %: "
             "the measured noise of two batches with a known difference laid on it.", "",
             "| B's seconds scaled by | rows called slower |", "|---|---|"]
    lines += [f"| {factor:g} | {share_text(*found['power'][factor])}, "
              f"{interval_text(*found['power'][factor])} |"
              for factor in batches_power.ACROSS]
    lines += ["", f"The {settings['cycle']} of batch A against the cycle grown by a few nodes, "
              "under the same name, in batch B of the same pair: a real difference of about "
              "1.09, 1.2 and 1.4 times.", "",
              "| B's graph | median ratio | called slower | called faster |",
              "|---|---|---|---|"] + known_lines
    lines.append("")
    lines.append(f"The smallest known difference called slower in at least {POWER:.0%} of the "
                 f"pairs is a ratio of {smallest:.3f}." if smallest else
                 f"No known difference was called slower in {POWER:.0%} of the pairs.")
    return lines + [""]


def margin_lines(found):
    lines = ["## What each margin would call", "",
             "The checking pairs' rows decided again with other margins: false verdicts "
             "between batches of identical work, and how often each known difference is "
             "called slower.", "",
             "| margin | identical work called faster or slower | " +
             " | ".join(f"{grown} called slower" for grown in found["known"]) + " |",
             "|---|---|" + "---|" * len(found["known"])]
    for margin_tried, (false, seen) in found["margins"].items():
        lines.append(f"| {margin_tried:g} % | {share_text(false, len(found['aa']))} | " +
                     " | ".join(f"{seen[grown]} of {len(found['known'][grown])}"
                                for grown in found["known"]) + " |")
    return lines + [""]


def within_lines(found, settings):
    """Builds side by side in one batch: identical copies, and the second's
    seconds scaled by 1 % and 2 %."""
    if not found["within"]:
        return []
    figures, ratio = found["within"]
    return ["## Builds side by side within one batch", "",
            f"{found['builds']} batches of two copies of one build (graphinv-time --build "
            f"a=... --build b=...) over {', '.join(settings['graphs'])}, the copies taking "
            f"turns first in each slot's round; b against a within each batch (no margin). "
            f"The copies' median ratio was {ratio:.4f}.", "",
            "| b's seconds scaled by | rows called slower |", "|---|---|",
            f"| 1 (identical) | {share_text(*figures[1.0])} called faster or slower, "
            f"{interval_text(*figures[1.0])} |"] + [
            f"| {factor:g} | {share_text(*figures[factor])}, {interval_text(*figures[factor])} |"
            for factor in batches_power.WITHIN] + [""]


def disturbed_lines(found):
    """The runs set apart, and the pair made beside a busy loop."""
    disturbed, runs = found["disturbed"]
    lines = ["## Disturbed runs", "",
             f"A run is disturbed where it {disturbance.RULE_TEXT.replace('their', 'its')}; "
             f"a row with disturbed runs on either side gets no verdict. In the quiet pairs "
             f"{share_text(disturbed, runs)} runs were disturbed, and "
             f"{found['set_apart']} rows of the checking pairs were set apart for them.", ""]
    for loaded in found["loaded"]:
        lines += ["A pair made on one CPU, its batch B beside a busy loop pinned to that CPU: "
                  "compare as it ships, and what it would say without the guard.", "",
                  "| graph | verdict | without the guard | ratio | B's disturbed runs | "
                  "their wait |", "|---|---|---|---|---|---|"]
        lines += [f"| {graph} | {verdict} | {bare} | {ratio:.3g} | {runs_text} | {wait:.3g} s |"
                  for graph, verdict, bare, ratio, runs_text, wait in loaded] + [""]
    return lines


def page(document):
    """The Markdown page."""
    view, settings = bench_common.report_view(document), document["settings"]
    found = analyse(document)
    lines = ["# Batches: what carries from one to the next", ""]
    lines += summary_lines(found, settings) + drift_lines(found) + power_lines(found, settings)
    lines += margin_lines(found) + within_lines(found, settings) + disturbed_lines(found)
    lines += ["## Four batches of one build", "",
              f"Four batches made back to back on one CPU, each compared with each: "
              f"{share_text(called(found['four']), len(found['four']))} rows called faster or "
              "slower.", "",
              "## Instruction counts, batch against batch", ""]
    counted = instruction_rows(document)
    same = sum(row["verdict"] == "same instructions" for row in counted)
    lines += [f"{len(document['results'].get('instruction_batches', []))} batches under "
              f"--measure instructions over {', '.join(settings['graphs'])}, each compared with "
              f"each: {same} of {len(counted)} rows \"same instructions\", every common slot "
              "counting alike.", "",
              "## How it was measured", "",
              f"{settings['pairs']} pairs of batches; each batch one graphinv-time process over "
              f"{', '.join(settings['graphs'] + settings['grown_cycles'])} with its defaults "
              "(seed slots 0 to 5, 3 runs each); the two batches of a pair back to back on one "
              f"CPU, pairs taking the CPUs {', '.join(map(str, settings['cpus']))} in turn. The "
              f"first {settings['calibration_pairs']} pairs calibrate the margin; compare's "
              "verdicts are counted on the others, by its own rule: a verdict where Holm's p is "
              "under 0.05, the ratio's interval lies beyond the batch margin and neither side "
              "has disturbed runs.", "",
              "## Machine", ""] + view["machine"] + [view["load_at_end"], ""]
    if view["note"]:
        lines += [f"Note: {view['note']}", ""]
    return "\n".join(lines)
