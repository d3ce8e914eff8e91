"""What batches.md weighs beside the A/A verdicts, every figure recomputed
from batches.json by compare as it ships: the margin the calibration pairs
earn, compare's power across batches at known ratios (batch B's seconds
scaled), builds side by side within one batch at 1 % and 2 % (the second
copy's seconds scaled), and the pair whose second batch ran beside a busy
loop on its CPU."""

import dataclasses
import math
import statistics

from graphinv_time.measures import wall
from graphinv_time.model import disturbance
from graphinv_time.report import summaries
from graphinv_time.stats import verdicts

CALLED = ("faster", "slower")
# Identical work may be called faster or slower in at most this share of the
# calibration pairs' rows: the rate the default margin is chosen to keep.
FALSE_RATE = 0.01
# The margins tried, in percent: 0 to 20 in steps of a half.
MARGIN_GRID = [step / 2 for step in range(41)]
ACROSS = (1.05, 1.09, 1.2, 1.4)
WITHIN = (1.01, 1.02)


def called(rows):
    return sum(row["verdict"] in CALLED for row in rows)


def quiet(rows):
    """The rows with a verdict from quiet runs: disturbed rows set apart."""
    return [row for row in rows if row["verdict"] != disturbance.WORD]


def decided(rows, margin):
    """`rows` (one pair's) decided again with `margin`, Holm over them."""
    return verdicts.decide([dict(row) for row in rows], margin)


def calibrated(pairs_rows):
    """The smallest margin of MARGIN_GRID at which the quiet rows of
    `pairs_rows` (a list of each pair's rows) are called in at most
    FALSE_RATE of them; None if none is."""
    for margin in MARGIN_GRID:
        rows = quiet([row for rows in pairs_rows for row in decided(rows, margin)])
        if rows and called(rows) <= FALSE_RATE * len(rows):
            return margin
    return None


def scaled(report, factor, build=None):
    """`report` with the seconds of its runs (only `build`'s where given)
    `factor` times as long: a known difference on measured noise."""
    runs = [dataclasses.replace(run, wall_seconds=run.wall_seconds * factor,
                                cpu_seconds=run.cpu_seconds * factor)
            if run.wall_seconds is not None and build in (None, run.build) else run
            for run in report.runs]
    return dataclasses.replace(report, runs=runs)


def power_across(pairs, factor, margin):
    """(slower, rows): compare's rows of B scaled by `factor` against A in
    each of `pairs`, decided with `margin`; disturbed rows set apart."""
    rows = quiet([row for old, new in pairs
                  for row in decided(wall.WALL.compare_reports(old, scaled(new, factor))[0],
                                     margin)])
    return sum(row["verdict"] == "slower" for row in rows), len(rows)


def within_rows(reports, factor):
    """The comparisons inside each batch of builds side by side, the second
    build's seconds scaled by `factor`."""
    return [row for report in reports
            for row in summaries.summarised(scaled(report, factor, "b")).comparisons]


def within(reports):
    """{factor: (slower, rows)} of builds side by side, identical work first
    as {1.0: (called, rows)}, and the median ratio of the copies."""
    found = {1.0: (called(quiet(within_rows(reports, 1.0))),
                   len(quiet(within_rows(reports, 1.0))))}
    for factor in WITHIN:
        rows = quiet(within_rows(reports, factor))
        found[factor] = (sum(row["verdict"] == "slower" for row in rows), len(rows))
    ratios = [row["ratio"] for row in within_rows(reports, 1.0) if row["ratio"]]
    return found, statistics.median(ratios) if ratios else None


def without_waits(report):
    """`report` as if its clock had logged no wait: compare without its guard."""
    return dataclasses.replace(report, runs=[dataclasses.replace(run, waited_seconds=None)
                                             for run in report.runs])


def loaded(old, new):
    """[(graph, verdict, verdict without the guard, ratio, NEW's disturbed
    runs "k of n", their wait in s)] of the loaded pair."""
    guarded = wall.WALL.compare_reports(old, new)[0]
    unguarded = {row["graph"]: row for row in
                 wall.WALL.compare_reports(old, without_waits(new))[0]}
    lines = []
    for row in guarded:
        side = row.get("disturbed", {}).get("new")
        lines.append((row["graph"], row["verdict"], unguarded[row["graph"]]["verdict"],
                      row["ratio"], f"{side['runs']} of {side['of']}" if side else "none",
                      side["waited_seconds"] if side else 0.0))
    return lines


def disturbed_runs(reports):
    """(disturbed, runs) over `reports`."""
    runs = [run for report in reports for run in report.runs]
    return sum(map(disturbance.disturbed, runs)), len(runs)


def binomial_tail(k, n, p, upper):
    """P(X >= k) where `upper`, else P(X <= k), for X ~ Binomial(n, p)."""
    terms = range(k, n + 1) if upper else range(0, k + 1)
    return sum(math.comb(n, i) * p ** i * (1 - p) ** (n - i) for i in terms)


def rate_interval(k, n):
    """The exact (Clopper-Pearson) 95 % interval of a rate seen k times in n."""
    def solve(tail_of, target):
        low, high = 0.0, 1.0
        for _ in range(60):
            middle = (low + high) / 2
            low, high = (middle, high) if tail_of(middle) < target else (low, middle)
        return (low + high) / 2
    lower = 0.0 if k == 0 else solve(lambda p: binomial_tail(k, n, p, True), 0.025)
    upper = 1.0 if k == n else solve(lambda p: -binomial_tail(k, n, p, False), -0.025)
    return lower, upper
