"""graphinv-time merge: one report from the JSON reports of a sweep's
shards (--shard I/N), made on one machine or many. The merged report holds
every part's runs in the sweep's order and its statistics recomputed from
them, as one process would have written it; parts that do not belong
together (another sweep, another GiNaC build, a shard or run given twice or
missing, a part cut short) are refused with a message that says which and
why."""

from . import command_line
from . import result_envelope
from . import sweep
from . import time_report
from . import versions

# Settings that may differ between the parts of one sweep: which part, how
# many runs at once, and where graphinv was installed on each machine.
PER_PART = ("shard", "jobs", "graphinv")


class MergeError(Exception):
    pass


def parse_arguments(argv):
    parser = command_line.Parser(MergeError, prog="graphinv-time merge", description=(
        "Writes the report of the sweep whose shards' JSON reports (graphinv-time --shard I/N "
        "--format json) are given, as graphinv-time writes it for the whole sweep."))
    parser.add_argument("parts", nargs="+", metavar="PART.json")
    parser.add_argument("--format", choices=sorted(time_report.FORMATS), default="table")
    return parser.parse_args(argv)


def load_part(path):
    """The report at `path` with "path" and its "shard" as (I, N) (a whole
    sweep's as (1, 1)) added; raises MergeError for a file that is not a
    whole report of graphinv-time's."""
    try:
        document = result_envelope.load(path, time_report.KIND)
    except result_envelope.EnvelopeError as error:
        raise MergeError(str(error))
    try:
        shard = sweep.parse_shard("%d/%d" % tuple(document["settings"]["shard"] or (1, 1)))
        check_shape(document)
    except (KeyError, TypeError, ValueError):
        raise MergeError(f"{path} lacks the settings, graphs or runs of a sweep")
    if not document["results"]["complete"]:
        raise MergeError(f"{path} is the report of a sweep cut short")
    return dict(document, path=path, shard=shard)


def check_shape(document):
    """Raises KeyError, TypeError or ValueError unless the report has every
    entry merge reads, of the type it reads it as."""
    settings, results = document["settings"], document["results"]
    if len(settings["graph_sha256"]) != len(settings["graphs"]):
        raise ValueError("a digest for each graph")
    if not isinstance(document["machine"], dict) or not isinstance(results["complete"], bool):
        raise TypeError("no machine, or no word on whether the sweep is complete")
    for graph in results["graphs"]:
        if not isinstance(graph["graph"], str):
            raise TypeError("a graph's name is not text")
    for run in results["runs"]:
        hash(sweep.run_key(run))
    sweep.plan_of(settings)


def settings_difference(first, other):
    """How the settings of two parts of a sweep differ, in words; None if
    they do not."""
    mine, theirs = ({key: value for key, value in settings.items() if key not in PER_PART}
                    for settings in (first, other))
    if mine == theirs:
        return None
    if mine["graphs"] != theirs["graphs"]:
        return f"graphs {', '.join(mine['graphs'])} against {', '.join(theirs['graphs'])}"
    for name, digest, other_digest in zip(mine["graphs"], mine["graph_sha256"],
                                          theirs["graph_sha256"]):
        if digest != other_digest:
            return f"{name} holds another graph in each"
    return ", ".join(f"{key} {mine.get(key)!r} against {theirs.get(key)!r}"
                     for key in sorted(set(mine) | set(theirs)) if mine.get(key) != theirs.get(key))


def build_text(found):
    return f"GiNaC {found.get('ginac_version')}, CLN {found.get('cln_version')}"


def check_together(parts):
    """Raises MergeError unless every part has the first one's settings (but
    for PER_PART) and GiNaC and CLN build."""
    first = parts[0]
    for part in parts[1:]:
        difference = settings_difference(first["settings"], part["settings"])
        if difference:
            raise MergeError(f"{first['path']} and {part['path']} are parts of different "
                             f"sweeps: {difference}")
        if not versions.same_build(first["machine"], part["machine"]):
            raise MergeError(f"{first['path']} and {part['path']} were made with different "
                             f"GiNaC builds: {build_text(first['machine'])} against "
                             f"{build_text(part['machine'])} (or other library files)")


def check_shards(parts):
    """Raises MergeError unless the parts are shards 1 to N of N, each once."""
    counts = sorted({part["shard"][1] for part in parts})
    if len(counts) > 1:
        raise MergeError("the parts split the sweep in different numbers of shards: "
                         f"{', '.join(map(str, counts))}")
    seen = {}
    for part in parts:
        index = part["shard"][0]
        if index in seen:
            raise MergeError(f"shard {index}/{counts[0]} is given twice: {seen[index]} and "
                             f"{part['path']}")
        seen[index] = part["path"]
    missing = [str(index) for index in range(1, counts[0] + 1) if index not in seen]
    if missing:
        raise MergeError(f"no part for shard {', '.join(missing)} of {counts[0]}")


def merged_graphs(parts):
    """Each graph's entry over the parts: refused or failed where a part says
    so (failed first), else its size."""
    graphs = []
    for entries in zip(*(part["results"]["graphs"] for part in parts)):
        ended = [entry for entry in entries if "failed" in entry] or [
            entry for entry in entries if "refused" in entry]
        graphs.append((ended or entries)[0])
    return graphs


def run_text(settings, key):
    graph, algorithm, slot, run = key
    return f"{settings['graphs'][graph]}, {algorithm}, seed slot {slot}, run {run}"


def merged_runs(parts, timed):
    """Every part's runs of the `timed` graphs in the sweep's order; raises
    MergeError for a run given twice, outside the sweep, or missing."""
    settings = parts[0]["settings"]
    order = {sweep.run_key(run): index for index, run in enumerate(sweep.plan_of(settings))}
    found = {}
    for part in parts:
        for run in part["results"]["runs"]:
            key = sweep.run_key(run)
            if key not in order:
                raise MergeError(f"{part['path']} holds a run outside the sweep: "
                                 f"{key[1]}, seed slot {key[2]}, run {key[3]} of graph {key[0]}")
            if key in found:
                raise MergeError(f"the run {run_text(settings, key)} is in both "
                                 f"{found[key][0]} and {part['path']}")
            found[key] = (part["path"], run)
    missing = [key for key in order if key not in found and key[0] in timed]
    if missing:
        raise MergeError(f"{len(missing)} of the sweep's runs are in no part, the first "
                         f"{run_text(settings, missing[0])}")
    return [found[key][1] for key in sorted(found, key=order.get) if key[0] in timed]


def merge(parts):
    """The report of the sweep whose parts are given, and the outcomes of
    its graphs that were not timed."""
    check_together(parts)
    check_shards(parts)
    graphs = merged_graphs(parts)
    timed = set(time_report.timed_graphs({"graphs": graphs}))
    settings = dict(parts[0]["settings"], shard=None)
    jobs = list(dict.fromkeys(part["settings"]["jobs"] for part in parts))
    settings["jobs"] = jobs[0] if len(jobs) == 1 else jobs
    results = {"complete": True, "graphs": graphs, "runs": merged_runs(parts, timed)}
    results.update(time_report.summarise(results, settings))
    # The first part's machine stands for all, with each part's beside it.
    found = dict(parts[0]["machine"], shards=[
        {"shard": list(part["shard"]), "machine": part["machine"]}
        for part in sorted(parts, key=lambda part: part["shard"])])
    document = result_envelope.envelope(time_report.KIND, settings, found, results,
                                        parts[0]["note"])
    return document, {key for graph in graphs for key in ("refused", "failed") if key in graph}


def run(argv):
    """graphinv-time merge's command line: (its arguments, the report, the
    outcomes of the graphs not timed). Raises MergeError for a usage error
    or parts that cannot be merged."""
    arguments = parse_arguments(argv)
    document, outcomes = merge([load_part(path) for path in arguments.parts])
    return arguments, document, outcomes
