"""graphinv-time merge: one report from the JSON parts of a sweep made in
shards (--shard I/N), on one machine or many. The report is made again from
the parts' runs, as a single process would have made it; parts that do not
belong together (other settings, another GiNaC build, a shard or run given
twice or missing) are refused with a message that says which and why."""

import argparse
import json
import types

import sweep
import time_report

class MergeError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise MergeError(message)


def parse_arguments(argv):
    parser = Parser(prog="graphinv-time merge", description=(
        "Writes one report of the sweep whose parts (graphinv-time --shard I/N --format json) "
        "are given, as graphinv-time writes it for the whole sweep."))
    parser.add_argument("parts", nargs="+", metavar="PART.json")
    parser.add_argument("--format", choices=sorted(time_report.FORMATS), default="table")
    return parser.parse_args(argv)


def load_part(path):
    """The sweep record of the JSON report at `path` (see sweep.record), its
    shard as (I, N) (a whole sweep's as (1, 1)), with "path" added."""
    try:
        with open(path, encoding="utf-8") as handle:
            document = json.load(handle)
    except OSError as error:
        raise MergeError(f"cannot read {path}: {error.strerror}")
    except (ValueError, UnicodeDecodeError):
        raise MergeError(f"{path} is not JSON (graphinv-time --format json writes a part)")
    record = document.get("sweep") if isinstance(document, dict) else None
    try:
        shard = sweep.parse_shard("%d/%d" % tuple(record["shard"] or (1, 1)))
        check_shape(record)
    except (KeyError, TypeError, ValueError):
        raise MergeError(f"{path} is not a part of a sweep (graphinv-time --format json "
                         "writes one)")
    return dict(record, shard=shard, path=path)


def check_shape(record):
    """Raises KeyError, TypeError or ValueError unless `record` has every
    entry merge reads, of the type it reads it as."""
    for graph in record["settings"]["graphs"]:
        if not isinstance(graph["graph"], str):
            raise TypeError("a graph's name is not text")
    dict(record["settings"]["arguments"], **record["build"]["packages"])
    for run in record["runs"]:
        hash(sweep.run_key(run))
    for entry in record["stopped"]:
        if not isinstance(entry["graph"], int) or {"outcome", "message"} - entry.keys():
            raise TypeError("a stopped graph is not named by its index and outcome")
    sweep.plan_of(record["settings"])


def graphs_text(graphs):
    return ", ".join(graph["graph"] for graph in graphs)


def settings_difference(first, other):
    """How the settings of two parts differ, in words; None if they do not."""
    if first == other:
        return None
    if [g["graph"] for g in first["graphs"]] != [g["graph"] for g in other["graphs"]]:
        return f"graphs {graphs_text(first['graphs'])} against {graphs_text(other['graphs'])}"
    for mine, theirs in zip(first["graphs"], other["graphs"]):
        if mine != theirs:
            return f"{mine['graph']} holds another graph in each"
    mine = dict(first["plan"], **first["arguments"])
    theirs = dict(other["plan"], **other["arguments"])
    return ", ".join(f"{key} {mine.get(key)!r} against {theirs.get(key)!r}"
                     for key in sorted(set(mine) | set(theirs)) if mine.get(key) != theirs.get(key))


def build_text(build):
    packages = ", ".join(f"{name} {version}" for name, version in sorted(build["packages"].items()))
    return f"GiNaC {build['ginac_version']} ({packages})"


def check_together(parts):
    """Raises MergeError unless every part has the first one's settings and
    GiNaC build."""
    first = parts[0]
    for part in parts[1:]:
        difference = settings_difference(first["settings"], part["settings"])
        if difference:
            raise MergeError(f"{first['path']} and {part['path']} are parts of different "
                             f"sweeps: {difference}")
        if part["build"] != first["build"]:
            raise MergeError(f"{first['path']} and {part['path']} were made with different "
                             f"GiNaC builds: {build_text(first['build'])} against "
                             f"{build_text(part['build'])}")


def check_shards(parts):
    """Raises MergeError unless the parts are shards 1 to N of N, each once
    (a whole sweep's report counts as shard 1 of 1)."""
    seen = {}
    counts = {part["shard"][1] for part in parts}
    if len(counts) > 1:
        raise MergeError("the parts split the sweep in different numbers of shards: "
                         f"{', '.join(str(count) for count in sorted(counts))}")
    (count,) = counts
    for part in parts:
        index = part["shard"][0]
        if index in seen:
            raise MergeError(f"shard {index}/{count} is given twice: {seen[index]} and "
                             f"{part['path']}")
        seen[index] = part["path"]
    missing = [str(index) for index in range(1, count + 1) if index not in seen]
    if missing:
        raise MergeError(f"no part for shard {', '.join(missing)} of {count}")


def merged_stopped(parts):
    """{graph index: outcome} over every part; a graph failed in one part and
    refused in another is failed."""
    stopped = {}
    for part in parts:
        for entry in part["stopped"]:
            outcome = (entry["outcome"], entry["message"])
            if stopped.get(entry["graph"], ("",))[0] != "failed":
                stopped[entry["graph"]] = outcome
    return stopped


def run_text(settings, key):
    graph, algorithm, slot, run = key
    return f"{settings['graphs'][graph]['graph']}, {algorithm}, seed slot {slot}, run {run}"


def merged_runs(parts, stopped):
    """Every part's runs in the sweep's canonical order; raises MergeError for
    a run given twice, outside the sweep, or missing (a stopped graph's runs
    may be missing)."""
    settings = parts[0]["settings"]
    order = {sweep.run_key(run): index
             for index, run in enumerate(sweep.plan_of(settings))}
    found = {}
    for part in parts:
        for run in part["runs"]:
            key = sweep.run_key(run)
            if key not in order:
                raise MergeError(f"{part['path']} holds a run outside the sweep: "
                                 f"{key[1]}, seed slot {key[2]}, run {key[3]} of graph {key[0]}")
            if key in found:
                raise MergeError(f"the run {run_text(settings, key)} is in both "
                                 f"{found[key][0]} and {part['path']}")
            found[key] = (part["path"], run)
    missing = [key for key in order if key not in found and key[0] not in stopped]
    if missing:
        raise MergeError(f"{len(missing)} of the sweep's runs are in no part, the first "
                         f"{run_text(settings, missing[0])}")
    return [found[key][1] for key in sorted(found, key=order.get)]


def merge(parts, report_of):
    """The report and exit status of the sweep whose parts are given."""
    check_together(parts)
    check_shards(parts)
    stopped = merged_stopped(parts)
    made = merged_runs(parts, stopped)
    settings = parts[0]["settings"]
    graphs = [{key: graph[key] for key in ("graph", "n", "edges") if graph[key] is not None}
              for graph in settings["graphs"]]
    arguments = types.SimpleNamespace(**settings["arguments"])
    report, status = report_of(arguments, parts[0]["build"]["ginac_version"], graphs, made,
                               stopped)
    report["sweep"] = sweep.record(settings, None, parts[0]["build"], made, stopped)
    return report, status


def run(argv, report_of):
    """graphinv-time merge's command line: (its arguments, the report, the
    exit status); `report_of` makes a report from runs as graphinv-time
    does. Raises MergeError for a usage error or parts that cannot be
    merged."""
    arguments = parse_arguments(argv)
    report, status = merge([load_part(path) for path in arguments.parts], report_of)
    return arguments, report, status
