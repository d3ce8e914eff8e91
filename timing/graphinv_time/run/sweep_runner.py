"""The execution of a sweep's runs, one at a time or several side by side,
each on its own CPU (pinned_jobs): a graph that can take no more runs is
skipped from then on, as is a column whose first runs were over the limit
(limit_watch), and a stopping signal lets the runs going end and
starts no other. What is said of each run is the observer's to word."""

import itertools
import threading

from . import pinned_jobs
from . import signals


class GraphStopped(Exception):
    """Raised by a run function when its graph can take no more runs (it was
    refused, or failed); `outcome` is ("refused" | "failed", message)."""

    def __init__(self, outcome):
        super().__init__(outcome[1])
        self.outcome = outcome


class _Execution:
    """The state the runs of one sweep share behind one lock: the stopped
    graphs, and whether a stopping signal ended the sweep."""

    def __init__(self, run_one, observer, limit):
        self.run_one, self.observer, self.limit = run_one, observer, limit
        self.lock = threading.Lock()
        self.stopped, self.interrupted = {}, False

    def begin(self, key):
        """Whether the run `key` is to be made, its start told if so."""
        with self.lock:
            if self.interrupted:
                return False
            if key.graph in self.stopped:
                self.observer.skip(key)
                return False
            if self.passed_over(key):
                return False
            self.observer.start(key)
            return True

    def make(self, key):
        """The run `key` made, or None where it was not."""
        if not self.begin(key):
            return None
        try:
            made = self.run_one(key)
        except GraphStopped as stop:
            with self.lock:
                self.stopped.setdefault(key.graph, stop.outcome)
                self.observer.stopped(key, stop.outcome[0])
            return None
        except signals.Interrupted:
            # The runs made so far are reported; no other starts.
            with self.lock:
                self.interrupted = True
            return None
        if self.limit is not None:
            self.limit.ended_run(made)
        with self.lock:
            self.observer.made(made)
        return made

    def passed_over(self, key):
        """Whether the limit watch passes over the run `key`, the observer
        told (skip_over_limit) if so."""
        if self.limit is None or not self.limit.passes_over(key):
            return False
        self.observer.skip_over_limit(key)
        return True


def execute(keys, run_one, observer, cpus=None, limit=None):
    """Makes the runs `keys` (records.RunKey, an iterable taken one at a
    time, a slot's round of algorithms and builds together) with
    run_one(key) -> records.Run, telling `observer` of each start (start),
    skip (skip), stop (stopped) and run made (made): in order, or with
    `cpus` as many slots' rounds at once as there are CPUs, each bound to
    its own. A graph stopped by GraphStopped takes no further runs;
    signals.Interrupted ends the sweep once the runs going have ended, and
    no later key is taken. With `limit` (a limit_watch.LimitWatch) told
    of every run made, the runs it passes over are not made, and the
    observer told of each (skip_over_limit). Returns (the runs made, in
    the order of `keys`, and {graph index: outcome} of the stopped graphs); an error in run_one
    is raised once every run going has ended."""
    execution = _Execution(run_one, observer, limit)

    def rounds():
        # One worker makes a slot's round of every algorithm and build, in
        # order and on one CPU, so that what the report compares shares both.
        for _, group in itertools.groupby(keys, lambda key: (key.graph, key.run, key.slot)):
            if execution.interrupted or signals.received() is not None:
                return
            yield lambda group=list(group): [execution.make(key) for key in group]
    made = pinned_jobs.run_in_order(rounds(), cpus)
    return [run for group in made for run in group or [] if run is not None], execution.stopped


# A disturbed slot's round (every algorithm and build of it, so that they
# stay paired) is made again once the sweep's runs are made, when the
# moment's contention is likely past; up to RERUN_PASSES times, and the
# reruns of a sweep at most RERUN_SHARE of its runs, so that a machine busy
# all through costs at most that much more time before its runs stay
# disturbed and compare says so.
RERUN_PASSES = 2
RERUN_SHARE = 0.5


def disturbed_rounds(made, is_disturbed):
    """[(position of the round's first run in `made`, its runs)] of the slot
    rounds (runs of one graph, rerun and slot, consecutive in `made`) with a
    run is_disturbed(run) says was disturbed."""
    found, start = [], 0
    for _, group in itertools.groupby(made, lambda run: (run.graph, run.run, run.slot)):
        group = list(group)
        if any(map(is_disturbed, group)):
            found.append((start, group))
        start += len(group)
    return found


def remade_round(run_one, group):
    """The runs of `group` made again by run_one, or None where one could
    not be (its graph stopped, or a stopping signal came)."""
    try:
        return [run_one(run.key) for run in group]
    except (GraphStopped, signals.Interrupted):
        return None


def rerun_disturbed(made, run_one, is_disturbed, cpus=None):
    """(runs, reruns): `made` (execute's runs) with each disturbed slot round
    made again by run_one, pass after pass, as RERUN_PASSES and RERUN_SHARE
    bound it, each round on a CPU of `cpus` as execute places them; and
    [{"pass", "runs": [the disturbed run, its rerun]}] for every round made
    again, in the order made."""
    made, reruns = list(made), []
    budget = int(RERUN_SHARE * len(made))
    for attempt in range(1, RERUN_PASSES + 1):
        chosen = []
        for start, group in disturbed_rounds(made, is_disturbed):
            if len(group) > budget or signals.received() is not None:
                break
            budget -= len(group)
            chosen.append((start, group))
        remade = pinned_jobs.run_in_order(
            [lambda group=group: remade_round(run_one, group) for _, group in chosen], cpus)
        for (start, group), again in zip(chosen, remade):
            if again is None:
                continue
            made[start:start + len(group)] = again
            reruns.append({"pass": attempt, "runs": list(zip(group, again))})
        if not chosen:
            break
    return made, reruns
