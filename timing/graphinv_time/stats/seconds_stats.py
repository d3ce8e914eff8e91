"""The statistics of timed runs: per graph the paths GiNaC took (by their
fingerprints), the median over seed slots with a distribution-free 95 %
interval, the noise of reruns, and whether slots differ beyond it; between
two sets of runs the ratio of medians, its interval and a test. Runs are
records.Run; a run over the limit counts as longer than any time. Every random draw uses a
fixed seed, so the same runs always give the same figures. Python's
standard library only: graphinv-time and the studies both call it."""

import itertools
import math
import random
import statistics

INFINITY = float("inf")
ALPHA = 0.05
CONFIDENCE = 0.95
# Permutation tests enumerate every arrangement up to this many, and draw
# this many at random beyond it (the rank-shift test: every arrangement of a
# stratum up to this many, see shift_test); bootstrap intervals draw this
# many.
PERMUTATIONS = 9999
RESAMPLES = 2000
# The rank-shift test stays exact while convolving its strata's
# distributions takes at most this many steps (about 0.2 s), far fewer than
# drawing PERMUTATIONS arrangements for a handful of slots.
EXACT_STEPS = 1_000_000
RANDOM_SEED = 20


def value(run):
    """A run's wall seconds, infinite for a run over the limit."""
    return INFINITY if run.over_limit else run.wall_seconds


def median(values):
    """The median (the mean of the middle two of an even count, halved first
    where their sum would overflow a float), or None."""
    if not values:
        return None
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    low, high = ordered[middle - 1], ordered[middle]
    return (low + high) / 2 if math.isfinite(low + high) or math.isinf(high) else \
        low / 2 + high / 2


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


def ranks(values):
    """Mid-ranks from 1 of `values`; equal values (infinities too) share."""
    order = sorted(range(len(values)), key=lambda i: values[i])
    result = [0.0] * len(values)
    start = 0
    while start < len(order):
        end = start
        while end + 1 < len(order) and values[order[end + 1]] == values[order[start]]:
            end += 1
        for position in range(start, end + 1):
            result[order[position]] = (start + end) / 2 + 1
        start = end + 1
    return result


def splits(items, sizes):
    """Every way of dealing `items` into groups of `sizes`, as lists."""
    if not sizes:
        yield []
        return
    for chosen in itertools.combinations(range(len(items)), sizes[0]):
        rest = [item for i, item in enumerate(items) if i not in chosen]
        for tail in splits(rest, sizes[1:]):
            yield [[items[i] for i in chosen]] + tail


def arrangement_count(sizes):
    count, left = 1, sum(sizes)
    for size in sizes:
        count *= math.comb(left, size)
        left -= size
    return count


def ranked(strata):
    """`strata` with each value replaced by its mid-rank within its stratum:
    ranks do not change when labels are permuted, so they are taken once."""
    result = []
    for grouping in strata:
        flat = ranks([value for group in grouping for value in group])
        bounds = list(itertools.accumulate((len(group) for group in grouping), initial=0))
        result.append([flat[a:b] for a, b in zip(bounds, bounds[1:])])
    return result


def permutation_test(strata, statistic):
    """(p, floor) of a rank permutation test: `strata` is a list of groupings
    (lists of lists of values), ranked within each; labels are permuted
    within each stratum, and p is the share of arrangements whose
    `statistic` (of the ranked groupings) is at least the observed one;
    floor is the smallest p these sizes and ties allow. Exact when the
    arrangements are few, else from PERMUTATIONS random ones (the observed
    one counted in, so the floor is 1 / (PERMUTATIONS + 1))."""
    strata = ranked(strata)
    observed = statistic(strata)
    tolerance = 1e-9 * max(1.0, abs(observed))
    sizes = [[len(group) for group in grouping] for grouping in strata]
    pools = [[value for group in grouping for value in group] for grouping in strata]
    total = math.prod(arrangement_count(size) for size in sizes)
    if total <= PERMUTATIONS:
        arrangements = itertools.product(*(list(splits(pool, size))
                                           for pool, size in zip(pools, sizes)))
        found = [statistic(list(arranged)) for arranged in arrangements]
        most = max(found)
        hits = sum(value >= observed - tolerance for value in found)
        return hits / total, sum(value >= most - tolerance for value in found) / total
    generator = random.Random(RANDOM_SEED)
    bounds = [list(itertools.accumulate(size, initial=0)) for size in sizes]
    hits = 0
    for _ in range(PERMUTATIONS):
        arranged = []
        for pool, edges in zip(pools, bounds):
            shuffled = generator.sample(pool, len(pool))
            arranged.append([shuffled[a:b] for a, b in zip(edges, edges[1:])])
        hits += statistic(arranged) >= observed - tolerance
    return (hits + 1) / (PERMUTATIONS + 1), 1 / (PERMUTATIONS + 1)


def shift_key(doubled_second, size, scale):
    """rank_shift's term of a stratum of `size` values whose second group
    has the doubled ranks `doubled_second`, times `scale` (a multiple of
    2 (size + 1)): a whole number, so that ties compare exactly."""
    return (sum(doubled_second) - len(doubled_second) * (size + 1)) * (scale // (2 * (size + 1)))


def stratum_keys(first, second, scale):
    """{shift_key: arrangements} of one ranked stratum of two groups, over
    every way of choosing which of its ranks form the second group."""
    pool = [round(2 * rank) for rank in first + second]
    keys = {}
    for subset in itertools.combinations(pool, len(second)):
        key = shift_key(subset, len(pool), scale)
        keys[key] = keys.get(key, 0) + 1
    return keys


def convolved(total, keys):
    """The distribution of a sum plus one more independent term: {value:
    count} of each."""
    found = {}
    for key, count in total.items():
        for other, times in keys.items():
            found[key + other] = found.get(key + other, 0) + count * times
    return found


def shift_test(strata):
    """(p, floor) of the two-sided rank-shift test (two_sided) over `strata`
    of two groups each, labels permuted within each: exact, from the
    distribution of the strata's summed terms, convolved stratum by stratum,
    where each stratum has at most PERMUTATIONS arrangements and convolving
    takes at most EXACT_STEPS steps; else permutation_test's."""
    ranked_strata = ranked(strata)
    sizes = [len(first) + len(second) for first, second in ranked_strata]
    if any(math.comb(size, len(second)) > PERMUTATIONS
           for size, (_, second) in zip(sizes, ranked_strata)):
        return permutation_test(strata, two_sided)
    scale = math.lcm(*(2 * (size + 1) for size in sizes))
    total, steps = {0: 1}, 0
    for first, second in ranked_strata:
        keys = stratum_keys(first, second, scale)
        steps += len(total) * len(keys)
        if steps > EXACT_STEPS:
            return permutation_test(strata, two_sided)
        total = convolved(total, keys)
    observed = abs(sum(shift_key([round(2 * rank) for rank in second], size, scale)
                       for size, (_, second) in zip(sizes, ranked_strata)))
    arrangements, most = sum(total.values()), max(abs(key) for key in total)
    return (sum(count for key, count in total.items() if abs(key) >= observed) / arrangements,
            sum(count for key, count in total.items() if abs(key) == most) / arrangements)


def permutation_p(strata, statistic):
    """The p of permutation_test()."""
    return permutation_test(strata, statistic)[0]


def kruskal_wallis(strata):
    """Kruskal-Wallis's H (without the tie correction, which permutations
    leave unchanged) of the ranked groups of the one stratum."""
    (groups,) = strata
    n = sum(len(group) for group in groups)
    h = sum(sum(group) ** 2 / len(group) for group in groups)
    return 12 / (n * (n + 1)) * h - 3 * (n + 1)


def rank_shift(strata):
    """The second group's rank excess over its expectation, summed over the
    ranked strata with van Elteren's weights 1/(n + 1): positive when it
    runs longer."""
    total = 0.0
    for first, second in strata:
        size = len(first) + len(second)
        total += (sum(second) - len(second) * (size + 1) / 2) / (size + 1)
    return total


def two_sided(strata):
    return abs(rank_shift(strata))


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
    return 100 * (times[-1] - times[0]) / statistics.median(times)


def slot_test(slots):
    """The p of a permutation Kruskal-Wallis test over the slots' reruns, or
    None when no slot has two runs (the test then has nothing to permute)."""
    groups = [[value(run) for run in runs] for runs in slots.values()]
    if len(groups) < 2 or all(len(group) < 2 for group in groups):
        return None
    return permutation_p([groups], kruskal_wallis)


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
        p, floor = shift_test(strata)
        found[end] = {"slot": slot, "against": against, "p": p, "p_floor": floor,
                      "direction": direction_of(strata)}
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


def bootstrap_ratio(old, new, paired):
    """The 95 % percentile interval of the ratio of medians over slots,
    `old` and `new` being {slot: [values]}: slots resampled (the same ones on
    both sides where `paired`), then each slot's values; None where a value
    is over the limit."""
    if any(math.isinf(v) for side in (old, new) for values in side.values() for v in values):
        return None
    generator = random.Random(RANDOM_SEED)

    def resampled_medians(side, slots):
        return [statistics.median(generator.choices(side[slot], k=len(side[slot])))
                for slot in slots]

    ratios = []
    for _ in range(RESAMPLES):
        old_slots = generator.choices(list(old), k=len(old))
        new_slots = old_slots if paired else generator.choices(list(new), k=len(new))
        ratios.append(statistics.median(resampled_medians(new, new_slots)) /
                      statistics.median(resampled_medians(old, old_slots)))
    ratios.sort()
    return [ratios[int(0.025 * RESAMPLES)], ratios[int(0.975 * RESAMPLES) - 1]]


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


def direction_of(strata):
    """"slower" where the second side of `strata` ranks higher, "faster"
    lower, "~" neither."""
    shift = rank_shift(ranked(strata))
    return "slower" if shift > 0 else "faster" if shift < 0 else "~"


def rank_test(strata):
    """(p, direction) of the two-sided rank test over `strata`
    (direction_of)."""
    return shift_test(strata)[0], direction_of(strata)


def compare_runs(old_runs, new_runs, paired):
    """NEW against OLD: {"old_median_seconds", "new_median_seconds", "ratio",
    "ratio_interval", "test", "p", "direction", "same_path"}. Paired, the
    reruns of each common slot are ranked within it and labels permuted
    within slots; unpaired, the two sides' slot medians are ranked."""
    old, new, strata = test_sides(old_runs, new_runs, paired)
    old_centre = median([median(values) for values in old.values()])
    new_centre = median([median(values) for values in new.values()])
    p, floor = shift_test(strata)
    return {
        "old_median_seconds": finite(old_centre), "new_median_seconds": finite(new_centre),
        "ratio": ratio(old_centre, new_centre),
        "ratio_interval": bootstrap_ratio(old, new, paired),
        "paired": paired, "test": PAIRED_TEST if paired else UNPAIRED_TEST,
        "p": p, "p_floor": floor, "direction": direction_of(strata),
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
