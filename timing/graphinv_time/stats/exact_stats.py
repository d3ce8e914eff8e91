"""The statistics of an exact count, the same in every rerun of a slot (the
instructions callgrind counts, the heap's peak bytes): per graph the median
over seed slots with its distribution-free interval, the paths by count,
whether reruns counted alike, the least and most, and what the rerun that
made the count cost; between two sets of runs the exact ratio. A count has
no noise, so nothing here needs a test: a difference is a difference. Runs
are records.Run; a run over the limit counts as more than any. A Count
names the run fields read and the keys written."""

import math
import statistics
import typing

from . import seconds_stats

INFINITY = float("inf")


class Count(typing.NamedTuple):
    """What is counted: the measure's name, the run field of the count (also
    the key of it in summaries), the run field of the seconds its rerun took,
    and the words of a comparison's verdicts (more, less, all alike)."""
    measure: str
    field: str
    rerun_seconds: str
    more: str
    less: str
    same: str


def count(run, field):
    """A run's count, infinite for a run over the limit."""
    return INFINITY if run.over_limit else getattr(run, field)


def slot_counts(runs, field):
    """{slot: its count} in slot order: the upper median of its runs, a
    count one of them made (the one all made where reruns agree), and over
    the limit where half of them are."""
    return {slot: statistics.median_high([count(run, field) for run in members])
            for slot, members in seconds_stats.by_slot(runs).items()}


def paths(counts, field):
    """[{field, "slots"}] of {slot: count}: each group of
    seconds_stats.path_groups() by its least, least first; a slot over the
    limit shows no path."""
    finite = {slot: value for slot, value in counts.items() if not math.isinf(value)}
    return [{field: group[0], "slots": [slot for slot, value in finite.items() if value in group]}
            for group in seconds_stats.path_groups(finite.values())]


def mismatched_slots(runs, field):
    """The slots whose finished reruns counted differently."""
    return [slot for slot, members in seconds_stats.by_slot(runs).items()
            if len({getattr(run, field) for run in members if not run.over_limit}) > 1]


def reruns_checked(runs):
    """Whether any slot had two finished runs to compare."""
    return any(sum(not run.over_limit for run in members) > 1
               for members in seconds_stats.by_slot(runs).values())


def extreme_slots(counts, path_count):
    """(least, most) slot, named only where the slots took more than one
    path; a most over the limit only where it alone is."""
    if path_count < 2:
        return None, None
    ordered = sorted(counts, key=counts.get)
    least, most = ordered[0], ordered[-1]
    if sum(math.isinf(value) for value in counts.values()) > 1:
        most = None
    return least, most


def cost(runs, rerun_seconds):
    """(median native inversion seconds, median seconds of the whole rerun,
    their ratio) over the runs that have both."""
    measured = [run for run in runs
                if not run.over_limit and getattr(run, rerun_seconds) is not None]
    native = seconds_stats.median([run.wall_seconds for run in measured])
    under = seconds_stats.median([getattr(run, rerun_seconds) for run in measured])
    return native, under, under / native if native else None


def summarise_graph(runs, counted_as):
    """The statistics of one graph under one algorithm from its runs of the
    Count `counted_as` (see graphinv-time(1), OUTPUT, for each key)."""
    field = counted_as.field
    counts = slot_counts(runs, field)
    centre = seconds_stats.median(list(counts.values()))
    interval = seconds_stats.median_interval(list(counts.values()))
    found = paths(counts, field)
    least, most = extreme_slots(counts, len(found))
    native, under, slowdown = cost(runs, counted_as.rerun_seconds)
    mismatched = mismatched_slots(runs, field)
    return {
        "measure": counted_as.measure, "runs": len(runs),
        "runs_over_limit": sum(run.over_limit for run in runs), "slot_count": len(counts),
        f"median_{field}": seconds_stats.finite(centre),
        "median_over_limit": centre is not None and math.isinf(centre),
        f"interval_{field}": None if interval is None else [
            seconds_stats.finite(interval[0]), seconds_stats.finite(interval[1])],
        "interval_coverage": None if interval is None else round(interval[2], 4),
        "path_count": len(found), "paths": found, "path_tolerance": seconds_stats.PATH_TOLERANCE,
        "reruns_identical": not mismatched if reruns_checked(runs) else None,
        "mismatched_slots": mismatched,
        "fastest_slot": least, "slowest_slot": most,
        "slots_over_limit": [slot for slot, value in counts.items() if math.isinf(value)],
        "native_median_seconds": native,
        counted_as.rerun_seconds.replace("_seconds", "_median_seconds"): under,
        "slowdown": slowdown,
        "slot_medians": [{"slot": slot, field: seconds_stats.finite(value)}
                         for slot, value in counts.items()],
    }


def compare_runs(old_runs, new_runs, counted_as):
    """NEW against OLD: {"old_median_FIELD", "new_median_FIELD", "ratio",
    "ratio_interval", "paired", "common_slots", "verdict", "same_path"}.
    Paired over the common slots, the interval the lowest and highest ratio
    of one slot; unpaired, the medians over each side's."""
    field = counted_as.field
    old, new = slot_counts(old_runs, field), slot_counts(new_runs, field)
    common = [slot for slot in old if slot in new]
    if common:
        old, new = {slot: old[slot] for slot in common}, {slot: new[slot] for slot in common}
    old_centre = seconds_stats.median(list(old.values()))
    new_centre = seconds_stats.median(list(new.values()))
    slot_ratios = [seconds_stats.ratio(old[slot], new[slot]) for slot in common]
    known = [value for value in slot_ratios if value is not None]
    same = bool(common) and all(old[slot] == new[slot] for slot in common)
    return {
        f"old_median_{field}": seconds_stats.finite(old_centre),
        f"new_median_{field}": seconds_stats.finite(new_centre),
        "ratio": seconds_stats.ratio(old_centre, new_centre),
        "ratio_interval": [min(known), max(known)] if known and not same else None,
        "paired": bool(common), "common_slots": common,
        "verdict": verdict(old_centre, new_centre, same, counted_as),
        "same_path": seconds_stats.same_path(old_runs, new_runs),
    }


def verdict(old, new, same, counted_as):
    """The Count's word for all alike where every common slot counted alike,
    else by the medians: more, less, or "same median" where they are equal
    though slots differ."""
    if same:
        return counted_as.same
    return counted_as.more if new > old else counted_as.less if new < old else "same median"
