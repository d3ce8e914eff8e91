"""What a measure is to graphinv-time's one pipeline: how a run's value is
made and read, the statistics of a graph's runs and of two sets of runs,
the columns and words of its tables and CSV, its footers and its plot's
axis. Seconds and instructions are each one Measure (measures.seconds,
measures.instructions); summaries, exporters, compare and plot take
whichever the report names."""

import dataclasses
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
    """One measure. Callables take records (Report, GraphEntry, Run) and the
    summary and comparison dicts their own statistics make."""
    name: str
    # Runs a slot when the user gives none.
    default_runs: int
    # Why runs of it cannot be made here, or None (a missing tool).
    missing_tool: typing.Callable[[], typing.Optional[str]]
    # (made, native result, program, graph bytes, libraries, options,
    # environment) -> the run with the measure's figure.
    completed_run: typing.Callable
    # A column's runs -> its summary.
    summarise_graph: typing.Callable
    # (against's runs, runs) -> the comparison, or None where none is made.
    compare_columns: typing.Callable
    # (summaries, comparisons) -> both as the report keeps them.
    finish: typing.Callable
    # (graph, {column: runs}, summaries) -> the columns fastest first, or
    # None for a measure that ranks none.
    rank: typing.Optional[typing.Callable]
    table_columns: list
    # (graph entry, summary, report) -> the summary's cells.
    summary_cells: typing.Callable
    # report -> the lines below the table: paths, then notes.
    path_lines: typing.Callable
    comparison_columns: list
    comparison_cells: typing.Callable
    footer: typing.Callable
    csv_columns: list
    # (summary, comparison or None) -> {CSV column: cell}.
    csv_summary: typing.Callable
    # compare OLD NEW: (old, new) -> the rows of each matched graph, decided.
    compare_reports: typing.Callable
    # (old, new) -> what compare warns of before comparing.
    compare_warnings: typing.Callable
    # (old, new, fail_above) -> the comparison's settings.
    compare_settings: typing.Callable
    compare_table_columns: list
    compare_cells: typing.Callable
    # document -> the comparison table's last line.
    compare_footer: typing.Callable
    compare_csv_columns: list
    compare_csv_row: typing.Callable
    # (row, share) -> what --fail-above says of a row slower beyond it.
    slower_text: typing.Callable
    # The settings it adds to a sweep's (records.Sweep keywords).
    sweep_settings: typing.Callable
    # The measure in a word, a median as a page writes it (None: over the
    # limit), and a comparison row's (old, new) medians.
    word: str
    median_text: typing.Callable
    compared_medians: typing.Callable
    # (report, runs) -> the plot's Axis; report -> what each panel draws,
    # None where the report's summaries are (they need no test).
    axis: typing.Callable
    drawn_summaries: typing.Optional[typing.Callable]
    # Whether its runs can count each function's own share (--functions).
    counts_functions: bool = False
