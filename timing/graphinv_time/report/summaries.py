"""A report's statistics, recomputed from its graphs and runs alone so that
merged shards get the same figures as one run, for whichever measure the
report names: each timed graph's columns (algorithms, or builds) summarised,
each against the baseline, and ranked where the measure ranks."""

import dataclasses

from .. import measures
from ..stats import function_moves
from .columns import baseline, column_fields, column_runs, columns


def summarised(report):
    """`report` (a records.Report) with its summaries, comparisons and
    rankings by its measure: per timed graph each column's statistics, each
    other column against the baseline (the default algorithm, or the first
    build), and the columns ranked where the measure ranks."""
    measure = measures.of(report.settings)
    named = columns(report.settings)
    summaries, comparisons, rankings = [], [], []
    for graph in report.timed_graphs():
        runs = column_runs(report, graph)
        for name, made in runs.items():
            summaries.append(dict(column_fields(graph, named[name]),
                                  **measure.summarise_graph(made)))
        if len(runs) < 2:
            continue
        against = list(runs)[0] if report.settings.builds else baseline(list(runs))
        for name, made in runs.items():
            found = None if name == against else measure.compare_columns(runs[against], made)
            if found is not None:
                comparisons.append(with_functions(
                    dict(column_fields(graph, named[name]), against=against, **found),
                    runs[against], made, report.settings.functions))
        ranking = measure.rank(graph, runs, summaries)
        if ranking is not None:
            rankings.append(ranking)
    summaries, comparisons = measure.finish(summaries, comparisons)
    return dataclasses.replace(report, summaries=summaries, comparisons=comparisons,
                               rankings=rankings)


def with_functions(row, old_runs, new_runs, count):
    """The comparison `row` with the `count` functions that moved most
    (function_moves.moved) where `count` is set and both sides counted them."""
    moves = function_moves.moved(old_runs, new_runs, count) if count else None
    return row if moves is None else dict(row, functions=moves)
