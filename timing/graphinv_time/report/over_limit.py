"""What graphinv-time says of runs over the limit: the lines on standard
error as a column's first runs end over it, the graphs with no run within
it (a sweep's exit status of its own) and the report's line for the runs
skipped."""

from . import progress
from ..run import limit_watch

SUGGESTION = "a longer --timeout, or a smaller graph, may time it"


def column_name(graph_name, column, several):
    """The name in a line of a column (graph, algorithm, build): the
    graph's, with the build, and the algorithm where `several` are timed."""
    graph, algorithm, build = column
    return (graph_name(graph) + (f", {algorithm}" if several else "")
            + (f", build {build}" if build else ""))


def teller(graph_name, several, limit, all_runs=False):
    """said(key, count, stopped) for limit_watch.LimitWatch: writes at once
    to standard error, whatever the progress level, which column went over
    the limit of `limit` seconds, and what becomes of its other runs
    (every one made under `all_runs`)."""
    def said(key, count, stopped):
        name = column_name(graph_name, limit_watch.column(key), several)
        over = f"the limit of {limit:g} s"
        if count < limit_watch.FIRST_RUNS:
            progress.message(f"{name}: its first run was over {over}" + (
                "" if all_runs else "; if its next one is too, its other runs are skipped"))
        elif stopped:
            progress.message(f"{name}: its first {count} runs were over {over}: its other runs "
                             f"are skipped (--all-runs makes them); {SUGGESTION}")
        else:
            progress.message(f"{name}: its first {count} runs were over {over}; every run is "
                             f"made (--all-runs); {SUGGESTION}")
    return said


def no_run_within(report):
    """The indices of the report's timed graphs whose every run made (one at
    least) was over the limit."""
    ended = {}
    for run in report.runs:
        ended.setdefault(run.graph, []).append(run.over_limit)
    return [graph for graph, over in sorted(ended.items())
            if all(over) and report.graphs[graph].timed]


def say_none_within(report):
    """Writes to standard error a line for each graph with no run within
    the limit, which the exit status stands for."""
    for graph in no_run_within(report):
        progress.message(f"{report.graphs[graph].graph}: no run within the limit of "
                         f"{report.settings.timeout_seconds:g} s; {SUGGESTION}")


def skipped_lines(report):
    """A line for each column of the report with runs skipped, and how many."""
    counts = {}
    for run in report.skipped:
        counts[limit_watch.column(run.key)] = counts.get(limit_watch.column(run.key), 0) + 1
    several = len(report.settings.algorithms) > 1

    def graph_name(index):
        return report.graphs[index].graph
    return [f"{column_name(graph_name, column, several)}: {count} runs skipped after its first "
            f"{limit_watch.FIRST_RUNS} were over the limit (--all-runs makes them)"
            for column, count in counts.items()]
