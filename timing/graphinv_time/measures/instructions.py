"""The instructions callgrind counts inside the inversion, in a rerun of
each run under callgrind that must take the native run's path."""

import importlib

from . import exact
from . import measure


def callgrind():
    """The callgrind support, imported at its first use: a sweep of another
    measure never loads it."""
    return importlib.import_module("..run.callgrind", __package__)


def counted(*arguments, **keywords):
    """callgrind.counted(), the rerun of a run under callgrind."""
    return callgrind().counted(*arguments, **keywords)


def missing_tool():
    """Why no run can be counted here (no valgrind), or None."""
    if callgrind().installed():
        return None
    return ("--measure instructions runs valgrind, which is not on PATH (install it, "
            "Debian: apt-get install valgrind, or put its directory on PATH)")


def clock_text(report):
    """What a report's counts hold of the clock, as the report states it."""
    added = report.settings.clock_instructions
    if added is None:
        return "the clock's own included, 5 an allocation of them its malloc wrapper's"
    return f"the clock's own {added} included, none per allocation"


def what(report):
    """The figure, and what a report's counts hold of the clock where a
    report is given."""
    return ("instructions inside the inversion under callgrind" +
            ("" if report is None else f" ({clock_text(report)})"))


# Reruns of a slot under callgrind count the same instructions: one shows it.
INSTRUCTIONS = measure.Measure(
    name="instructions", word="instructions", field="instructions", kind=exact, unit="Ir",
    value_text=lambda value: f"{round(value):,}", axis_label="instructions in the inversion",
    what=what, default_runs=1, rerun=counted, rerun_seconds="callgrind_seconds",
    rerun_words="under callgrind", missing_tool=missing_tool,
    sweep_settings=lambda: {"clock_instructions": callgrind().CLOCK_INSTRUCTIONS},
    counts_functions=True)
