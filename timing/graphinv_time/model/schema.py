"""The checks a report read from a file passes before merge, compare or plot
use any of it: every field of its settings, graphs and runs of the right
type (a bool is no number), every number finite and in its range, every
size bounded before anything is built from it, and every run within the
sweep its settings describe. A refusal names the field, as
"results.runs[3].wall_seconds", and what is wrong with it."""

import json
import math

from ..report import safe_text

# The seed library's highest slot (timing/seed_slot.cc).
MAX_SLOT = 2711811
ALGORITHMS = ("default", "gauss", "bareiss", "markowitz", "divfree")
# The most runs one sweep may plan: far beyond what a machine makes in a
# week, and few enough that a plan of them fits in memory.
MAX_PLANNED_RUNS = 10 ** 7
# What every finished run measures, and no run over the limit.
FINISHED_MEASURES = ("wall_seconds", "cpu_seconds", "fingerprint")
# How deep a report's JSON may nest: a machine's entries are two levels
# deep, a merged report's parts' four.
MAX_DEPTH = 32


class Invalid(Exception):
    """A field of a report that cannot be taken; the message names it and
    says why."""

    def __init__(self, field, why):
        # A field is named by the report's own keys: shown as data.
        super().__init__(safe_text.shown(f"{field}: {why}"))


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def kind_of(value, kind, field, nullable=False):
    """`value` if it is of `kind` (int, float for any number, str, bool,
    list or dict), or None where `nullable`; Invalid naming `field`
    otherwise. Numbers must be finite."""
    if value is None and nullable:
        return value
    if kind in (int, float):
        fits = is_number(value) and (kind is float or isinstance(value, int))
    else:
        fits = isinstance(value, kind)  # a bool is an int, never a str, list or dict
    if not fits:
        names = {int: "a whole number", float: "a number", str: "a string", bool: "true or false",
                 list: "a list", dict: "an object"}
        raise Invalid(field, f"not {names[kind]}{' or null' if nullable else ''}: "
                             f"{short(value)}")
    if kind is float and not math.isfinite(value):
        raise Invalid(field, f"not a finite number: {short(value)}")
    return value


def at_least(value, low, field, nullable=False, kind=int):
    """`value`, of `kind` and at least `low`; Invalid otherwise."""
    if kind_of(value, kind, field, nullable) is not None and value < low:
        raise Invalid(field, f"{short(value)} is below {low}")
    return value


def short(value):
    """A value as a refusal quotes it: as JSON, and never long."""
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 40 else text[:37] + "..."


def strings_writable(document):
    """Invalid for a string, anywhere in `document`, holding a surrogate
    that stands for no byte of a name (only U+DC80 to U+DCFF do), or for
    nesting deeper than MAX_DEPTH."""
    pending = [(document, "", 0)]
    while pending:
        value, field, depth = pending.pop()
        if depth > MAX_DEPTH:
            raise Invalid(field, f"nested deeper than {MAX_DEPTH} levels")
        if isinstance(value, dict):
            for key, inner in value.items():
                pending += [(key, f"a key of {field or 'the report'}", depth + 1),
                            (inner, f"{field}.{key}" if field else key, depth + 1)]
        elif isinstance(value, list):
            pending += [(inner, f"{field}[{index}]", depth + 1)
                        for index, inner in enumerate(value)]
        elif isinstance(value, str) and any(0xD800 <= ord(character) <= 0xDFFF and not
                                            0xDC80 <= ord(character) <= 0xDCFF
                                            for character in value):
            raise Invalid(field, "a string holding a surrogate that is no byte of a name")


def settings(data):
    """Invalid unless `data` are the settings of a sweep graphinv-time could
    have made, its plan no larger than MAX_PLANNED_RUNS."""
    kind_of(data, dict, "settings")
    slots = kind_of(data.get("slots"), list, "settings.slots")
    if not 1 <= len(slots) <= MAX_SLOT + 1:
        raise Invalid("settings.slots", f"{len(slots)} slots, not 1 to {MAX_SLOT + 1}")
    for index, slot in enumerate(slots):
        if at_least(slot, 0, f"settings.slots[{index}]") > MAX_SLOT:
            raise Invalid(f"settings.slots[{index}]", f"slot {slot} is beyond {MAX_SLOT}")
    if len(set(slots)) != len(slots):
        raise Invalid("settings.slots", "a slot given twice")
    runs = at_least(data.get("runs_per_slot"), 1, "settings.runs_per_slot")
    timeout = kind_of(data.get("timeout_seconds"), float, "settings.timeout_seconds")
    if not timeout > 0:
        raise Invalid("settings.timeout_seconds", f"{short(timeout)} is not above 0")
    algorithms = kind_of(data.get("algorithms"), list, "settings.algorithms")
    for index, algorithm in enumerate(algorithms):
        if algorithm not in ALGORITHMS:
            raise Invalid(f"settings.algorithms[{index}]", f"no algorithm: {short(algorithm)}")
    if not algorithms or len(set(algorithms)) != len(algorithms):
        raise Invalid("settings.algorithms", "none, or one given twice")
    graphs = kind_of(data.get("graphs"), list, "settings.graphs")
    for index, graph in enumerate(graphs):
        kind_of(graph, str, f"settings.graphs[{index}]")
    digests = kind_of(data.get("graph_sha256"), list, "settings.graph_sha256")
    for index, digest in enumerate(digests):
        kind_of(digest, str, f"settings.graph_sha256[{index}]", nullable=True)
    if len(digests) != len(graphs):
        raise Invalid("settings.graph_sha256", f"{len(digests)} digests for {len(graphs)} graphs")
    kind_of(data.get("graphinv"), str, "settings.graphinv")
    shard(data.get("shard"))
    jobs = data.get("jobs")
    for index, count in enumerate(jobs if isinstance(jobs, list) else [jobs]):
        at_least(count, 1, "settings.jobs" + (f"[{index}]" if isinstance(jobs, list) else ""))
    names = build_names(data.get("builds"))
    planned = len(graphs) * runs * len(slots) * len(algorithms) * len(names)
    if planned > MAX_PLANNED_RUNS:
        raise Invalid("settings.runs_per_slot", f"a sweep of {planned} runs; graphinv-time "
                                                f"plans at most {MAX_PLANNED_RUNS}")


def shard(value):
    """Invalid unless `value` is null or a shard [I, N], 1 <= I <= N."""
    if value is None:
        return
    if not isinstance(value, list) or len(value) != 2:
        raise Invalid("settings.shard", f"not null or [I, N]: {short(value)}")
    index, count = (at_least(part, 1, f"settings.shard[{number}]")
                    for number, part in enumerate(value))
    if index > count:
        raise Invalid("settings.shard", f"shard {index} of {count}")


def build_names(builds):
    """The builds' names ([None] without builds); Invalid for builds that
    are not each an object of a name of its own and its graphinv."""
    if builds is None:
        return [None]
    kind_of(builds, list, "settings.builds")
    names = []
    for index, build in enumerate(builds):
        field = f"settings.builds[{index}]"
        kind_of(build, dict, field)
        names.append(kind_of(build.get("name"), str, f"{field}.name"))
        for key in ("graphinv", "library_path", "ginac_version", "cln_version"):
            kind_of(build.get(key), str, f"{field}.{key}", nullable=key != "graphinv")
    if not names or len(set(names)) != len(names):
        raise Invalid("settings.builds", "none, or a name given twice")
    return names


def machine(data, field="machine"):
    """Invalid unless the machine is an object, and a merged report's parts
    ("shards") each name their shard and machine."""
    kind_of(data, dict, field)
    shards = data.get("shards")
    if shards is None:
        return
    for index, part in enumerate(kind_of(shards, list, f"{field}.shards")):
        kind_of(part, dict, f"{field}.shards[{index}]")
        kind_of(part.get("machine"), dict, f"{field}.shards[{index}].machine")
        kind_of(part.get("shard"), list, f"{field}.shards[{index}].shard")


def graphs(entries, count):
    """Invalid unless `entries` list `count` graphs, each timed with its
    size or refused or failed with a message."""
    kind_of(entries, list, "results.graphs")
    if len(entries) != count:
        raise Invalid("results.graphs", f"{len(entries)} entries for the {count} graphs of "
                                        "the settings")
    for index, entry in enumerate(entries):
        field = f"results.graphs[{index}]"
        kind_of(entry, dict, field)
        kind_of(entry.get("graph"), str, f"{field}.graph")
        sizes = [at_least(entry.get(key), 0, f"{field}.{key}", nullable=True)
                 for key in ("n", "edges")]
        ended = [kind_of(entry.get(key), str, f"{field}.{key}", nullable=True)
                 for key in ("refused", "failed")]
        timed = sizes != [None, None]
        if None in sizes and timed or timed == (ended != [None, None]):
            raise Invalid(field, "neither timed, with n and edges, nor refused or failed")


def runs(entries, data, measures):
    """Invalid unless every run is one of the sweep's `data` (settings
    already checked), finished with its `measures` (the number fields of a
    run, each at least 0) or over the limit without them."""
    kind_of(entries, list, "results.runs")
    slots, names = set(data["slots"]), build_names(data.get("builds"))
    for index, run in enumerate(entries):
        field = f"results.runs[{index}]"
        kind_of(run, dict, field)
        graph = at_least(run.get("graph"), 0, f"{field}.graph")
        if graph >= len(data["graphs"]):
            raise Invalid(f"{field}.graph", f"no graph {graph} in the settings")
        if run.get("algorithm") not in data["algorithms"]:
            raise Invalid(f"{field}.algorithm", f"not an algorithm of the settings: "
                                                f"{short(run.get('algorithm'))}")
        if at_least(run.get("slot"), 0, f"{field}.slot") not in slots:
            raise Invalid(f"{field}.slot", f"slot {run['slot']} is not in the settings")
        if at_least(run.get("run"), 1, f"{field}.run") > data["runs_per_slot"]:
            raise Invalid(f"{field}.run", f"run {run['run']} of {data['runs_per_slot']} a slot")
        if run.get("build") not in names:
            raise Invalid(f"{field}.build", f"not a build of the settings: "
                                            f"{short(run.get('build'))}")
        over = kind_of(run.get("over_limit"), bool, f"{field}.over_limit")
        for key, kind in measures:
            at_least(run.get(key), 0, f"{field}.{key}", nullable=True, kind=kind)
        for key in FINISHED_MEASURES:
            if over != (run.get(key) is None):
                raise Invalid(f"{field}.{key}", "a figure of a finished run, null over the "
                                                "limit")


def report(document, measures):
    """Invalid unless `document` (an envelope of a report) holds a sweep's
    settings, a machine, and results whose graphs and runs are that
    sweep's; `measures` are (name, kind) of a run's number fields."""
    strings_writable(document)
    settings(document["settings"])
    machine(document["machine"])
    kind_of(document["note"], str, "note")
    results = kind_of(document["results"], dict, "results")
    kind_of(results.get("complete"), bool, "results.complete")
    graphs(results.get("graphs"), len(document["settings"]["graphs"]))
    runs(results.get("runs"), document["settings"], measures)
    for key in ("summaries", "comparisons", "rankings"):
        for index, entry in enumerate(kind_of(results.get(key), list, f"results.{key}")):
            kind_of(entry, dict, f"results.{key}[{index}]")
