"""The statistics of timed runs: per graph the paths GiNaC took (by their
fingerprints), the median over seed slots with a distribution-free 95 %
interval, the noise of reruns, and whether slots differ beyond it; between
two sets of runs the ratio of medians, its interval and a test. Runs are
records.Run; a run over the limit counts as longer than any time. The rank
tests are rank_tests', the ratio's interval bootstrap's: graphinv-time and
the studies both call it."""

import math
import statistics

from graphinv_time.stats import bootstrap, rank_tests

INFINITY = float("inf")
ALPHA = 0.05
CONFIDENCE = 0.95


def value(run):
    """A run's wall seconds, infinite for a run over the limit."""
    return INFINITY if run.over_limit else run.wall_seconds


def median(values):
    """The median (the mean of the middle two of an even count), or None;
    the mean of two finite values is finite, however large they are."""
    if not values:
        return None
    centre = statistics.median(values)
    if not math.isinf(centre) or len(values) % 2:
        return centre
    ordered = sorted(values)
    low, high = ordered[len(ordered) // 2 - 1], ordered[len(ordered) // 2]
    # Where their sum overflowed, each is halved first.
    return centre if math.isinf(low) or math.isinf(high) else low / 2 + high / 2


def finite(number):
    """`number`, or None for infinity (a figure over the limit, in JSON)."""
    return None if number is None or math.isinf(number) else number


def by_slot(runs):
    """{slot: [runs]} in slot order."""
    slots = {}
    for run in sorted(runs, key=lambda run: (run.slot, run.run)):
        slots.setdefault(run.slot, []).append(run)
    return slots


def slot_fingerprints(runs):
    """The distinct fingerprints of a slot's finished runs, sorted."""
    return sorted({run.fingerprint for run in runs if run.fingerprint is not None})


def interval_rank(n):
    """(k, coverage): the largest k whose [x(k), x(n+1-k)] covers the median
    of n independent values with probability >= 95 %; (None, None) when no k
    does (n < 6)."""
    best, term, below, whole = (None, None), 1, 0, 2 ** n
    for k in range(1, n // 2 + 1):
        # below sums C(n, i) for i < k, each term the last times (n - i) / (i + 1).
        below += term
        term = term * (n - k + 1) // k
        coverage = 1 - 2 * below / whole
        if coverage < CONFIDENCE:
            break
        best = (k, coverage)
    return best


def median_interval(values):
    """(low, high, coverage) of the distribution-free 95 % interval for the
    median of `values`, or None when there are too few."""
    k, coverage = interval_rank(len(values))
    if k is None:
        return None
    ordered = sorted(values)
    return ordered[k - 1], ordered[len(ordered) - k], coverage


# Fingerprints this close count as one path: a graph whose node order
# permutes its matrix makes GiNaC add fractions in an order the seeds set,
# a few allocations apart in a hundred thousand, for the same work; paths
# that really differ lie at least ten times further apart.
PATH_TOLERANCE = 1e-3


def path_groups(values, tolerance=PATH_TOLERANCE):
    """The distinct `values` in groups, smallest first: a group starts at the
    smallest value left and takes every value up to it times 1 + tolerance,
    so that groups cannot chain."""
    groups = []
    for value in sorted(set(values)):
        # As a difference: 1000 * (1 + 1e-3) rounds below 1001.
        if groups and value - groups[-1][0] <= groups[-1][0] * tolerance:
            groups[-1].append(value)
        else:
            groups.append([value])
    return groups


def paths(slots):
    """The paths among `slots` ({slot: runs}): [{"fingerprint", "fingerprints",
    "slots"}] in order of each path's first slot, "fingerprint" the smallest
    of the path's counts (path_groups); a slot over the limit in every run
    shows no path."""
    counts = {slot: slot_fingerprints(runs) for slot, runs in slots.items()}
    groups = path_groups([count for found in counts.values() for count in found])
    group_of = {count: group[0] for group in groups for count in group}
    found = {}
    for slot, members in counts.items():
        for first in dict.fromkeys(group_of[count] for count in members):
            found.setdefault(first, []).append(slot)
    members = {group[0]: group for group in groups}
    return [{"fingerprint": first, "fingerprints": members[first], "slots": slots_of}
            for first, slots_of in found.items()]


def relative_spread(runs):
    """(slowest - fastest) / median of a slot's finished reruns, in percent;
    None with fewer than two."""
    times = sorted(run.wall_seconds for run in runs if not run.over_limit)
    if len(times) < 2:
        return None
    return (times[-1] - times[0]) / median(times) * 100  # divided first: 100 x may overflow


def slot_test(slots):
    """The p of a permutation Kruskal-Wallis test over the slots' reruns, or
    None when no slot has two runs (the test then has nothing to permute)."""
    groups = [[value(run) for run in runs] for runs in slots.values()]
    if len(groups) < 2 or all(len(group) < 2 for group in groups):
        return None
    return rank_tests.slot_test_p(groups)


def slot_candidates(slots, slot_medians, path_count):
    """{"fastest", "slowest"}: for each end, the slot there by median tested
    against the runner-up (the next slot in) by the exact rank test over
    their reruns ({"slot", "against", "p", "p_floor", "direction"}), or None
    where the slots took one path, there is no runner-up, or the slow end
    is a tie at the limit. Which claims stand is decided over the whole
    report (verdicts.name_slots)."""
    ordered = sorted(slot_medians, key=slot_medians.get)
    over = [slot for slot in ordered if math.isinf(slot_medians[slot])]
    ends = {"fastest": ordered[:2],
            "slowest": [] if len(over) > 1 else ordered[::-1][:2]}
    found = {}
    for end, pair in ends.items():
        if path_count < 2 or len(pair) < 2:
            found[end] = None
            continue
        slot, against = pair
        strata = [[[value(run) for run in slots[against]], [value(run) for run in slots[slot]]]]
        p, floor = rank_tests.shift_test(strata)
        found[end] = {"slot": slot, "against": against, "p": p, "p_floor": floor,
                      "direction": rank_tests.direction_of(strata)}
    return found


def summarise_graph(runs):
    """The statistics of one graph under one algorithm from its runs (see
    graphinv-time(1), OUTPUT, for each key)."""
    slots = by_slot(runs)
    slot_medians = {slot: median([value(run) for run in members])
                    for slot, members in slots.items()}
    found = paths(slots)
    centre = median(list(slot_medians.values()))
    interval = median_interval(list(slot_medians.values()))
    spreads = [spread for spread in map(relative_spread, slots.values()) if spread is not None]
    p = slot_test(slots)
    differ = None if p is None else p < ALPHA
    candidates = slot_candidates(slots, slot_medians, len(found))
    cpu = [median([run.cpu_seconds for run in members if not run.over_limit])
           for members in slots.values()]
    over = [slot for slot, median_value in slot_medians.items() if math.isinf(median_value)]
    return {
        "runs": len(runs), "runs_over_limit": sum(run.over_limit for run in runs),
        "slot_count": len(slots),
        "median_seconds": finite(centre), "median_over_limit": centre is not None and
        math.isinf(centre),
        "interval_seconds": None if interval is None else [finite(interval[0]),
                                                            finite(interval[1])],
        "interval_coverage": None if interval is None else round(interval[2], 4),
        "cpu_median_seconds": median([seconds for seconds in cpu if seconds is not None]),
        "path_count": len(found), "paths": found,
        "unstable_slots": [slot for slot, members in slots.items()
                           if len(slot_fingerprints(members)) > 1],
        "noise_percent": median(spreads), "noise_max_percent": max(spreads, default=None),
        "slot_test": SLOT_TEST, "slot_p": p, "slots_differ": differ,
        "fastest_test": candidates["fastest"], "slowest_test": candidates["slowest"],
        "fastest_slot": None, "slowest_slot": None, "slots_over_limit": over,
        "slot_medians": [{"slot": slot, "median_seconds": finite(median_value)}
                         for slot, median_value in slot_medians.items()],
    }


def same_path(old_runs, new_runs):
    """True where every slot common to both sides has one fingerprint, the
    same on both; False where one differs; None where no common slot, or a
    slot without a fingerprint, leaves it open."""
    old, new = by_slot(old_runs), by_slot(new_runs)
    common = [slot for slot in old if slot in new]
    if not common:
        return None
    verdicts = []
    for slot in common:
        left, right = slot_fingerprints(old[slot]), slot_fingerprints(new[slot])
        verdicts.append(None if not left or not right else left == right and len(left) == 1)
    if False in verdicts:
        return False
    return None if None in verdicts else True


SLOT_TEST = "Kruskal-Wallis, permutation over slots"
PAIRED_TEST = "van Elteren, permutation within slots"
UNPAIRED_TEST = "Mann-Whitney U over slot medians, permutation"


def test_sides(old_runs, new_runs, paired):
    """(old, new, strata): each side's {slot: values}, only the common slots
    where `paired`, and the strata the rank test permutes: paired, the
    reruns of each common slot; unpaired, the two sides' slot medians."""
    old = {slot: [value(run) for run in runs] for slot, runs in by_slot(old_runs).items()}
    new = {slot: [value(run) for run in runs] for slot, runs in by_slot(new_runs).items()}
    if paired:
        common = [slot for slot in old if slot in new]
        old, new = {slot: old[slot] for slot in common}, {slot: new[slot] for slot in common}
        return old, new, [[old[slot], new[slot]] for slot in common]
    return old, new, [[[median(values) for values in old.values()],
                       [median(values) for values in new.values()]]]


def compare_runs(old_runs, new_runs, paired):
    """NEW against OLD: {"old_median_seconds", "new_median_seconds", "ratio",
    "ratio_interval", "test", "p", "direction", "same_path"}. Paired, the
    reruns of each common slot are ranked within it and labels permuted
    within slots; unpaired, the two sides' slot medians are ranked."""
    old, new, strata = test_sides(old_runs, new_runs, paired)
    old_centre = median([median(values) for values in old.values()])
    new_centre = median([median(values) for values in new.values()])
    p, floor = rank_tests.shift_test(strata)
    return {
        "old_median_seconds": finite(old_centre), "new_median_seconds": finite(new_centre),
        "ratio": ratio(old_centre, new_centre),
        "ratio_interval": bootstrap.bootstrap_ratio(old, new, paired),
        "paired": paired, "test": PAIRED_TEST if paired else UNPAIRED_TEST,
        "p": p, "p_floor": floor, "direction": rank_tests.direction_of(strata),
        "same_path": same_path(old_runs, new_runs),
    }


def ratio(old, new):
    """new / old, or None where either is over the limit or old is 0."""
    if old is None or new is None or math.isinf(old) or math.isinf(new) or old == 0:
        return None
    return new / old


def holm(p_values):
    """Holm's adjusted p-values, in the order given; None stays None."""
    known = sorted((p, i) for i, p in enumerate(p_values) if p is not None)
    adjusted, running = list(p_values), 0.0
    for position, (p, i) in enumerate(known):
        running = max(running, min(1.0, (len(known) - position) * p))
        adjusted[i] = running
    return adjusted
