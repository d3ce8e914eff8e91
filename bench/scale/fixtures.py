"""The reports `make bench-scale` feeds merge, compare and history: one
report of examples/cycle_4.txt timed by graphinv-time itself, its graph
replicated under distinct names and digests, each run's seconds jittered,
and the runs dealt into the shards of a sweep, so that merge meets what
graphinv-time --shard I/N writes for thousands of graphs."""

import copy
import hashlib
import json
import random
import subprocess

from graphinv_time.model import records

# How far a replica's seconds move from the real run's, as a factor's
# standard deviation on a log scale, and the seed of the draw.
JITTER = 0.05


def timed_report(tool, build, graph):
    """The JSON report (a dict) of graphinv-time's default sweep of `graph`,
    with the build's graphinv and libraries."""
    completed = subprocess.run(
        [tool, "--graphinv", f"{build}/graphinv", "--libraries", f"{build}/timing",
         "--format", "json", "--quiet", graph], capture_output=True, text=True, check=True)
    return json.loads(completed.stdout)


def replica_name(index):
    return f"graphs/replica_{index:06d}.txt"


def replicated_runs(runs, count, seed):
    """Every run of `runs` (of graph 0) for each of `count` graphs, its
    seconds multiplied by a draw of exp(N(0, JITTER)) seeded by `seed`."""
    draw = random.Random(seed)
    made = []
    for graph in range(count):
        for run in runs:
            replica = dict(run, graph=graph)
            factor = draw.lognormvariate(0.0, JITTER)
            for field in ("wall_seconds", "cpu_seconds"):
                if replica.get(field) is not None:
                    replica[field] = run[field] * factor
            made.append(replica)
    return made


def sweep_of(report, count):
    """The settings of `report` (one graph) for `count` replicas of it."""
    settings = copy.deepcopy(report["settings"])
    settings["graphs"] = [replica_name(index) for index in range(count)]
    settings["graph_sha256"] = [hashlib.sha256(name.encode()).hexdigest()
                                for name in settings["graphs"]]
    return settings


def shard_parts(report, count, shards, seed):
    """The JSON reports (dicts) of shards 1 to `shards` of a sweep of
    `count` replicas of `report`'s graph: each holds the runs its shard
    makes (records.Sweep.in_shard), no statistics, as a part cut short of
    none of its runs."""
    graph = report["results"]["graphs"][0]
    runs = replicated_runs(report["results"]["runs"], count, seed)
    parts = []
    for index in range(1, shards + 1):
        settings = dict(sweep_of(report, count), shard=[index, shards])
        in_shard = records.Sweep.from_json(settings).in_shard()
        kept = [run for run in runs if in_shard(records.RunKey(
            run["graph"], run["algorithm"], run["slot"], run["run"], run.get("build")))]
        parts.append(dict(report, settings=settings, results=dict(
            report["results"], graphs=[dict(graph, graph=name) for name in settings["graphs"]],
            runs=kept, summaries=[])))
    return parts
