"""What flows through graphinv-time: the sweep it was asked for, each run it
made, each graph as the report lists it, and the report itself. Each loads
and saves its own JSON, keys in the order the files hold them; Report's
from_json is where a report read from a file is checked."""

import dataclasses
import functools
import re
import typing

from . import envelope
from . import rules
from . import schema
from .machine_record import MACHINE
from .sweep_plan import RunKey, SweepPlan
from .slot_ranges import SLOT_ITEM, slots_from_json, slots_to_json

KIND = "graphinv-time report"
# The kind of compare's JSON, whatever the reports measure.
COMPARISON_KIND = "graphinv-time comparison"


declared = schema.declared
COUNT = {"kind": int, "minimum": 1}


@dataclasses.dataclass
class BuildRecord:
    """What a report's settings record of a build timed side by side
    (builds.identity); the first is the one the others are compared with.
    Declared for the loader: the settings keep each as a dict."""
    name: str = declared(str)
    graphinv: str = declared(str)
    graphinv_sha256: typing.Optional[str] = declared(str, absent=None)
    library_path: typing.Optional[str] = declared(str, nullable=True)
    ginac_version: typing.Optional[str] = declared(str, nullable=True)
    cln_version: typing.Optional[str] = declared(str, nullable=True)
    libginac: typing.Optional[str] = declared(str, absent=None)
    libginac_sha256: typing.Optional[str] = declared(str, absent=None)
    libcln: typing.Optional[str] = declared(str, absent=None)
    libcln_sha256: typing.Optional[str] = declared(str, absent=None)


def parse_shard(text):
    """(I, N) from "I/N" with 1 <= I <= N; ValueError otherwise."""
    match = re.fullmatch(r"([0-9]{1,20})/([0-9]{1,20})", text)
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)):
        raise ValueError(f"not a shard I/N with 1 <= I <= N: {text}")
    return int(match.group(1)), int(match.group(2))


@dataclasses.dataclass(kw_only=True)
class Run:
    """One run: its name in the sweep (graph index and algorithm; None for
    a study's run of one graph, never in a report), the inversion's wall
    and CPU seconds and its count of allocations (the path's fingerprint),
    or over the limit with none of them. A later measure is one more field,
    which to_json and from_json then carry."""
    graph: typing.Optional[int] = declared(int, minimum=0, default=None)
    algorithm: typing.Optional[str] = declared(str, default=None)
    slot: int = declared(int, minimum=0)
    run: int = declared(int, minimum=1)
    # The native clock's figures, which every finished run holds.
    wall_seconds: typing.Optional[float] = declared(float, nullable=True, minimum=0,
                                                    figure_of="wall")
    cpu_seconds: typing.Optional[float] = declared(float, nullable=True, minimum=0,
                                                   default=None, figure_of="wall")
    fingerprint: typing.Optional[int] = declared(int, nullable=True, minimum=0, default=None,
                                                 figure_of="wall")
    over_limit: bool = declared(bool, default=False)
    # Absent where None, so that the reports without them keep their bytes.
    build: typing.Optional[str] = declared(str, absent=None, default=None)
    # Under --measure instructions: callgrind's count inside the inversion,
    # and the seconds of the whole run under callgrind (its cost).
    instructions: typing.Optional[int] = declared(int, absent=None, minimum=0, default=None,
                                                  figure_of="instructions")
    callgrind_seconds: typing.Optional[float] = declared(float, absent=None, minimum=0,
                                                         default=None)
    # Under --functions: each function's own instructions, by its name.
    functions: typing.Optional[dict] = declared(dict, absent=None, default=None)
    # The inversion's wait on a run queue, in seconds, and its involuntary
    # context switches; absent for a clock that logs neither.
    waited_seconds: typing.Optional[float] = declared(float, absent=None, minimum=0,
                                                      default=None)
    involuntary_switches: typing.Optional[int] = declared(int, absent=None, minimum=0,
                                                          default=None)
    # Under --measure heap: the heap clock's peak of the bytes live inside
    # the inversion above those live at its start, and the seconds of the
    # whole rerun under it.
    heap_peak_bytes: typing.Optional[int] = declared(int, absent=None, minimum=0, default=None,
                                                     figure_of="heap")
    heap_clock_seconds: typing.Optional[float] = declared(float, absent=None, minimum=0,
                                                          default=None)
    # Under --reference: the reference graph's wall seconds and wait, timed
    # beside this run in its slot (run/reference_runs).
    reference_seconds: typing.Optional[float] = declared(float, absent=None, minimum=0,
                                                         default=None)
    reference_waited_seconds: typing.Optional[float] = declared(float, absent=None, minimum=0,
                                                                default=None)

    @property
    def key(self):
        return RunKey(self.graph, self.algorithm, self.slot, self.run, self.build)

    @classmethod
    def made(cls, key, clock=None):
        """The run `key` with the clock's reading (graphinv_run.ClockReading),
        or over the limit for `clock` None."""
        if clock is None:
            return cls(**key._asdict(), wall_seconds=None, over_limit=True)
        return cls(**key._asdict(), wall_seconds=clock.wall_seconds,
                   cpu_seconds=clock.cpu_seconds, fingerprint=clock.fingerprint,
                   waited_seconds=clock.waited_seconds,
                   involuntary_switches=clock.involuntary_switches)

    def to_json(self):
        return schema.dumped(self)

    @classmethod
    def from_json(cls, data, field="run"):
        """The run of a report's entry `field`; schema.Invalid naming the
        field of one that is not as declared."""
        return cls(**schema.load(cls, data, field))


# What every finished run of each measure holds, and no run over the
# limit; the measures a sweep can make, as Run declares their figures.
FINISHED_FIELDS = schema.finished_fields(Run)
MEASURES = tuple(FINISHED_FIELDS)


@dataclasses.dataclass(kw_only=True)
class SkippedRun:
    """A run of the sweep not made: its column's first runs were over the
    limit (run.limit_watch). Named as a run is, without figures."""
    graph: int = declared(int, minimum=0)
    algorithm: str = declared(str)
    slot: int = declared(int, minimum=0)
    run: int = declared(int, minimum=1)
    build: typing.Optional[str] = declared(str, absent=None, default=None)

    @property
    def key(self):
        return RunKey(self.graph, self.algorithm, self.slot, self.run, self.build)

    def to_json(self):
        return schema.dumped(self)

    @classmethod
    def from_json(cls, data, field="skipped"):
        return cls(**schema.load(cls, data, field))


@dataclasses.dataclass
class Sweep(SweepPlan):
    """The settings of a sweep: the graphs as given with their contents'
    digests (None for one not read), the seed slots, the runs a slot, the
    algorithms, the limit, the graphinv timed, the shard made (None for the
    whole), the jobs at once (a merged report lists each part's), what was
    measured ("wall" seconds or callgrind's "instructions"); and, for builds
    timed side by side, each build's identity (builds.identity), the first
    the one the others are compared with. The slots of a sweep planned here
    may be a range, never listed, and are written as ranges
    (slots_to_json)."""
    slots: list = declared(list, items=SLOT_ITEM)
    runs_per_slot: int = declared(int, minimum=1)
    timeout_seconds: float = declared(float)
    algorithms: list = declared(list, items={"kind": str, "choices": schema.ALGORITHMS})
    graphs: list = declared(list, items={"kind": str})
    graph_sha256: list = declared(list, items={"kind": str, "nullable": True})
    graphinv: str = declared(str)
    # [I, N] in the file.
    shard: typing.Optional[tuple] = declared(list, nullable=True, items=COUNT, default=None)
    jobs: typing.Union[int, list] = declared((int, list), minimum=1, items=COUNT, default=1)
    builds: typing.Optional[list] = declared(list, absent=None, default=None, items={
        "kind": dict, "fields_of": BuildRecord})
    # Absent for wall seconds, as reports were written before the measure was chosen.
    measure: str = declared(str, absent="wall", choices=MEASURES, default="wall")
    # How the shards split the runs: None, every N-th run; "slot", every
    # N-th slot with all its runs, so that a slot's reruns share a host.
    shard_by: typing.Optional[str] = declared(str, absent=None, choices=("slot",), default=None)
    # Under instructions, what the clock adds to every count; absent from
    # reports made before it was stated, whose counts also hold its malloc
    # wrapper's share.
    clock_instructions: typing.Optional[int] = declared(int, absent=None, minimum=0,
                                                        default=None)
    # Under --functions N: the functions listed under each comparison, their
    # own counts kept in every run.
    functions: typing.Optional[int] = declared(int, absent=None, minimum=1, default=None)
    # Whether the program bound its symbols at load (LD_BIND_NOW), so that
    # no lazy binding runs inside the inversion; absent (None) from reports
    # made before, whose seconds and counts include it.
    bind_now: typing.Optional[bool] = declared(bool, absent=None, default=True)
    # Under --measure A,B,...: every measure made, `measure` (the first) the
    # report's primary; absent for a report of one measure.
    measures: typing.Optional[list] = declared(list, absent=None, default=None, items={
        "kind": str, "choices": MEASURES})

    def measures_made(self):
        """The names of the measures the sweep makes, its primary first."""
        return self.measures or [self.measure]

    def holds(self, name, run):
        """Whether the run numbered `run` of a slot holds measure `name`'s
        figures: the primary's and the native clock's are in every run,
        another's in each slot's first run, by one rerun a slot."""
        return name in (self.measure, MEASURES[0]) or run == 1

    def build_names(self):
        """The builds' names, or [None] for a sweep of the one graphinv."""
        return [build["name"] for build in self.builds] if self.builds else [None]

    def to_json(self):
        data = schema.dumped(self)
        data["slots"] = slots_to_json(self.slots)
        data["shard"] = None if self.shard is None else list(self.shard)
        return data

    @classmethod
    def from_json(cls, data, field="settings"):
        """The sweep of a report's settings; schema.Invalid naming the field
        of settings that are not as declared."""
        values = schema.load(cls, data, field)
        values["slots"] = slots_from_json(values["slots"], f"{field}.slots")
        if values["shard"] is not None:
            values["shard"] = tuple(values["shard"])
        return cls(**values)


@dataclasses.dataclass
class GraphEntry:
    """A graph as the report lists it: its name, and its size where it was
    timed, else the message it was refused or failed with."""
    graph: str = declared(str)
    n: typing.Optional[int] = declared(int, absent=None, minimum=0, default=None)
    edges: typing.Optional[int] = declared(int, absent=None, minimum=0, default=None)
    refused: typing.Optional[str] = declared(str, absent=None, default=None)
    failed: typing.Optional[str] = declared(str, absent=None, default=None)

    @property
    def timed(self):
        return self.n is not None

    @property
    def outcome(self):
        """("refused" | "failed", message) of a graph not timed, else None."""
        for name in ("failed", "refused"):
            if getattr(self, name) is not None:
                return name, getattr(self, name)
        return None

    def to_json(self):
        return schema.dumped(self)

    @classmethod
    def from_json(cls, data, field="graph"):
        """The entry of a report's graph; schema.Invalid naming the field of
        one that is not as declared."""
        return cls(**schema.load(cls, data, field))


@dataclasses.dataclass
class Results:
    """What a report's results hold, declared for the loader: whether every
    run was made, the graphs and runs (each loaded as GraphEntry and Run),
    and the statistics, which are recomputed rather than read."""
    complete: bool = declared(bool)
    graphs: list = declared(list, items={"kind": dict})
    runs: list = declared(list, items={"kind": dict})
    summaries: list = declared(list, items={"kind": dict})
    comparisons: list = declared(list, items={"kind": dict})
    rankings: list = declared(list, items={"kind": dict})
    # Absent where no run was passed over, as reports were before.
    skipped: list = declared(list, absent=[], items={"kind": dict})


@dataclasses.dataclass
class Report:
    """graphinv-time's report: its sweep, the machine (as machine.describe
    gives it), a note, and the results: whether every run was made, the
    graphs, the runs, and the statistics report.summaries.summarised derives from
    them (JSON values as seconds_stats gives them)."""
    settings: Sweep
    machine: dict
    complete: bool
    graphs: list
    runs: list
    summaries: list = dataclasses.field(default_factory=list)
    comparisons: list = dataclasses.field(default_factory=list)
    rankings: list = dataclasses.field(default_factory=list)
    note: str = ""
    # The runs passed over (SkippedRun) after their column's first runs
    # were over the limit.
    skipped: list = dataclasses.field(default_factory=list)

    def to_json(self):
        """The report as an envelope, as it is written."""
        results = {"complete": self.complete,
                   "graphs": [graph.to_json() for graph in self.graphs],
                   "runs": [run.to_json() for run in self.runs],
                   "summaries": self.summaries, "comparisons": self.comparisons,
                   "rankings": self.rankings}
        if self.skipped:
            results["skipped"] = [run.to_json() for run in self.skipped]
        return envelope.envelope(KIND, self.settings.to_json(), self.machine, results,
                                        self.note)

    @classmethod
    def from_json(cls, document, source="the file"):
        """The report of an envelope read from `source`; EnvelopeError naming
        `source` and the field for anything that is not a whole report of
        graphinv-time's."""
        envelope.check(document, KIND, source)
        try:
            schema.strings_writable(document)
            settings = Sweep.from_json(document["settings"])
            rules.sweep(settings)
            machine = schema.checked(document["machine"], MACHINE, "machine")
            note = schema.checked(document["note"], {"kind": str}, "note")
            results = schema.load(Results, document["results"], "results")
            graphs = [GraphEntry.from_json(entry, f"results.graphs[{index}]")
                      for index, entry in enumerate(results["graphs"])]
            rules.graphs(graphs, settings)
            runs = [Run.from_json(entry, f"results.runs[{index}]")
                    for index, entry in enumerate(results["runs"])]
            rules.runs(runs, settings)
            skipped = [SkippedRun.from_json(entry, f"results.skipped[{index}]")
                       for index, entry in enumerate(results["skipped"])]
            rules.skipped(skipped, runs, graphs, settings)
            if results["complete"]:
                rules.complete(runs + skipped, graphs, settings)
        except schema.Invalid as error:
            raise envelope.EnvelopeError(f"{source}: {error}")
        return cls(settings, machine, results["complete"], graphs, runs,
                   results["summaries"], results["comparisons"], results["rankings"], note,
                   skipped)

    @classmethod
    def load(cls, path):
        """The report in the file `path`; EnvelopeError for a file that
        cannot be read, is not JSON or is not a report."""
        return cls.from_json(envelope.load(path, KIND, strict=True), path)

    def timed_graphs(self):
        """The indices of the graphs that have a size, that is, were timed."""
        return [index for index, graph in enumerate(self.graphs) if graph.timed]

    @functools.cached_property
    def runs_by_column(self):
        """{(graph, algorithm, build): its runs in the report's order}, built
        once, so that work over every graph is linear in the runs."""
        found = {}
        for run in self.runs:
            found.setdefault((run.graph, run.algorithm, run.build), []).append(run)
        return found

    def runs_of(self, graph, algorithm, build=None):
        return self.runs_by_column.get((graph, algorithm, build), [])

    def runs_by_label(self):
        """{(graph label, algorithm or build): runs} of the timed graphs, as
        compare matches two reports; a label given twice keeps its first graph.
        Built once: history looks up every graph's columns in it."""
        return self.labelled_runs

    @functools.cached_property
    def labelled_runs(self):
        """runs_by_label()'s mapping, made at its first use."""
        found = {}
        timed = set(self.timed_graphs())
        for (graph, algorithm, build), runs in sorted(self.runs_by_column.items(),
                                                      key=lambda item: item[0][0]):
            if graph in timed:
                found.setdefault((self.graphs[graph].graph, build or algorithm), runs)
        return found


def size_clash(old, new):
    """(name, OLD's (n, edges), NEW's) of the first graph both reports timed
    from one digest but give different sizes, else None."""
    def sizes(report):
        return {(entry.graph, digest): (entry.n, entry.edges) for entry, digest in
                zip(report.graphs, report.settings.graph_sha256) if entry.timed and digest}
    theirs = sizes(new)
    for (name, digest), size in sizes(old).items():
        if theirs.get((name, digest), size) != size:
            return name, size, theirs[(name, digest)]
    return None


def matched_runs(old, new):
    """([(key, OLD's runs, NEW's runs)] for every (label, column) both
    reports timed, and "label, column" of those only one timed)."""
    old_runs, new_runs = old.runs_by_label(), new.runs_by_label()
    both = [(key, old_runs[key], new_runs[key]) for key in old_runs if key in new_runs]
    unmatched = [f"{label}, {column}" for label, column in
                 [key for key in old_runs if key not in new_runs] +
                 [key for key in new_runs if key not in old_runs]]
    return both, unmatched
