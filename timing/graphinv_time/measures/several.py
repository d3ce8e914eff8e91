"""A report of several measures (--measure wall,instructions): its measures
in order, the primary first; a run made with the primary's figure and, in
each slot's first run, one rerun a slot for each other measure; and each
measure's view of the report, which every table, plot and page takes as a
report of that measure alone. Entries of a report of several name their
measure in a field "measure"; a report of one keeps its bytes."""

import dataclasses

from . import BY_NAME


def chosen(settings):
    """The Measures a sweep (records.Sweep) makes, its primary first."""
    return [BY_NAME[name] for name in settings.measures_made()]


def is_several(settings):
    return settings.measures is not None


def completed_run(measures, made, result, program, graph, libraries, options, environment,
                  functions=False):
    """The native run `made` completed by the primary of `measures` as a
    report of it alone completes it, then, where it is its slot's first and
    still within the limit, by one rerun for each other measure."""
    primary, *others = measures
    made = primary.completed_run(made, result, program, graph, libraries, options,
                                 environment, functions)
    for measure in others:
        if made.run == 1 and not made.over_limit:
            made = measure.completed_run(made, result, program, graph, libraries, options,
                                         environment, functions)
    return made


def of_measure(entries, measure):
    """The summaries, comparisons or rankings of a report of several that
    are `measure`'s."""
    return [entry for entry in entries if entry.get("measure") == measure.name]


def tagged(entries, measure):
    """`entries` each naming `measure` first."""
    return [{"measure": measure.name, **entry} for entry in entries]


def view(report, measure):
    """`report` (records.Report) as a report of `measure` alone: its
    settings naming that measure only, the runs that hold its figures and
    its statistics; a report of one measure as it is."""
    settings = report.settings
    if not is_several(settings):
        return report
    # A measure of one rerun a slot has one run a slot in its view.
    runs_per_slot = settings.runs_per_slot if settings.holds(measure.name, 2) else 1
    return dataclasses.replace(
        report, settings=dataclasses.replace(settings, measure=measure.name, measures=None,
                                             runs_per_slot=runs_per_slot),
        runs=[run for run in report.runs if settings.holds(measure.name, run.run)],
        summaries=of_measure(report.summaries, measure),
        comparisons=of_measure(report.comparisons, measure),
        rankings=of_measure(report.rankings, measure))


def views(report):
    """[(Measure, its view of `report`)] in the report's order of measures."""
    return [(measure, view(report, measure)) for measure in chosen(report.settings)]


def common(old, new):
    """The Measures two reports both made, in OLD's order."""
    theirs = set(new.settings.measures_made())
    return [measure for measure in chosen(old.settings) if measure.name in theirs]
