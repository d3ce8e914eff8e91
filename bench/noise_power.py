"""How many runs a side graphinv-time's test needs to see a given ratio,
simulated from measured runs of one path. graphinv-time compare tests two
sides by permuting labels within each slot (timing/path_stats.py); in one
slot that is the exact Mann-Whitney rank test, and it is the test used
here. The noise is the measured one: each simulated run is the measured
median times one measured run's ratio to it, drawn with replacement, and
the slower side is `ratio` times that."""

import random
import statistics

import bench_common  # noqa: F401 (puts timing/ on the path)
import path_stats

RATIO = 1.2
TARGET_POWER = 0.8
RANDOM_SEED = 22


def detected(first, second):
    """True where the test finds `second` slower than `first` at α."""
    strata = [[first, second]]
    if path_stats.permutation_p(strata, path_stats.two_sided) >= path_stats.ALPHA:
        return False
    return path_stats.rank_shift(path_stats.ranked(strata)) > 0


def power(values, runs, simulations, generator, ratio=RATIO):
    """The share of `simulations` in which `runs` runs a side, drawn from the
    noise of `values`, show the `ratio` as slower."""
    centre = statistics.median(values)
    relative = [value / centre for value in values]
    hits = 0
    for _ in range(simulations):
        first = [centre * generator.choice(relative) for _ in range(runs)]
        second = [ratio * centre * generator.choice(relative) for _ in range(runs)]
        hits += detected(first, second)
    return hits / simulations


def runs_needed(series, most_runs, simulations):
    """{"table": [{"runs", name: power, ...}], "needed": {name: runs or None}}
    for each named list of values in `series`: the power at 2 to
    `most_runs` runs a side, and the fewest runs that reach TARGET_POWER
    (None where none up to `most_runs` does). Each series stops once it
    reaches the target."""
    generator = random.Random(RANDOM_SEED)
    table, needed = [], {name: None for name in series}
    for runs in range(2, most_runs + 1):
        row = {"runs": runs}
        for name, values in series.items():
            if needed[name] is None:
                row[name] = power(values, runs, simulations, generator)
                if row[name] >= TARGET_POWER:
                    needed[name] = runs
        table.append(row)
        if all(value is not None for value in needed.values()):
            break
    return {"ratio": RATIO, "alpha": path_stats.ALPHA, "target_power": TARGET_POWER,
            "simulations": simulations, "table": table, "needed": needed}
