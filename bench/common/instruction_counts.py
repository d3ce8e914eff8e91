"""An instruction study's counted graphs as its page and the suite's page
read them from instructions.json: each graph's runs, its paths by count,
and its median count over the slots (graphinv-time's median)."""

from graphinv_time.model import records
from graphinv_time.stats import instruction_stats, seconds_stats


def runs_of(entry):
    """A counted graph's runs as records.Run."""
    return [records.Run(slot=run["slot"], run=run["run"], wall_seconds=run["wall_seconds"],
                        fingerprint=run["fingerprint"], over_limit=run.get("over_limit", False),
                        instructions=run["instructions"],
                        callgrind_seconds=run["callgrind_seconds"]) for run in entry["runs"]]


def counted(document):
    """The graphs that were counted, in the study's order."""
    return [entry for entry in document["results"]["graphs"] if "runs" in entry]


def path_counts(counts):
    """[(fewest instructions, [slots])] of {slot: count}: one path a group of
    seconds_stats.path_groups (within 0.1 % of its fewest), fewest first; a
    slot over the limit shows no path."""
    finite = {slot: value for slot, value in counts.items() if value != instruction_stats.INFINITY}
    return [(group[0], [slot for slot, value in finite.items() if value in group])
            for group in seconds_stats.path_groups(finite.values())]


def instructions_by_graph(document):
    """{(family, n): (median instructions over slots, paths)} of every
    counted graph in an instructions.json envelope, for a column of
    another page; the median is infinite where over the limit."""
    found = {}
    for entry in counted(document):
        counts = instruction_stats.slot_counts(runs_of(entry))
        found[(entry["family"], entry["nodes"])] = (seconds_stats.median(list(counts.values())),
                                                    len(path_counts(counts)))
    return found


def count_text(value):
    """An exact count with thousands separated (a median between two counts
    keeps its half), "over limit", or a dash."""
    if value is None:
        return "—"
    if value == instruction_stats.INFINITY:
        return "over limit"
    return f"{value:,.1f}" if value != int(value) else f"{int(value):,}"
