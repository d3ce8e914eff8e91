"""Comparisons of two reports of wall seconds, graph by graph: paired by
slot where they can be, within one batch as they are, across batches by
the ratio to the reference timed beside each run where both reports timed
one (model/reference) or else by raw seconds beyond the batch margin; runs
the machine disturbed set aside where each slot keeps a quiet run, else
costing the verdict; and the words compare's footer and warnings put on it."""

from ..model import batches
from ..model import disturbance
from ..model import reference
from ..model import records
from ..model import versions
from ..stats import seconds_stats
from ..stats import verdicts


def with_disturbance(row, old_runs, new_runs):
    """`row` with "disturbed" (disturbance.sides) where either side's runs
    waited for their CPU beyond the rule; as it was otherwise."""
    found = disturbance.sides(old_runs, new_runs)
    return dict(row, disturbed=found) if found else row


def is_paired(old, new, old_runs, new_runs):
    """Pairs by slot: the same slots on both sides, the same GiNaC build."""
    slots = [{run.slot for run in runs} for runs in (old_runs, new_runs)]
    return slots[0] == slots[1] and versions.same_build(old.machine, new.machine)


def compare_reports(old, new, method=None):
    """(comparisons, unmatched): NEW against OLD for every graph and
    algorithm both timed, with Holm's adjustment and verdicts, carried as
    batches.method_of says (`method` where given: within one batch, by the
    ratio to the reference timed beside each run, or by raw seconds beyond
    the batch margin), and the "label, algorithm" of those only one side
    timed."""
    method = method or batches.method_of(old, new)
    both, unmatched = records.matched_runs(old, new)
    rows = [compared_row(key, old, new, old_runs, new_runs, method)
            for key, old_runs, new_runs in both]
    return verdicts.decide(rows, batches.comparison_margin(old, new, method)), unmatched


def compared_row(key, old, new, old_runs, new_runs, method):
    """The row of `key` (label, column): where runs (or, by the reference,
    their references) stayed disturbed yet every slot of both sides keeps a
    quiet run, compared on the quiet runs with the others named under
    "set_aside"; where a slot keeps none, on all of them, "disturbed"."""
    row = {"graph": key[0], "algorithm": key[1]}
    found = disturbance.sides(*disturbance_runs(old_runs, new_runs, method))
    by_reference = method == batches.BY_REFERENCE
    if found and all(disturbance.every_slot_quiet(runs, by_reference)
                     for runs in (old_runs, new_runs)):
        return dict(row, **compared_runs(old, new, disturbance.quiet(old_runs, by_reference),
                                         disturbance.quiet(new_runs, by_reference), method),
                    set_aside=found)
    return with_disturbance(dict(row, **compared_runs(old, new, old_runs, new_runs, method)),
                            *disturbance_runs(old_runs, new_runs, method))


def compared_runs(old, new, old_runs, new_runs, method):
    """seconds_stats.compare_runs of two sides' runs, by the ratio of each
    run to its reference under batches.BY_REFERENCE (the medians shown
    still the seconds')."""
    paired = is_paired(old, new, old_runs, new_runs)
    if method != batches.BY_REFERENCE:
        return seconds_stats.compare_runs(old_runs, new_runs, paired)
    row = seconds_stats.compare_runs([reference.normalised(run) for run in old_runs],
                                     [reference.normalised(run) for run in new_runs], paired)
    return dict(row, old_median_seconds=centre(old_runs), new_median_seconds=centre(new_runs))


def centre(runs):
    """The median over slot medians of `runs`' seconds (None over the limit)."""
    return seconds_stats.finite(seconds_stats.median(
        [seconds_stats.median([seconds_stats.value(run) for run in members])
         for members in seconds_stats.by_slot(runs).values()]))


def disturbance_runs(old_runs, new_runs, method):
    """The runs the disturbance rule judges on each side: under
    batches.BY_REFERENCE the references beside them as well."""
    if method != batches.BY_REFERENCE:
        return old_runs, new_runs
    return (old_runs + reference.reference_runs(old_runs),
            new_runs + reference.reference_runs(new_runs))


def compare_warnings(old, new):
    """What compare says before comparing: how the reports' machines differ,
    and where reports of different batches share no reference."""
    found = [f"the reports differ in {difference}; their seconds may differ for that "
             "alone" for difference in batches.differences(old, new)]
    if batches.method_of(old, new) == batches.BY_MARGIN:
        found.append("the reports are of different batches and did not both time one "
                     "reference, so their raw seconds carry the machine's drift between them; "
                     f"time both with --reference (see {batches.STUDY})")
    return found


def compare_settings(old, new, fail_above):
    """The comparison's settings beside the reports' names: how it is
    carried, its margin and where that comes from, and the machine's drift
    from OLD to NEW as the reference measured it (None without one)."""
    method = batches.method_of(old, new)
    return {"fail_above_percent": fail_above, "same_batch": batches.same_batch(old, new),
            "method": method, "batch_margin_percent": batches.comparison_margin(old, new, method),
            "margin_source": batches.margin_source(old, new, method),
            "reference_drift": reference.drift(old, new)}


def batch_text(settings, rows):
    """The footer's words on batches: one batch, or how a verdict across
    batches is carried, the margin it must go beyond and where that margin
    comes from, and what the other verdicts mean."""
    margin, method = settings["batch_margin_percent"], settings.get("method")
    if settings["same_batch"]:
        text = "OLD and NEW are of one batch"
    else:
        carried = ("each run's seconds as a share of the reference's timed beside it, "
                   if method == batches.BY_REFERENCE else "the raw seconds, ")
        text = (f"OLD and NEW are of different batches, compared by {carried}a verdict "
                f"needing the ratio's interval beyond {margin:g} %, a margin from "
                f"{settings.get('margin_source') or 'the reports'}; ~ (LOW..HIGH, not shown "
                f"beyond {margin:g} %) where only that holds it back")
        if settings.get("reference_drift") is not None:
            text += (f"; the reference took {settings['reference_drift']:.3g} times as long "
                     f"in NEW as in OLD")
    if any(row["verdict"] == verdicts.UNTESTABLE for row in rows):
        text += (f"; {verdicts.UNTESTABLE} where these runs or this many comparisons cannot "
                 f"bring p_holm under {seconds_stats.ALPHA:g}")
    if any(row.get("set_aside") for row in rows):
        text += (f"; set aside: runs that {disturbance.RULE_TEXT} even when made again, where "
                 f"every slot kept a quiet run")
    if any(row["verdict"] == disturbance.WORD for row in rows):
        text += (f"; {disturbance.WORD}, and no verdict, where a side has runs that "
                 f"{disturbance.RULE_TEXT} even when made again")
    return text
