"""A reference graph timed beside every run (--reference GRAPH):
graphinv_reference's default inversion (GiNaC's matrix::inverse(), as
graphinv's) of a fixed graph, in the run's slot, on its CPU, just before the
run in odd rounds and just after it in even ones, so that each run and its
reference meet the machine within a fraction of a second. The machine's
speed, which moves whole batches by far more than a real change, divides
out of the ratio of the two; compare carries a comparison across batches
by that ratio (model/reference)."""

import dataclasses
import os

from . import graphinv_run
from . import run_output


@dataclasses.dataclass(frozen=True)
class Reference:
    """The reference graph as given: its name, its edge list and its
    content's SHA-256, by which compare knows two reports timed the same."""
    label: str
    data: bytes
    sha256: str

    def describe(self):
        """What a report's machine records of it."""
        return {"graph": self.label, "sha256": self.sha256}


def reference_first(key):
    """Whether the reference goes before the run `key` (odd rounds) rather
    than after it, so that neither always meets the machine first."""
    return key.run % 2 == 1


def with_reference(run_one, time_reference):
    """run_one(key) that makes the run and, beside it, the reference in the
    same slot by time_reference(slot) -> graphinv_run.RunResult, the
    reference's seconds and wait recorded on the run (none where the
    reference met the limit or the run did not finish)."""
    def run_beside(key):
        before = time_reference(key.slot) if reference_first(key) else None
        made = run_one(key)
        found = before if before is not None else time_reference(key.slot)
        return attached(made, found)
    return run_beside


def attached(made, result):
    """The run `made` (records.Run) with the reference's clock reading of
    `result` (graphinv_run.RunResult); as it was where there is none."""
    clock = getattr(result, "clock", None)
    if clock is None or made.wall_seconds is None:
        return made
    return dataclasses.replace(made, reference_seconds=clock.wall_seconds,
                               reference_waited_seconds=clock.waited_seconds)


def reference_timer(reference, libraries, limit):
    """time_reference(slot) for with_reference: graphinv_reference's
    default inversion of the reference graph in `slot`, within `limit`
    seconds, in graphinv-time's own environment: no build under test, nor
    its library directory, moves the reference."""
    program = os.path.join(libraries, "graphinv_reference")

    def time_reference(slot):
        return graphinv_run.run(program, reference.data, libraries, slot, limit, ["default"],
                                output=run_output.REFERENCE_OUTPUT)
    return time_reference


def all_referenced(runs):
    """Whether every finished run of `runs` (records.Run) carries its
    reference's seconds."""
    return all(run.reference_seconds is not None for run in runs
               if run.wall_seconds is not None)

