"""The statistics of runs whose instructions inside the inversion callgrind
counted: per graph the median over seed slots with its distribution-free
interval, the paths by count, whether reruns counted alike, the fewest and
most instructions, and what the measure cost; between two sets of runs the
exact ratio. A count has no noise, so nothing here needs a test: a
difference is a difference. Runs are records.Run; a run over the limit
counts as more instructions than any."""

import math
import statistics

from . import seconds_stats

INFINITY = float("inf")


def count(run):
    """A run's instructions, infinite for a run over the limit."""
    return INFINITY if run.over_limit else run.instructions


def slot_counts(runs):
    """{slot: its count} in slot order: the upper median of its runs, a
    count one of them made (the one all made where reruns agree), and over
    the limit where half of them are."""
    return {slot: statistics.median_high([count(run) for run in members])
            for slot, members in seconds_stats.by_slot(runs).items()}


def paths(counts):
    """[{"instructions", "slots"}] of {slot: count}: each group of
    seconds_stats.path_groups() by its fewest, fewest first; a slot over the limit shows
    no path."""
    finite = {slot: value for slot, value in counts.items() if not math.isinf(value)}
    found = []
    for group in seconds_stats.path_groups(finite.values()):
        found.append({"instructions": group[0],
                      "slots": [slot for slot, value in finite.items() if value in group]})
    return found


def mismatched_slots(runs):
    """The slots whose finished reruns counted different instructions."""
    return [slot for slot, members in seconds_stats.by_slot(runs).items()
            if len({run.instructions for run in members if not run.over_limit}) > 1]


def reruns_checked(runs):
    """Whether any slot had two finished runs to compare."""
    return any(sum(not run.over_limit for run in members) > 1
               for members in seconds_stats.by_slot(runs).values())


def extreme_slots(counts, path_count):
    """(fewest, most) instructions' slot, named only where the slots took
    more than one path; a most over the limit only where it alone is."""
    if path_count < 2:
        return None, None
    ordered = sorted(counts, key=counts.get)
    fewest, most = ordered[0], ordered[-1]
    if sum(math.isinf(value) for value in counts.values()) > 1:
        most = None
    return fewest, most


def cost(runs):
    """(median native inversion seconds, median seconds of the whole run
    under callgrind, their ratio) over the runs that have both."""
    measured = [run for run in runs if not run.over_limit and run.callgrind_seconds is not None]
    native = seconds_stats.median([run.wall_seconds for run in measured])
    under = seconds_stats.median([run.callgrind_seconds for run in measured])
    return native, under, under / native if native else None


def summarise_graph(runs):
    """The statistics of one graph under one algorithm from its runs (see
    graphinv-time(1), OUTPUT, for each key)."""
    counts = slot_counts(runs)
    centre = seconds_stats.median(list(counts.values()))
    interval = seconds_stats.median_interval(list(counts.values()))
    found = paths(counts)
    fewest, most = extreme_slots(counts, len(found))
    native, under, slowdown = cost(runs)
    mismatched = mismatched_slots(runs)
    return {
        "measure": "instructions", "runs": len(runs),
        "runs_over_limit": sum(run.over_limit for run in runs), "slot_count": len(counts),
        "median_instructions": seconds_stats.finite(centre),
        "median_over_limit": centre is not None and math.isinf(centre),
        "interval_instructions": None if interval is None else [
            seconds_stats.finite(interval[0]), seconds_stats.finite(interval[1])],
        "interval_coverage": None if interval is None else round(interval[2], 4),
        "path_count": len(found), "paths": found, "path_tolerance": seconds_stats.PATH_TOLERANCE,
        "reruns_identical": not mismatched if reruns_checked(runs) else None,
        "mismatched_slots": mismatched,
        "fastest_slot": fewest, "slowest_slot": most,
        "slots_over_limit": [slot for slot, value in counts.items() if math.isinf(value)],
        "native_median_seconds": native, "callgrind_median_seconds": under,
        "slowdown": slowdown,
        "slot_medians": [{"slot": slot, "instructions": seconds_stats.finite(value)}
                         for slot, value in counts.items()],
    }


def compare_runs(old_runs, new_runs):
    """NEW against OLD: {"old_median_instructions", "new_median_instructions",
    "ratio", "ratio_interval", "paired", "common_slots", "verdict",
    "same_path"}. Paired over the common slots, the interval the lowest and
    highest ratio of one slot; unpaired, the medians over each side's."""
    old, new = slot_counts(old_runs), slot_counts(new_runs)
    common = [slot for slot in old if slot in new]
    if common:
        old, new = {slot: old[slot] for slot in common}, {slot: new[slot] for slot in common}
    old_centre = seconds_stats.median(list(old.values()))
    new_centre = seconds_stats.median(list(new.values()))
    slot_ratios = [seconds_stats.ratio(old[slot], new[slot]) for slot in common]
    known = [value for value in slot_ratios if value is not None]
    same = bool(common) and all(old[slot] == new[slot] for slot in common)
    return {
        "old_median_instructions": seconds_stats.finite(old_centre),
        "new_median_instructions": seconds_stats.finite(new_centre),
        "ratio": seconds_stats.ratio(old_centre, new_centre),
        "ratio_interval": [min(known), max(known)] if known and not same else None,
        "paired": bool(common), "common_slots": common,
        "verdict": verdict(old_centre, new_centre, same),
        "same_path": seconds_stats.same_path(old_runs, new_runs),
    }


def verdict(old, new, same):
    """"same instructions" where every common slot counted alike, else by
    the medians: "slower", "faster", or "same median" where they are
    equal though slots differ."""
    if same:
        return "same instructions"
    return "slower" if new > old else "faster" if new < old else "same median"
