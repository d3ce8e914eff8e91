"""What a measure is to graphinv-time's one pipeline: data. A measure names
its run field (declared, with its schema rule, on records.Run), how a run's
figure is made (natively, or in a rerun in the slot that must take the
native run's path), its statistics kind (measures.noisy: slot medians,
intervals and rank tests; measures.exact: counts the same in every rerun),
its unit, formatter and words. Every table, CSV, comparison, plot and page
is its kind's, given the measure."""

import dataclasses
import functools
import types
import typing


class Axis(typing.NamedTuple):
    """What a panel draws of its measure: a run's figure, the y axis' label,
    the summary's keys of median and interval, the height where runs over
    the limit are drawn, and whether that is a limit drawn as a line."""
    value: typing.Callable
    label: str
    median_key: str
    interval_key: str
    limit: float
    limit_line: bool


@dataclasses.dataclass(frozen=True)
class Measure:
    """One measure; any attribute it does not hold is its kind's function
    of that name with the measure bound first."""
    # --measure's word, and settings.measure in a report.
    name: str
    # Its figures in a word ("instructions", "heap bytes"): headings, verdicts.
    word: str
    # The records.Run field holding a run's figure.
    field: str
    # measures.noisy or measures.exact.
    kind: types.ModuleType
    # A column heading's unit ("s", "Ir", "bytes").
    unit: str
    # A figure as a page writes it; None is over the limit.
    value_text: typing.Callable
    # The plot's y axis.
    axis_label: str
    # What the figure is, as a footer begins.
    what: typing.Callable
    # Runs a slot when the user gives none.
    default_runs: int
    # None for a figure of the native run; else (native run, its whole
    # seconds, program, graph bytes, libraries, options, environment,
    # functions) -> the run with the rerun's figure, and the run field of
    # the rerun's whole seconds, and the rerun in words.
    rerun: typing.Optional[typing.Callable] = None
    rerun_seconds: typing.Optional[str] = None
    rerun_words: str = ""
    # Why runs of it cannot be made here, or None (a missing tool).
    missing_tool: typing.Callable[[], typing.Optional[str]] = lambda: None
    # The settings it adds to a sweep's (records.Sweep keywords).
    sweep_settings: typing.Callable[[], dict] = dict
    # Verdicts of one side more or less than the other.
    more: str = "slower"
    less: str = "faster"
    # Whether its runs can count each function's own share (--functions).
    counts_functions: bool = False

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        return functools.partial(getattr(self.kind, name), self)
