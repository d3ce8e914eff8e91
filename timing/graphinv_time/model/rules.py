"""The rules across a report's fields, which no field's declaration
(schema.declared) can state: counts that must agree, names given once, a
plan of bounded size, a graph timed or refused, and every run one of its
sweep's. Each takes records already loaded; a refusal names the field."""

from . import schema
from .schema import Invalid, MAX_PLANNED_RUNS, MAX_SLOT, short


def once_each(values, field, what):
    """Invalid naming `field` where `values` are none or hold one twice."""
    if not values or len(set(values)) != len(values):
        raise Invalid(field, f"none, or {what} given twice")


def sweep(settings):
    """Invalid unless the records.Sweep `settings` could be graphinv-time's:
    its slots, algorithms and builds each named once, a digest for each
    graph, a shard within its count and a plan no larger than
    MAX_PLANNED_RUNS."""
    if not 1 <= len(settings.slots) <= MAX_SLOT + 1:
        raise Invalid("settings.slots", f"{len(settings.slots)} slots, not 1 to {MAX_SLOT + 1}")
    # A range (slot_ranges), however wide, holds each slot once.
    if not isinstance(settings.slots, range) and len(set(settings.slots)) != len(settings.slots):
        raise Invalid("settings.slots", "a slot given twice")
    if not settings.timeout_seconds > 0:
        raise Invalid("settings.timeout_seconds",
                      f"{short(settings.timeout_seconds)} is not above 0")
    once_each(settings.algorithms, "settings.algorithms", "one")
    if len(settings.graph_sha256) != len(settings.graphs):
        raise Invalid("settings.graph_sha256", f"{len(settings.graph_sha256)} digests for "
                                               f"{len(settings.graphs)} graphs")
    if settings.shard is not None and (len(settings.shard) != 2 or
                                       settings.shard[0] > settings.shard[1]):
        raise Invalid("settings.shard", f"not null or [I, N] with I <= N: "
                                        f"{short(list(settings.shard))}")
    if settings.builds is not None:
        once_each([build["name"] for build in settings.builds], "settings.builds", "a name")
    if settings.measures is not None:
        once_each(settings.measures, "settings.measures", "a measure")
        if len(settings.measures) < 2 or settings.measures[0] != settings.measure:
            raise Invalid("settings.measures", f"not the measure {short(settings.measure)} "
                                               "followed by one or more others")
    planned = len(settings.graphs) * settings.runs_per_graph()
    if planned > MAX_PLANNED_RUNS:
        raise Invalid("settings.runs_per_slot", f"a sweep of {planned} runs; graphinv-time "
                                                f"plans at most {MAX_PLANNED_RUNS}")


def graphs(entries, settings):
    """Invalid unless the records.GraphEntry `entries` are one for each graph
    of the settings, each timed with its size or refused or failed."""
    if len(entries) != len(settings.graphs):
        raise Invalid("results.graphs", f"{len(entries)} entries for the "
                                        f"{len(settings.graphs)} graphs of the settings")
    for index, entry in enumerate(entries):
        if entry.graph != settings.graphs[index]:
            raise Invalid(f"results.graphs[{index}].graph", f"{short(entry.graph)}, not the "
                          f"settings' graph {short(settings.graphs[index])}")
        sizes = [entry.n, entry.edges]
        timed = sizes != [None, None]
        if None in sizes and timed or timed == (entry.outcome is not None):
            raise Invalid(f"results.graphs[{index}]",
                          "neither timed, with n and edges, nor refused or failed")


def runs(made, settings):
    """Invalid unless every records.Run of `made` is one of the sweep's,
    once, finished with its measure's figures (seconds above 0) or over the
    limit without them."""
    slots, names = settings.slots, settings.build_names()
    slots = slots if isinstance(slots, range) else set(slots)
    seen, in_shard = set(), settings.in_shard()
    for index, run in enumerate(made):
        field = f"results.runs[{index}]"
        if run.key in seen:
            raise Invalid(field, "a run given twice")
        seen.add(run.key)
        if run.graph >= len(settings.graphs):
            raise Invalid(f"{field}.graph", f"no graph {run.graph} in the settings")
        if run.algorithm not in settings.algorithms:
            raise Invalid(f"{field}.algorithm", f"not an algorithm of the settings: "
                                                f"{short(run.algorithm)}")
        if run.slot not in slots:
            raise Invalid(f"{field}.slot", f"slot {run.slot} is not in the settings")
        if run.run > settings.runs_per_slot:
            raise Invalid(f"{field}.run", f"run {run.run} of {settings.runs_per_slot} a slot")
        if run.build not in names:
            raise Invalid(f"{field}.build", f"not a build of the settings: {short(run.build)}")
        if not in_shard(run.key):
            raise Invalid(field, f"not a run of shard {settings.shard[0]}/{settings.shard[1]}")
        figures(run, field, settings)
        if run.wall_seconds == 0:
            raise Invalid(f"{field}.wall_seconds", "0 is not above 0")
        possible(run, field)
        functions_add_up(run, f"{field}.functions")


def figures(run, field, settings):
    """Invalid naming the figure where a finished run lacks one of a
    measure it holds (records.Sweep.holds), or a run over the limit has one."""
    for name in settings.measures_made():
        if not settings.holds(name, run.run):
            continue
        for key in schema.finished_fields(type(run))[name]:
            if run.over_limit != (getattr(run, key) is None):
                raise Invalid(f"{field}.{key}", f"a figure of a finished run of {name}, "
                                                "null over the limit")


def functions_add_up(run, field):
    """Invalid unless a run's `functions` ({name: own instructions}, where
    counted) are whole numbers of at least 0 adding up to its instructions,
    as callgrind's counts do."""
    if run.functions is None:
        return
    if run.instructions is None:
        raise Invalid(field, "functions' counts of a run without instructions")
    for name, count in run.functions.items():
        if not isinstance(count, int) or isinstance(count, bool) or count < 0:
            raise Invalid(f"{field}.{name}", f"not a whole number of at least 0: {short(count)}")
    if sum(run.functions.values()) != run.instructions:
        raise Invalid(field, f"add up to {sum(run.functions.values())}, not to the run's "
                             f"{run.instructions} instructions")


def possible(run, field):
    """Invalid naming `field`'s figure where the records.Run `run` holds
    what no clock can read beside its wall seconds (schema's bounds): a
    wait or switches over the limit, CPU time or a wait far beyond the wall
    time, more switches or allocations than its duration holds."""
    for key in schema.CLOCK_FIELDS:
        if run.over_limit and getattr(run, key) is not None:
            raise Invalid(f"{field}.{key}", "a figure of a finished run, absent over the limit")
    if run.over_limit:
        return
    wall = run.wall_seconds
    bounds = {"cpu_seconds": schema.CPU_PER_WALL * wall + schema.CPU_SLACK_SECONDS,
              "waited_seconds": wall + schema.WAIT_SLACK_SECONDS,
              "involuntary_switches": schema.SWITCHES_PER_SECOND * wall + 1,
              "fingerprint": schema.ALLOCATIONS_PER_SECOND * wall + 1}
    for key, bound in bounds.items():
        if getattr(run, key) is not None and getattr(run, key) > bound:
            raise Invalid(f"{field}.{key}", f"{short(getattr(run, key))} beside "
                          f"{short(wall)} wall seconds; at most {bound:.6g}")


def skipped(passed, made, entries, settings):
    """Invalid unless every records.SkippedRun of `passed` is a run of the
    sweep's shard, of a timed graph, once, and not one of the runs `made`."""
    seen = {run.key for run in made}
    slots, names, in_shard = set(settings.slots), settings.build_names(), settings.in_shard()
    for index, run in enumerate(passed):
        field = f"results.skipped[{index}]"
        if run.key in seen:
            raise Invalid(field, "a run given twice, or both made and skipped")
        seen.add(run.key)
        if not (run.graph < len(entries) and entries[run.graph].timed):
            raise Invalid(f"{field}.graph", f"no timed graph {run.graph}")
        if (run.algorithm not in settings.algorithms or run.slot not in slots or
                run.run > settings.runs_per_slot or run.build not in names or
                not in_shard(run.key)):
            raise Invalid(field, "not a run of the sweep's settings")


def complete(made, entries, settings):
    """Invalid where the report says it is complete but lacks one of its
    shard's runs of a timed graph, made or skipped (runs() and skipped()
    have checked each once and of the sweep's)."""
    counts = {}
    for run in made:
        counts[run.graph] = counts.get(run.graph, 0) + 1
    for index, entry in enumerate(entries):
        if entry.timed and counts.get(index, 0) != settings.shard_count(index):
            raise Invalid("results.complete", f"true, but {short(entry.graph)} "
                          f"has {counts.get(index, 0)} of its "
                          f"{settings.shard_count(index)} runs")
