"""How many runs a side graphinv-time's test needs to see a given ratio,
simulated from measured runs of one path. graphinv-time compare tests two
sides by permuting labels within each slot (graphinv_time.stats.rank_tests); in one
slot that is the exact Mann-Whitney rank test, and it is the test used
here. The noise is the measured one: each simulated run is the measured
median times one measured run's ratio to it, drawn with replacement, and
the slower side is `ratio` times that."""

import multiprocessing
import random

from graphinv_time.stats import rank_tests, seconds_stats

RATIO = 1.2
TARGET_POWER = 0.8
RANDOM_SEED = 22


def detected(first, second):
    """True where the test finds `second` slower than `first` at α."""
    p, direction = rank_tests.rank_test([[first, second]])
    return p < seconds_stats.ALPHA and direction == "slower"


def power(values, runs, simulations, seed, ratio=RATIO):
    """The share of `simulations` in which `runs` runs a side, drawn from the
    noise of `values` with the random seed `seed`, show the `ratio` as
    slower."""
    generator = random.Random(seed)
    centre = seconds_stats.median(values)
    relative = [value / centre for value in values]
    hits = 0
    for _ in range(simulations):
        first = [centre * generator.choice(relative) for _ in range(runs)]
        second = [ratio * centre * generator.choice(relative) for _ in range(runs)]
        hits += detected(first, second)
    return hits / simulations


def runs_needed(series, most_runs, simulations, processes=1):
    """{"table": [{"runs", name: power, ...}], "needed": {name: runs or None}}
    for each named list of values in `series`: the power at 2 to
    `most_runs` runs a side, and the fewest runs that reach TARGET_POWER
    (None where none up to `most_runs` does). Each series stops once it
    reaches the target; a row's series are drawn in `processes` processes,
    each from its own seed, so the figures do not depend on how many."""
    table, needed = [], {name: None for name in series}
    with multiprocessing.Pool(processes) as pool:
        for runs in range(2, most_runs + 1):
            names = [name for name in series if needed[name] is None]
            if not names:
                break
            shares = pool.starmap(power, [(series[name], runs, simulations,
                                           f"{RANDOM_SEED} {name} {runs}") for name in names])
            row = dict(zip(names, shares), runs=runs)
            needed.update({name: runs for name in names if row[name] >= TARGET_POWER})
            table.append(row)
    return {"ratio": RATIO, "alpha": seconds_stats.ALPHA, "target_power": TARGET_POWER,
            "simulations": simulations, "table": table, "needed": needed}
