"""The suite's graphs, which the instruction and GiNaC builds studies count
and time too, and their native inversion seconds in the suite's
whole_program.json, by which those studies choose the graphs within a
budget."""

import math
import os

from common import bench_common
from graphinv_time.model import envelope
from graphinv_time.stats import seconds_stats

# The sizes the suite's inversion per family times.
FAMILY_CASES = [
    ("cycle", [10, 20, 40, 60, 80]), ("chain", [25, 50, 100, 200]),
    ("bidirectional_chain", [4, 6, 8, 10, 12]), ("grid", [4, 9]),
    ("star", [5, 10, 20, 30, 40]), ("complete", [3, 4, 5]),
    ("random_sparse", [5, 6, 8, 10, 11]),
]
WHOLE_PROGRAM = os.path.join(bench_common.HERE, "results", "whole_program.json")


def suite_graphs():
    """(family, n) of every size the suite's inversion per family times."""
    return [(family, nodes) for family, sizes in FAMILY_CASES for nodes in sizes]


def native_median(runs):
    """The median over slots of each slot's median inversion seconds in
    whole_program.json's `runs`, a run over the limit longer than any."""
    slots = {}
    for run in runs:
        seconds = run["inversion"] if run["status"] == "ok" else math.inf
        slots.setdefault(run["slot"], []).append(seconds)
    return seconds_stats.median([seconds_stats.median(values) for values in slots.values()])


def native_medians(path):
    """{(family, n): native median seconds} of the suite's inversion per
    family in the whole_program.json at `path`."""
    document = envelope.load(path, "whole_program")
    return {(case["family"], case["nodes"]): native_median(case["runs"])
            for case in document["results"]["families"]}
