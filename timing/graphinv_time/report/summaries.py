"""A report's statistics, recomputed from its graphs and runs alone so that
merged shards get the same figures as one run, for whichever measures the
report names: each timed graph's columns (algorithms, or builds) summarised,
each against the baseline, and ranked where the measure ranks; in a report
of several, each measure's on its view (measures.several), every entry
naming its measure, and the seconds' comparisons saying whether the work
was the same."""

import dataclasses

from .. import measures
from ..measures import several
from ..measures import work
from ..stats import function_moves
from .columns import baseline, column_fields, column_runs, columns


def summarised(report):
    """`report` (a records.Report) with its summaries, comparisons and
    rankings by each of its measures (summarised_by)."""
    if not several.is_several(report.settings):
        return summarised_by(report, measures.of(report.settings))
    parts = [(measure, summarised_by(view, measure)) for measure, view in several.views(report)]
    comparisons = work.with_work(
        [row for measure, part in parts for row in several.tagged(part.comparisons, measure)],
        lambda row: (row["graph"], row["algorithm"], row.get("build")))
    return dataclasses.replace(
        report, comparisons=comparisons,
        **{name: [entry for measure, part in parts
                  for entry in several.tagged(getattr(part, name), measure)]
           for name in ("summaries", "rankings")})


def summarised_by(report, measure):
    """`report` with its summaries, comparisons and rankings by `measure`:
    per timed graph each column's statistics, each other column against the
    baseline (the default algorithm, or the first build), and the columns
    ranked where the measure ranks."""
    named = columns(report.settings)
    functions = report.settings.functions if measure.counts_functions else None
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
                    runs[against], made, functions))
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
