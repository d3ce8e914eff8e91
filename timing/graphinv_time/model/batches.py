"""Batches: one invocation of graphinv-time shares the machine's state
(frequency, neighbours, caches), and whole batches move against each other
by more than the reruns inside one show. A report names its batch and
stores the margin by which batches move on its machine; compare calls a
difference between two batches only beyond that margin, and says where the
two reports were made differently."""

# The smallest margin at which the A/A study's calibration pairs of batches
# (make bench-batches, bench/results/batches.md) were called different in at
# most 1 % of their rows of identical work, disturbed runs set apart; the
# page checks it on pairs of its own and on known differences.
DEFAULT_MARGIN_PERCENT = 4.5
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


def comparison_margin(old, new):
    """The margin compare applies: none within one batch, else the larger of
    the two reports' margins."""
    return 0.0 if same_batch(old, new) else max(margin_of(old), margin_of(new))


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
