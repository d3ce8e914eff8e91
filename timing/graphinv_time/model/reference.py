"""Comparisons carried by a reference graph timed beside every run
(--reference, run/reference_runs): each run's seconds divided by its
reference's, so that the machine's speed at that moment divides out. Two
reports compare so where both timed the same reference (by its content's
digest) beside every finished run."""

import dataclasses

from ..stats import seconds_stats


def reference_of(report):
    """The reference a report's machine records ({"graph", "sha256"}), or
    None for a report timed without one."""
    found = report.machine.get("reference")
    return found if isinstance(found, dict) and isinstance(found.get("sha256"), str) else None


def referenced(report):
    """Whether the report timed a reference beside every run that finished."""
    return reference_of(report) is not None and all(
        run.reference_seconds for run in report.runs if run.wall_seconds is not None)


def same_reference(old, new):
    """Whether both reports timed one reference beside every finished run."""
    return (referenced(old) and referenced(new) and
            reference_of(old)["sha256"] == reference_of(new)["sha256"])


def normalised(run):
    """The run (records.Run) with its seconds as a share of its
    reference's: a run over the limit stays so."""
    if run.wall_seconds is None:
        return run
    share = run.wall_seconds / run.reference_seconds
    return dataclasses.replace(run, wall_seconds=share, cpu_seconds=None)


def reference_runs(runs):
    """The references timed beside `runs`, as runs of their own (their
    seconds and wait), which the disturbance rule judges as it judges runs."""
    return [dataclasses.replace(run, wall_seconds=run.reference_seconds,
                                waited_seconds=run.reference_waited_seconds)
            for run in runs if run.reference_seconds is not None]


def reference_median(report):
    """The median over slots of the reference's seconds in a report."""
    runs = reference_runs(report.runs)
    return seconds_stats.median([seconds_stats.median([seconds_stats.value(run) for run in slot])
                                 for slot in seconds_stats.by_slot(runs).values()])


def drift(old, new):
    """How far the machine moved from OLD's batch to NEW's, as the ratio of
    the reference's medians NEW/OLD; None where either timed none."""
    if not (referenced(old) and referenced(new)):
        return None
    return reference_median(new) / reference_median(old)
