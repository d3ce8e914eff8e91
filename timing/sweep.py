"""The sweep: every run graphinv-time makes, as one list in a canonical
order, and its execution. A run is named by (graph, algorithm, slot, run);
the order interleaves, round r of every slot and algorithm of a graph before
round r + 1, so that a burst of load meets them alike."""

import progress as progress_lines
import signals


def plan(graph_count, algorithms, slots, runs):
    """The sweep's runs in canonical order, each {"graph": index,
    "algorithm", "slot", "run"} with runs counted from 1."""
    return [{"graph": graph, "algorithm": algorithm, "slot": slot, "run": run}
            for graph in range(graph_count)
            for run in range(1, runs + 1)
            for slot in slots
            for algorithm in algorithms]


class GraphStopped(Exception):
    """Raised by a run function when its graph can take no more runs (it was
    refused, or failed); `outcome` is ("refused" | "failed", message)."""

    def __init__(self, outcome):
        super().__init__(outcome[1])
        self.outcome = outcome


def execute(runs, run_one, progress):
    """Makes `runs` in order with run_one(run) -> result dict, reporting each
    start and result to `progress`. A graph stopped by GraphStopped takes no
    further runs; signals.Interrupted from run_one ends the sweep there.
    Returns (the runs made, each merged with its result, and {graph index:
    outcome} of the stopped graphs)."""
    made, stopped = [], {}
    for run in runs:
        if run["graph"] in stopped:
            progress.skip(1)
            continue
        progress.start(run)
        try:
            result = run_one(run)
        except GraphStopped as stop:
            stopped[run["graph"]] = stop.outcome
            progress.result(run, stop.outcome[0])
            continue
        except signals.Interrupted:
            break
        progress.result(run, progress_lines.outcome_text(result))
        made.append(dict(run, **result))
    return made, stopped
