"""Hand-written graphinv-time reports for the statistics' tests: a graph's
runs are given as {slot: [seconds or None (over the limit), ...]} with one
fingerprint per slot, so that every figure the tests expect can be worked
out by hand."""

import json

from graphinv_time.model import records
from graphinv_time.report import summaries

LIMIT = 10.0
MACHINE = {"ginac_version": "1.8.6", "cln_version": "1.3.6", "ginac_sha256": "aa",
           "cln_sha256": "cc", "graphinv_version": "0.1.0", "graphinv_path": "/usr/bin/graphinv"}


def runs(graph, times, fingerprints, algorithm="default"):
    """The runs of `graph` (an index): `times` {slot: [seconds or None]},
    `fingerprints` {slot: count} (or one count for every slot)."""
    made = []
    for slot, seconds in times.items():
        fingerprint = fingerprints if isinstance(fingerprints, int) else fingerprints[slot]
        for number, value in enumerate(seconds, 1):
            made.append(records.Run(graph=graph, algorithm=algorithm, slot=slot, run=number,
                                    wall_seconds=value, cpu_seconds=value,
                                    fingerprint=None if value is None else fingerprint,
                                    over_limit=value is None))
    return made


def scaled(times, factor):
    """`times` with every finished run `factor` times as long."""
    return {slot: [None if value is None else value * factor for value in values]
            for slot, values in times.items()}


# Six slots, three reruns each, one path a slot (their counts 10 % apart,
# far beyond the tolerance within which counts are one path): the reruns
# spread by 4 %.
BASE = {slot: [1.0 + 0.1 * slot, 1.02 + 0.1 * slot, 1.04 + 0.1 * slot] for slot in range(6)}
BASE_PATHS = {slot: 1000 + 100 * slot for slot in range(6)}


def report(graphs, machine=None):
    """The envelope of `graphs`: [(label, runs made by runs())], each graph
    of 4 nodes and 4 edges, its runs in the sweep's order, complete where
    they are every run of the sweep."""
    made = [run for _, runs_made in graphs for run in runs_made]
    settings = records.Sweep(
        slots=sorted({run.slot for run in made}),
        runs_per_slot=max([run.run for run in made] + [3]), timeout_seconds=LIMIT,
        algorithms=list(dict.fromkeys(run.algorithm for run in made)),
        graphs=[label for label, _ in graphs], graph_sha256=["ab12"] * len(graphs),
        graphinv="/usr/bin/graphinv")
    order = settings.planned()
    made.sort(key=lambda run: order.index(run.key))
    whole = len(made) == len(graphs) * settings.runs_per_graph()
    timed = records.Report(settings, dict(machine or MACHINE), whole,
                           [records.GraphEntry(label, n=4, edges=4) for label, _ in graphs],
                           made)
    return summaries.summarised(timed).to_json()


def write(path, document):
    with open(path, "w") as handle:
        json.dump(document, handle)
    return path
