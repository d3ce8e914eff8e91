"""graphinv-time merge: one report from the JSON reports of a sweep's
shards (--shard I/N), made on one machine or many. The merged report holds
every part's runs in the sweep's order and its statistics recomputed from
them, as one process would have written it; parts that do not belong
together (another sweep, another GiNaC build, a shard or run given twice or
missing, a part cut short) are refused with a message that says which and
why."""

import dataclasses

from ..model import builds
from . import command_line
from . import graphs_at_hand
from ..report import progress
from ..model import records
from ..model import envelope
from ..report import ending
from ..report import exporters
from ..report import over_limit
from ..report import phases
from ..report import summaries
from ..model import versions

# Settings that may differ between the parts of one sweep: which part, how
# many runs at once, and where graphinv was installed on each machine.
PER_PART = ("shard", "jobs", "graphinv")


class MergeError(Exception):
    """Parts that cannot be merged; the message says which and why."""


@dataclasses.dataclass(frozen=True)
class MergeOptions:
    """merge's options: the parts' reports, the output's format, whether
    parts from different hardware are refused, and the directory of the
    reference inversion that describes the graphs at hand."""
    parts: list
    format: str
    same_hardware: bool
    libraries: str


UsageError = command_line.usage_error("merge: {message}\nTry 'graphinv-time merge --help'.")


def add_parser(commands):
    """Adds merge to graphinv-time's subcommands (argparse subparsers)."""
    parser = command_line.subcommand(commands, "merge", UsageError, (
        "Writes the report of the sweep whose shards' JSON reports (graphinv-time --shard I/N "
        "--format json) are given, as graphinv-time writes it for the whole sweep."))
    parser.add_argument("parts", nargs="+", metavar="PART.json",
                        help="a shard's report (graphinv-time --shard I/N --format json), "
                             "each shard once")
    command_line.add_format(parser, exporters.FORMATS, "the merged report")
    parser.add_argument("--same-hardware", action="store_true",
                        help="refuse parts made on different CPU models or kernels, which "
                             "are otherwise merged with a warning (default: merged with the "
                             "warning)")
    command_line.add_libraries(parser)
    parser.set_defaults(command=main, options=MergeOptions)


@dataclasses.dataclass
class Part:
    """A part of a sweep: the file it was read from, its report and its
    shard as (I, N), a whole sweep's as (1, 1)."""
    path: str
    report: records.Report

    @property
    def shard(self):
        return self.report.settings.shard or (1, 1)


def load_part(path):
    """The part in the file `path`; raises MergeError for a file that is not
    a whole report of graphinv-time's."""
    try:
        report = records.Report.load(path)
    except envelope.EnvelopeError as error:
        raise MergeError(str(error))
    if not report.complete:
        raise MergeError(f"{path} is the report of a sweep cut short")
    return Part(path, report)


def settings_difference(first, other, paths=("the first", "the other")):
    """How the settings (records.Sweep) of two parts of a sweep, read from
    `paths`, differ, in words; None if they do not."""
    mine, theirs = ({key: builds.without_paths(value) if key == "builds" and value else value
                     for key, value in dict(settings.to_json(), measure=settings.measure).items()
                     if key not in PER_PART} for settings in (first, other))
    if mine == theirs:
        return None
    if mine["graphs"] != theirs["graphs"]:
        return (f"{len(mine['graphs'])} graphs {', '.join(mine['graphs'])} against "
                f"{len(theirs['graphs'])} graphs {', '.join(theirs['graphs'])}")
    for name, digests in zip(mine["graphs"], zip(mine["graph_sha256"], theirs["graph_sha256"])):
        if None in digests and digests != (None, None):
            return f"{name} could not be read for {paths[digests.index(None)]}"
        if digests[0] != digests[1]:
            return f"{name} holds another graph in each"
    found = builds.difference(first.builds, other.builds)
    if found:
        return found
    return ", ".join(f"{key} {mine.get(key)!r} against {theirs.get(key)!r}"
                     for key in sorted(set(mine) | set(theirs)) if mine.get(key) != theirs.get(key))


# What a part's machine says of the hardware it ran on, in words; parts
# that differ here merge with a warning (or are refused with
# --same-hardware), as their seconds are not alike.
HARDWARE = (("cpu_model", "CPU models"), ("kernel", "kernels"))


def host_text(found):
    return f"host {found.get('host') or 'unknown'}"


def build_text(found, other):
    """The GiNaC and CLN build of a part's machine `found`, with the digests
    in which it differs from `other`'s, and its host."""
    text = f"GiNaC {found.get('ginac_version')}, CLN {found.get('cln_version')}"
    for name in ("ginac", "cln"):
        key = f"{name}_sha256"
        if found.get(key) != other.get(key):
            text += f", lib{name} sha256 {found.get(key)}"
    return f"{text} on {host_text(found)}"


def check_machines(first, part, same_hardware):
    """Raises MergeError where the machines of two parts ran other graphinv
    or GiNaC builds, or other hardware with `same_hardware`; warns of other
    hardware otherwise."""
    mine, theirs = first.report.machine, part.report.machine
    if not versions.same_build(mine, theirs):
        raise MergeError(f"{first.path} and {part.path} were made with different "
                         f"GiNaC builds: {build_text(mine, theirs)} against "
                         f"{build_text(theirs, mine)}")
    digests = mine.get("graphinv_sha256"), theirs.get("graphinv_sha256")
    if None not in digests and digests[0] != digests[1]:
        raise MergeError(f"{first.path} and {part.path} were made with different graphinv "
                         f"binaries: sha256 {digests[0]} on {host_text(mine)} against "
                         f"sha256 {digests[1]} on {host_text(theirs)}")
    for key, name in HARDWARE:
        if mine.get(key) != theirs.get(key):
            text = (f"{first.path} and {part.path} ran on different {name}: "
                    f"{mine.get(key)} on {host_text(mine)} against {theirs.get(key)} on "
                    f"{host_text(theirs)}")
            if same_hardware:
                raise MergeError(text)
            progress.message(f"merge: warning: {text}; their seconds are merged as one "
                             "machine's")


def check_together(parts, same_hardware=False):
    """Raises MergeError unless every part has the first one's settings (but
    for PER_PART), graphinv and GiNaC and CLN build (and hardware, with
    `same_hardware`)."""
    first = parts[0]
    for part in parts[1:]:
        difference = settings_difference(first.report.settings, part.report.settings,
                                         (first.path, part.path))
        if difference:
            raise MergeError(f"{first.path} and {part.path} are parts of different "
                             f"sweeps: {difference}")
        check_machines(first, part, same_hardware)


def check_shards(parts):
    """Raises MergeError unless the parts are shards 1 to N of N, each once."""
    counts = sorted({part.shard[1] for part in parts})
    if len(counts) > 1:
        raise MergeError("the parts split the sweep in different numbers of shards: "
                         f"{', '.join(map(str, counts))}")
    seen = {}
    for part in parts:
        index = part.shard[0]
        if index in seen:
            raise MergeError(f"shard {index}/{counts[0]} is given twice: {seen[index]} and "
                             f"{part.path}")
        seen[index] = part.path
    missing = [str(index) for index in range(1, counts[0] + 1) if index not in seen]
    if missing:
        raise MergeError(f"no part for shard {', '.join(missing)} of {counts[0]}")


def merged_graphs(parts):
    """Each graph's entry over the parts: refused or failed where a part says
    so (failed first), else its size; MergeError where two parts give one
    graph (of one digest) different sizes."""
    graphs = []
    for entries in zip(*(part.report.graphs for part in parts)):
        sizes = {(entry.n, entry.edges): part.path for entry, part in zip(entries, parts)
                 if entry.timed}
        if len(sizes) > 1:
            (first, one), (second, other) = list(sizes.items())[:2]
            raise MergeError(f"{one} and {other} give {entries[0].graph} different sizes: "
                             f"{first[0]} nodes and {first[1]} edges against {second[0]} "
                             f"nodes and {second[1]} edges")
        ended = [entry for entry in entries if entry.failed is not None] or [
            entry for entry in entries if entry.refused is not None]
        graphs.append((ended or entries)[0])
    return graphs


def merged_runs(parts, timed):
    """Every part's runs of the `timed` graphs in the sweep's order: each
    part holds its shard's runs, each once (records.Report.load has checked
    it), so that together they are the sweep's."""
    settings = parts[0].report.settings
    kept = [run for part in parts for run in part.report.runs if run.graph in timed]
    position = settings.position()
    return sorted(kept, key=lambda run: position(run.key))


def merge(parts, same_hardware=False):
    """The report (records.Report) of the sweep whose parts are given, and
    the outcomes of its graphs that were not timed."""
    check_together(parts, same_hardware)
    check_shards(parts)
    first = parts[0].report
    graphs = merged_graphs(parts)
    timed = {index for index, graph in enumerate(graphs) if graph.timed}
    # A part that is itself a merge lists its parts' jobs.
    jobs = list(dict.fromkeys(count for part in parts for count in (
        part.report.settings.jobs if isinstance(part.report.settings.jobs, list)
        else [part.report.settings.jobs])))
    settings = dataclasses.replace(first.settings, shard=None, shard_by=None,
                                   jobs=jobs[0] if len(jobs) == 1 else jobs)
    # The first part's machine stands for all, with each part's beside it.
    found = dict(first.machine, shards=[
        {"shard": list(part.shard), "machine": part.report.machine}
        for part in sorted(parts, key=lambda part: part.shard)])
    position = settings.position()
    skipped = sorted((run for part in parts for run in part.report.skipped if run.graph in timed),
                     key=lambda run: position(run.key))
    report = records.Report(settings, found, True, graphs, merged_runs(parts, timed),
                            note=first.note, skipped=skipped)
    outcomes = {graph.outcome[0] for graph in graphs if graph.outcome is not None}
    return summaries.summarised(report), outcomes


def main(arguments):
    """graphinv-time merge's command on its MergeOptions: writes the
    report the parts make together; returns its exit status."""
    try:
        twice = command_line.standard_input_twice(arguments.parts)
        if twice:
            raise MergeError(twice)
        with phases.Phases("merge") as shown:
            parts = []
            for number, path in enumerate(arguments.parts, 1):
                shown.step(f"reading part {number} of {len(arguments.parts)}")
                parts.append(load_part(path))
            shown.step("merging the runs and working out the statistics")
            report, outcomes = merge(parts, arguments.same_hardware)
            shown.step("checking the graphs at hand")
            at_hand = graphs_at_hand.SizeAtHand(arguments.libraries)
            mismatch = next(filter(None, (at_hand.mismatch(part.report, part.path)
                                          for part in parts)), None)
        if mismatch:
            raise MergeError(mismatch)
    except MergeError as error:
        progress.message(f"merge: {error}")
        return ending.EXIT_FAILED
    failed = ending.write_report(exporters.render(report, arguments.format))
    return (ending.exit_status(outcomes, bool(over_limit.no_run_within(report)))
            if failed is None else failed)
