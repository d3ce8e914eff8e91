"""Hand-written graphinv-time reports for the statistics' tests: a graph's
runs are given as {slot: [seconds or None (over the limit), ...]} with one
fingerprint per slot, so that every figure the tests expect can be worked
out by hand."""

import json

from graphinv_time import result_envelope, time_report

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
            made.append({"graph": graph, "algorithm": algorithm, "slot": slot, "run": number,
                         "wall_seconds": value, "cpu_seconds": value,
                         "fingerprint": None if value is None else fingerprint,
                         "over_limit": value is None})
    return made


def scaled(times, factor):
    """`times` with every finished run `factor` times as long."""
    return {slot: [None if value is None else value * factor for value in values]
            for slot, values in times.items()}


# Six slots, three reruns each, one path a slot: the reruns spread by 4 %.
BASE = {slot: [1.0 + 0.1 * slot, 1.02 + 0.1 * slot, 1.04 + 0.1 * slot] for slot in range(6)}
BASE_PATHS = {slot: 1000 + slot for slot in range(6)}


def report(graphs, machine=None):
    """The envelope of `graphs`: [(label, runs made by runs())]."""
    results = {"complete": True,
               "graphs": [{"graph": label, "n": 4, "edges": 4} for label, _ in graphs],
               "runs": [run for _, made in graphs for run in made]}
    algorithms = list(dict.fromkeys(run["algorithm"] for run in results["runs"]))
    settings = {"slots": sorted({run["slot"] for run in results["runs"]}), "runs_per_slot": 3,
                "timeout_seconds": LIMIT, "algorithms": algorithms,
                "graphs": [label for label, _ in graphs], "graphinv": "/usr/bin/graphinv",
                "shard": None, "jobs": 1}
    results.update(time_report.summarise(results, settings))
    return result_envelope.envelope(time_report.KIND, settings, dict(machine or MACHINE),
                                    results)


def write(path, document):
    with open(path, "w") as handle:
        json.dump(document, handle)
    return path
