"""The words a report puts on its tests. A comparison is "faster" or
"slower" only where one rule holds: Holm's p over the report is under 5 %
and the ratio's 95 % interval lies wholly beyond the band 1/(1 + m) .. 1 + m
on the same side, m being 0 within one batch and, across batches, the
margin model/batches gives (measured by the study it names, with its date). Where the runs or the number of
comparisons leave no p that low possible, the verdict is "untestable", not
"~"; where either side holds runs the machine disturbed (a "disturbed"
entry, model/disturbance), it is "disturbed" whatever the test showed. A fastest or slowest slot is named only where the rank test of its
reruns against the runner-up's, Holm-corrected over the report's claims,
says so."""

import math

from ..model import disturbance
from . import seconds_stats

ALPHA = seconds_stats.ALPHA
UNTESTABLE = "untestable"
ENDS = ("fastest", "slowest")


def beyond_band(interval, direction, margin_percent):
    """Whether `interval` lies wholly on `direction`'s side of the band
    1/(1 + m) .. 1 + m (m = margin_percent / 100); an interval that cannot
    be drawn (a side over the limit) leaves the test alone to decide."""
    if interval is None:
        return True
    factor = 1 + margin_percent / 100
    return interval[0] > factor if direction == "slower" else interval[1] < 1 / factor


def possible(floors, alpha=ALPHA):
    """For each of the tests with these smallest reachable p-values, whether
    Holm's adjusted p could come under `alpha` at all: its own floor must,
    and so must the smallest floor times the number of tests."""
    if not floors:
        return []
    lowest = min(floors) * len(floors)
    return [floor < alpha and lowest < alpha for floor in floors]


def decide(comparisons, margin_percent=0.0):
    """Adds "p_adjusted" (Holm over all of `comparisons`), "verdict" and
    "margin_percent" to each, "within_batch_margin" where the test and the
    interval see a difference the band holds, and "test_beyond_interval"
    where the test sees one the interval (crossing 1) does not; a row with
    disturbed runs gets no verdict of a side. Returns `comparisons`."""
    adjusted = seconds_stats.holm([c["p"] for c in comparisons])
    testable = possible([c["p_floor"] for c in comparisons])
    for comparison, p_adjusted, can in zip(comparisons, adjusted, testable):
        direction = comparison["direction"]
        seen = p_adjusted < ALPHA and direction != "~"
        comparison.update(p_adjusted=p_adjusted, margin_percent=margin_percent,
                          within_batch_margin=False, test_beyond_interval=False)
        if not can:
            comparison["verdict"] = UNTESTABLE
        elif comparison.get("disturbed"):
            comparison["verdict"] = disturbance.WORD
        elif seen and beyond_band(comparison["ratio_interval"], direction, margin_percent):
            comparison["verdict"] = direction
        else:
            comparison["verdict"] = "~"
            within_one = beyond_band(comparison["ratio_interval"], direction, 0.0)
            comparison["within_batch_margin"] = seen and margin_percent > 0 and within_one
            # The rank test sees a shift the bootstrap interval of the
            # medians' ratio does not: said, so that a tiny p is not read
            # as a verdict.
            comparison["test_beyond_interval"] = seen and not within_one
    return comparisons


def smallest_rank_p(first, second):
    """The smallest two-sided p of an exact rank test of two samples of
    these sizes without ties: 2 / C(first + second, first)."""
    return 2 / math.comb(first + second, first)


def runs_needed(claims, alpha=ALPHA):
    """The fewest runs a slot with which a claim tested against its runner-up
    can pass Holm's correction over `claims` claims."""
    runs = 2
    while claims * smallest_rank_p(runs, runs) >= alpha:
        runs += 1
    return runs


def name_slots(summaries):
    """Sets each summary's "fastest_slot" and "slowest_slot" from its claims'
    tests ("fastest_test", "slowest_test"), Holm-corrected over every claim
    of `summaries`, and "slot_claims" ({"claims", "possible", "runs_needed"}:
    whether those runs could ever pass the correction); returns them."""
    claims = [(summary, end) for summary in summaries for end in ENDS
              if summary.get(f"{end}_test")]
    tests = [summary[f"{end}_test"] for summary, end in claims]
    adjusted = seconds_stats.holm([test["p"] for test in tests])
    testable = possible([test["p_floor"] for test in tests])
    for summary in summaries:
        for end in ENDS:
            summary[f"{end}_slot"] = None
    for (summary, end), test, p_adjusted in zip(claims, tests, adjusted):
        test["p_holm"] = p_adjusted
        wanted = "faster" if end == "fastest" else "slower"
        if p_adjusted < ALPHA and test["direction"] == wanted:
            summary[f"{end}_slot"] = test["slot"]
    for summary in summaries:
        mine = [can for (owner, _), can in zip(claims, testable) if owner is summary]
        summary["slot_claims"] = None if not mine else {
            "claims": len(claims), "possible": all(mine), "runs_needed": runs_needed(len(claims))}
    return summaries


def slower_beyond(rows, share):
    """The rows whose verdict is slower with a ratio above 1 + share / 100
    (or over the limit where OLD was not), whatever the measure."""
    return [row for row in rows if row["verdict"] == "slower" and
            (row["ratio"] is None or row["ratio"] > 1 + share / 100)]


def held_back(rows):
    """The rows --fail-above cannot judge: those whose runs the machine
    disturbed, which get no verdict of a side."""
    return [row for row in rows if row["verdict"] == disturbance.WORD]
