"""Rank tests by permutation: mid-ranks, the exact or drawn permutation
test of any statistic of ranked groups, the exact rank-shift test (van
Elteren's, stratified by slot) and Kruskal-Wallis over slots. Every random
draw uses a fixed seed, so the same values always give the same p. Python's
standard library only."""

import bisect
import functools
import itertools
import math
import random

# Permutation tests enumerate every arrangement up to this many, and draw
# this many at random beyond it (the rank-shift test: every arrangement of a
# stratum up to this many, see shift_test).
PERMUTATIONS = 9999
# The rank-shift test stays exact while convolving its strata's
# distributions takes at most this many steps (about 0.2 s), far fewer than
# drawing PERMUTATIONS arrangements for a handful of slots.
EXACT_STEPS = 1_000_000
RANDOM_SEED = 20
# Drawn null distributions kept, by group sizes and ranks: the reports of a
# sweep or a merge share a handful of shapes.
NULLS_KEPT = 256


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


@functools.lru_cache(maxsize=NULLS_KEPT)
def kruskal_wallis_null(sizes, pool):
    """The Kruskal-Wallis H of PERMUTATIONS arrangements of the ranks `pool`
    into groups of `sizes`, drawn with the fixed seed, sorted. Without ties
    it depends on the sizes alone, so every graph of one shape draws once."""
    generator = random.Random(RANDOM_SEED)
    n = len(pool)
    bounds = list(itertools.accumulate(sizes, initial=0))
    pieces = list(zip(bounds, bounds[1:], sizes))
    scale, offset = 12 / (n * (n + 1)), 3 * (n + 1)
    found = []
    for _ in range(PERMUTATIONS):
        shuffled = generator.sample(pool, n)
        found.append(scale * sum(sum(shuffled[a:b]) ** 2 / size for a, b, size in pieces)
                     - offset)
    found.sort()
    return tuple(found)


def slot_test_p(groups):
    """The p of the Kruskal-Wallis test over `groups` (a slot's values
    each), labels permuted among the groups: exact where the arrangements
    are at most PERMUTATIONS, else against kruskal_wallis_null (its floor
    1 / (PERMUTATIONS + 1))."""
    sizes = [len(group) for group in groups]
    if arrangement_count(sizes) <= PERMUTATIONS:
        return permutation_p([groups], kruskal_wallis)
    strata = ranked([groups])
    observed = kruskal_wallis(strata)
    tolerance = 1e-9 * max(1.0, abs(observed))
    pool = tuple(sorted(rank for group in strata[0] for rank in group))
    null = kruskal_wallis_null(tuple(sorted(sizes)), pool)
    hits = len(null) - bisect.bisect_left(null, observed - tolerance)
    return (hits + 1) / (PERMUTATIONS + 1)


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



def direction_of(strata):
    """"slower" where the second side of `strata` ranks higher, "faster"
    lower, "~" neither."""
    shift = rank_shift(ranked(strata))
    return "slower" if shift > 0 else "faster" if shift < 0 else "~"


def rank_test(strata):
    """(p, direction) of the two-sided rank test over `strata`
    (direction_of)."""
    return shift_test(strata)[0], direction_of(strata)
