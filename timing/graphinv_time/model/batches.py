"""Batches: one invocation of graphinv-time shares the machine's state
(frequency, neighbours, caches), and whole batches move against each other
by more than the reruns inside one show. A comparison across batches is
carried by the ratio of each run to a reference graph timed beside it
where both reports timed one (--reference: the machine's speed divides
out), else by the raw seconds beyond a margin each report stores; compare
says which, where its margin comes from, and where the two reports were
made differently."""

from . import reference

# Where the margins below were measured: the study of `make bench-batches`
# (bench/results/batches.md), on a 2-CPU share of a machine running other
# work, with its date.
STUDY = "bench/results/batches.md"
STUDY_DATE = "2027-01-05"
# Across batches on raw seconds, for reports without a reference: what quiet
# pinned CPUs needed; on a busy machine no margin that leaves power holds
# (the study: 4.5 % called over a tenth of identical rows), which the
# footer says.
DEFAULT_MARGIN_PERCENT = 4.5
# Across batches by the ratio to the reference: what two copies of one
# build timed side by side in one batch differ by at most (0.43 %), below
# which no ratio carries; the study checks it.
REFERENCE_MARGIN_PERCENT = 0.5
# How a comparison is carried: within one batch; by the ratio to the
# reference; by raw seconds beyond the stored margin.
WITHIN, BY_REFERENCE, BY_MARGIN = "one batch", "reference", "margin"
# What two reports may differ in, besides the graphs and the build, that
# moves their seconds: (where, key, what to call it).
SETTINGS_COMPARED = (("settings", "jobs", "jobs"), ("settings", "timeout_seconds", "limit"),
                     ("machine", "cpu_model", "CPU model"), ("machine", "kernel", "kernel"),
                     ("machine", "host", "host"))


def batches_of(machine):
    """The batch names a report's machine holds: its own, and each merged
    part's; empty for a report that names none."""
    found = [machine.get("batch")] + [part.get("machine", {}).get("batch")
                                      for part in machine.get("shards") or []
                                      if isinstance(part, dict)]
    return {name for name in found if isinstance(name, str)}


def same_batch(old, new):
    """Whether two reports (records.Report) are of one batch, and so share
    the machine's state: both name the same single batch."""
    mine, theirs = batches_of(old.machine), batches_of(new.machine)
    return len(mine) == 1 and mine == theirs


def margin_of(report):
    """The batch margin a report stores, or the default for one that stores
    none."""
    stored = report.machine.get("batch_margin_percent")
    if isinstance(stored, (int, float)) and not isinstance(stored, bool) and stored >= 0:
        return float(stored)
    return DEFAULT_MARGIN_PERCENT


def method_of(old, new):
    """How compare carries NEW against OLD: WITHIN one batch, else
    BY_REFERENCE where both timed one reference, BY_MARGIN otherwise."""
    if same_batch(old, new):
        return WITHIN
    return BY_REFERENCE if reference.same_reference(old, new) else BY_MARGIN


def comparison_margin(old, new, method=None):
    """The margin compare applies by `method` (method_of's when None): none
    within one batch, the study's for the ratio to the reference, else the
    larger of the two reports' stored margins."""
    method = method or method_of(old, new)
    if method == WITHIN:
        return 0.0
    if method == BY_REFERENCE:
        return REFERENCE_MARGIN_PERCENT
    return max(margin_of(old), margin_of(new))


def margin_source(old, new, method):
    """Where the margin of `method` comes from, for compare's footer."""
    if method == BY_REFERENCE:
        return f"the study of {STUDY_DATE} ({STUDY}) for the ratio to the reference"
    stored = [report.machine.get("batch_margin_percent") for report in (old, new)]
    if all(value in (None, DEFAULT_MARGIN_PERCENT) for value in stored):
        return (f"graphinv-time's default for raw seconds, which the study of {STUDY_DATE} "
                f"({STUDY}) found not to hold on a busy machine")
    return "the margin the reports store (--batch-margin), given when they were made"


def differences(old, new):
    """["what: OLD against NEW"] for each setting or machine figure in which
    two reports differ, where both record it."""
    found = []
    for where, key, name in SETTINGS_COMPARED:
        mine, theirs = (getattr(report.settings, key) if where == "settings"
                        else report.machine.get(key) for report in (old, new))
        if mine is not None and theirs is not None and mine != theirs:
            found.append(f"{name}: {mine} against {theirs}")
    return found + binding_difference(old, new)


def binding_difference(old, new):
    """["symbols bound: OLD against NEW"] where one report's program bound
    its symbols at load and the other's lazily (a report made before
    LD_BIND_NOW, which records nothing); else []."""
    binding = ["at load" if report.settings.bind_now else "lazily" for report in (old, new)]
    return [] if binding[0] == binding[1] else [f"symbols bound: {binding[0]} against "
                                                f"{binding[1]}"]
