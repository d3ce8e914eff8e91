"""The sweep: every run graphinv-time makes, as one list in a canonical
order, its split into shards, and its execution, one run at a time or
several side by side, each on its own CPU. A run is named by (graph,
algorithm, slot, run); the order interleaves, round r of every slot and
algorithm of a graph before round r + 1, so that a burst of load meets them
alike."""

import os
import re

from . import pinned_jobs
from . import progress as progress_lines
from . import signals

def plan(graph_count, algorithms, slots, runs):
    """The sweep's runs in canonical order, each {"graph": index,
    "algorithm", "slot", "run"} with runs counted from 1."""
    return [{"graph": graph, "algorithm": algorithm, "slot": slot, "run": run}
            for graph in range(graph_count)
            for run in range(1, runs + 1)
            for slot in slots
            for algorithm in algorithms]


def plan_of(settings):
    """The canonical runs of the sweep with a report's settings ("graphs",
    "algorithms", "slots", "runs_per_slot")."""
    return plan(len(settings["graphs"]), settings["algorithms"], settings["slots"],
                settings["runs_per_slot"])


def run_key(run):
    """The name of a run: (graph, algorithm, slot, run)."""
    return run["graph"], run["algorithm"], run["slot"], run["run"]


def parse_shard(text):
    """(I, N) from "I/N" with 1 <= I <= N; ValueError otherwise."""
    match = re.fullmatch(r"([0-9]+)/([0-9]+)", text)
    if not match or not 1 <= int(match.group(1)) <= int(match.group(2)):
        raise ValueError(f"not a shard I/N with 1 <= I <= N: {text}")
    return int(match.group(1)), int(match.group(2))


def shard(runs, part):
    """The runs of shard `part` = (I, N): every N-th run of the canonical
    order from the I-th on, so that every machine splits alike and each
    shard meets every graph; all runs for `part` None."""
    if part is None:
        return list(runs)
    index, count = part
    return list(runs)[index - 1::count]


def cpus_for(jobs):
    """(the CPUs to bind one job each to, a note or None): the first `jobs`
    of this process's allowed CPUs, and a note when fewer are allowed. One
    job gets None: its run keeps the affinity it inherits, so that several
    graphinv-time side by side are not all bound to one CPU."""
    allowed = sorted(os.sched_getaffinity(0))
    if jobs <= 1:
        return None, None
    note = None
    if jobs > len(allowed):
        note = (f"--jobs {jobs}, but only {len(allowed)} CPUs are allowed "
                f"({cpu_list(allowed)}): running {len(allowed)} at a time")
    chosen = allowed[:jobs]
    return (chosen if len(chosen) > 1 else None), note


def cpu_list(cpus):
    """CPUs as ranges: [0, 1, 2, 5] as "0-2,5"."""
    ranges, start = [], None
    for i, cpu in enumerate(cpus):
        if start is None:
            start = cpu
        if i + 1 == len(cpus) or cpus[i + 1] != cpu + 1:
            ranges.append(str(start) if start == cpu else f"{start}-{cpu}")
            start = None
    return ",".join(ranges)


class GraphStopped(Exception):
    """Raised by a run function when its graph can take no more runs (it was
    refused, or failed); `outcome` is ("refused" | "failed", message)."""

    def __init__(self, outcome):
        super().__init__(outcome[1])
        self.outcome = outcome


class _Execution(pinned_jobs.Jobs):
    """The jobs of one sweep, beside the runs not yet started and the
    results: the stopped graphs, and whether a stopping signal ended the
    sweep; the progress is told under the jobs' lock."""

    def __init__(self, runs, run_one, progress):
        super().__init__(runs)
        self.run_one, self.progress = run_one, progress
        self.stopped, self.interrupted = {}, False

    def take(self):
        """The next (index, run) to make, its start reported; None when none
        is left or a signal stopped the sweep."""
        while self.pending and not self.interrupted:
            index, run = self.pending.pop()
            if run["graph"] in self.stopped:
                self.progress.skip(1)
                continue
            self.progress.start(run)
            return index, run
        return None

    def make(self, index, run):
        try:
            result = self.run_one(run)
        except GraphStopped as stop:
            with self.lock:
                self.stopped.setdefault(run["graph"], stop.outcome)
                self.progress.result(run, stop.outcome[0])
            return
        with self.lock:
            self.results[index] = dict(run, **result)
            self.progress.result(run, progress_lines.outcome_text(result))

    def failed(self, error):
        if isinstance(error, signals.Interrupted):
            # The runs made so far are reported; no job starts another.
            self.interrupted = True
        else:
            super().failed(error)


def execute(runs, run_one, progress, cpus=None):
    """Makes `runs` with run_one(run) -> result dict, reporting each start
    and result to `progress`: in order, or with `cpus` as many at once as
    there are CPUs, each job bound to its own. A graph stopped by
    GraphStopped takes no further runs; signals.Interrupted from run_one ends
    the sweep once the runs going have ended. Returns (the runs made, each merged
    with its result, in the order of `runs`, and {graph index: outcome} of
    the stopped graphs); an error in run_one is raised once every job ends."""
    execution = _Execution(runs, run_one, progress)
    results = execution.run(cpus)
    made = [results[index] for index in sorted(results)]
    return made, execution.stopped
