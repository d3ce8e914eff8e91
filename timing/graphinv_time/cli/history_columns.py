"""The builds (or reports) a history page sets side by side, and the pairs
it compares: each column is one build, its seconds and its instructions
from whichever reports hold them; each column against the baseline and
against its own control, by compare's own comparison of the two, with
whether the two did the same work and the functions whose instructions
moved most."""

import dataclasses
import os
import typing

from .. import measures
from ..model import records
from ..run import streams
from ..stats import function_moves
from ..stats import instruction_stats

# All this takes from the rest of graphinv-time, named once.
moved_functions = function_moves.moved  # (old runs, new runs, count) -> moves or None
compare_counts = instruction_stats.compare_runs  # exact, "same instructions" where alike
names_standard_input = streams.names_standard_input

# Functions listed per graph and pair, beside the "other" line.
FUNCTIONS_SHOWN = 5
# What joins a control's name to the name of the build made from it by one change.
CONTROL_SEPARATORS = ("-", "_")
# The two measures a column may hold: seconds, and the counts that tell
# whether two builds did the same work.
SECONDS, COUNTS = measures.wall.WALL.name, measures.instructions.INSTRUCTIONS.name
IDENTITY_KEYS = ("graphinv_sha256", "ginac_sha256", "cln_sha256")


class Refused(Exception):
    """An option names what the page does not hold; the message says so."""


def comparisons(old, new):
    """compare's rows of NEW against OLD (two Points of one measure),
    verdicts decided: two builds of one report paired by slot within its
    batch, as the report compares its builds, Holm's correction over the
    pair's graphs; reports apart exactly as compare compares them."""
    measure = measures.of(old.report.settings)
    if old.source != new.source:
        return measure.compare_reports(old.report, new.report)[0]
    both, _ = records.matched_runs(old.report, new.report)
    rows = [dict({"graph": key[0], "algorithm": key[1]}, **row) for key, row in
            ((key, measure.compare_columns(old_runs, new_runs)) for key, old_runs, new_runs in both)
            if row is not None]
    return measure.finish([], rows)[1]


@dataclasses.dataclass
class Column:
    """One build on the page: its name and {measure name: Point}."""
    name: str
    points: dict = dataclasses.field(default_factory=dict)


def point_name(point):
    """A point's own name: its build's, else its report file's without
    directory and .json."""
    if point.build is not None:
        return str(point.build.get("name"))
    if names_standard_input(point.source):
        return "standard input"
    stem, suffix = os.path.splitext(os.path.basename(point.source))
    return stem if suffix.lower() == ".json" and stem else os.path.basename(point.source)


def identity(point):
    """The digests of a point's graphinv, libginac and libcln, or None where
    any is unrecorded: what makes two reports' points one build."""
    found = tuple(point.report.machine.get(key) for key in IDENTITY_KEYS)
    return found if all(isinstance(value, str) and value for value in found) else None


def one_build(point, other):
    """Whether two points are one build: of one report and build (the
    measures of a report of several), or of the same digests."""
    if point.source == other.source and point.build == other.build:
        return True
    mine = identity(point)
    return mine is not None and identity(other) == mine


def columns_of(points):
    """The columns of `points` in the order they first appear: a point of
    a measure joins the first column of the same build (one_build) lacking
    that measure; every other point is a column of its own, its name made
    unique by a number."""
    columns, names = [], set()
    for point in points:
        joined = next((column for column in columns if point.measure not in column.points and
                       one_build(point, next(iter(column.points.values())))), None)
        if joined is None:
            name, number = point_name(point), 1
            while name in names:
                number += 1
                name = f"{point_name(point)} ({number})"
            names.add(name)
            joined = Column(name)
            columns.append(joined)
        joined.points[point.measure] = point
    return columns


def work_runs(column, key):
    """The runs with instruction counts of graph `key` ((label, algorithm))
    in `column`: its report of instructions, else its seconds' runs where
    they were counted too; [] where none."""
    point = column.points.get(COUNTS) or column.points.get(SECONDS)
    if point is None:
        return []
    runs = point.report.runs_by_label().get(key, [])
    return [run for run in runs if run.instructions is not None or
            (run.over_limit and point.measure == COUNTS)]


def index_of(columns, name, option):
    """The index of the column named `name`; Refused naming `option` and
    the names there are where none is."""
    for index, column in enumerate(columns):
        if column.name == name:
            return index
    there = ", ".join(column.name for column in columns)
    raise Refused(f"{option} {name}: no build or report of that name on the page (it has: "
                  f"{there})")


def controls_of(columns, given):
    """{column index: its control's index}: as `given` (["NEW=BASE"]) says,
    else, for a column whose name is another's followed by - or _ and more,
    the longest such other."""
    found = {}
    for index, column in enumerate(columns):
        bases = [other for other, base in enumerate(columns) if other != index and any(
            column.name.startswith(base.name + mark) for mark in CONTROL_SEPARATORS)]
        if bases:
            found[index] = max(bases, key=lambda other: len(columns[other].name))
    for pair in given:
        new, _, base = pair.partition("=")
        new_index = index_of(columns, new, "--control")
        base_index = index_of(columns, base, "--control")
        if new_index == base_index:
            raise Refused(f"--control {pair}: a build is not its own control")
        found[new_index] = base_index
    return found


@dataclasses.dataclass
class Pair:
    """NEW against OLD (column indices), against the baseline or a
    control: {(label, algorithm): {measure name: compare's row}}, {key:
    instruction_stats.compare_runs of their counts} where both counted,
    and {key: function_moves.moved} where both counted functions."""
    old: int
    new: int
    kind: str
    rows: dict = dataclasses.field(default_factory=dict)
    work: dict = dataclasses.field(default_factory=dict)
    functions: dict = dataclasses.field(default_factory=dict)


def compared_pair(columns, old, new, kind):
    """The Pair of column `new` against column `old`, by every measure both
    hold."""
    pair = Pair(old, new, kind)
    for measure, point in columns[new].points.items():
        if measure in columns[old].points:
            for row in comparisons(columns[old].points[measure], point):
                pair.rows.setdefault((row["graph"], row["algorithm"]), {})[measure] = row
    for key in pair.rows:
        old_runs, new_runs = work_runs(columns[old], key), work_runs(columns[new], key)
        if old_runs and new_runs:
            pair.work[key] = compare_counts(old_runs, new_runs)
            moves = moved_functions(old_runs, new_runs, FUNCTIONS_SHOWN)
            if moves is not None:
                pair.functions[key] = moves
    return pair


@dataclasses.dataclass
class Pairs:
    """What the page compares: the columns, the baseline's index, {column:
    its control}, and the Pairs against the baseline and against the
    controls."""
    columns: typing.List[Column]
    baseline: int
    controls: dict
    against_baseline: typing.List[Pair]
    against_control: typing.List[Pair]


def pairs_of(columns, against=None, controls=()):
    """The Pairs of `columns`, the baseline named `against` (default the
    first column), the controls as controls_of() finds them, a control that
    is the baseline compared once; Refused where an option names no column."""
    baseline = 0 if against is None or not columns else index_of(columns, against, "--against")
    found = controls_of(columns, controls)
    return Pairs(columns, baseline, found,
                 [compared_pair(columns, baseline, index, "baseline")
                  for index in range(len(columns)) if index != baseline],
                 [compared_pair(columns, base, index, "control")
                  for index, base in sorted(found.items()) if base != baseline])

