"""graphinv-time history REPORT... OUT.html: a series of reports, and the
builds inside each in their order, as points; per graph (and algorithm) its
median over slots with its interval at each point, its instructions where a
report counted them, and each step between consecutive points that compare
calls, by compare's own comparison of the two. history_page draws them as
one static page, written whole or not at all."""

import argparse
import dataclasses
import statistics
import typing

from .. import measures
from ..model import envelope
from ..model import records
from ..report import ending
from ..report import history_page
from ..report import phases
from ..report import progress
from ..report import whole_file
from ..stats import instruction_stats
from ..stats import seconds_stats
from . import command_line

# All history takes from the rest of graphinv-time, named once.
load_report = records.Report.load
ReportError = envelope.EnvelopeError
median_interval = seconds_stats.median_interval  # (low, high, coverage) or None
slot_counts = instruction_stats.slot_counts  # {slot: instructions}, inf over the limit
say = progress.message
EXIT_WRITTEN, EXIT_FAILED = ending.EXIT_TIMED, ending.EXIT_FAILED


def comparisons(old, new):
    """compare's rows of NEW against OLD, verdicts decided, by the measure
    both points share: two builds of one report paired by slot within its
    batch, as the report compares its builds; reports apart as compare
    compares them."""
    measure = measures.of(old.report.settings)
    if old.source != new.source:
        return measure.compare_reports(old.report, new.report)[0]
    both, _ = records.matched_runs(old.report, new.report)
    rows = [dict({"graph": key[0], "algorithm": key[1]}, **row) for key, row in
            ((key, measure.compare_columns(old_runs, new_runs)) for key, old_runs, new_runs in both)
            if row is not None]
    return measure.finish([], rows)[1]


USAGE = "graphinv-time history REPORT.json... OUT.html"
CALLED = ("faster", "slower")


@dataclasses.dataclass
class Point:
    """One point of the series: the report file it comes from, the build
    (None for a report of one graphinv), and the report as compare would
    see that build alone."""
    source: str
    build: typing.Optional[dict]
    report: records.Report

    @property
    def measure(self):
        return self.report.settings.measure


def build_view(report, identity):
    """`report` reduced to the build `identity` (settings.builds' entry):
    its runs alone, with no build named, and its GiNaC and CLN as the
    machine's, which is how compare tells builds apart."""
    runs = [dataclasses.replace(run, build=None) for run in report.runs
            if run.build == identity["name"]]
    machine = dict(report.machine, ginac_version=identity.get("ginac_version"),
                   cln_version=identity.get("cln_version"),
                   ginac_sha256=identity.get("libginac_sha256"),
                   cln_sha256=identity.get("libcln_sha256"),
                   ginac_library=identity.get("libginac"), cln_library=identity.get("libcln"),
                   graphinv_path=identity.get("graphinv"),
                   graphinv_sha256=identity.get("graphinv_sha256"))
    return dataclasses.replace(report, settings=dataclasses.replace(report.settings, builds=None),
                               machine=machine, runs=runs, summaries=[], comparisons=[],
                               rankings=[])


def points_of(source, report):
    """The points of one report: one per build, in the settings' order, or
    the report itself."""
    if not report.settings.builds:
        return [Point(source, None, report)]
    return [Point(source, identity, build_view(report, identity))
            for identity in report.settings.builds]


def seconds_figures(runs):
    """(median, interval or None) over the slots' medians of the runs'
    seconds, infinity standing for over the limit."""
    slots = {}
    for run in runs:
        slots.setdefault(run.slot, []).append(float("inf") if run.over_limit
                                              else run.wall_seconds)
    medians = [statistics.median(values) for values in slots.values()]
    return statistics.median(medians), median_interval(medians)


def instruction_figures(runs):
    """(median, interval or None) over the slots' instruction counts."""
    counts = list(slot_counts(runs).values())
    return statistics.median(counts), median_interval(counts)


@dataclasses.dataclass
class Series:
    """A graph's (label, algorithm) figures: {point index: (median,
    interval)} in seconds and in instructions, and its called steps as
    compare's rows, each with "to" (the later point's index) and
    "measure"."""
    seconds: dict = dataclasses.field(default_factory=dict)
    instructions: dict = dataclasses.field(default_factory=dict)
    steps: list = dataclasses.field(default_factory=list)


def series_of(points):
    """{(label, algorithm): Series} in the order graphs first appear."""
    found = {}
    for index, point in enumerate(points):
        for key, runs in point.report.runs_by_label().items():
            series = found.setdefault(key, Series())
            series.seconds[index] = seconds_figures(runs)
            if any(run.instructions is not None for run in runs):
                series.instructions[index] = instruction_figures(runs)
    return found


def steps_of(points):
    """(steps, not compared): compare's rows between each point and the
    next whose verdict is faster or slower, each with "from", "to" and
    "measure"; and (from, to, why) for each pair compare refuses."""
    steps, refused = [], []
    for index in range(1, len(points)):
        old, new = points[index - 1], points[index]
        if old.measure != new.measure:
            refused.append((index - 1, index, f"one measures {old.measure}, the other "
                                              f"{new.measure}"))
            continue
        rows = comparisons(old, new)
        steps += [dict(row, measure=old.measure, to=index, **{"from": index - 1})
                  for row in rows if row["verdict"] in CALLED]
    return steps, refused


def history(sources, step=lambda text: None):
    """The page's content: (points, {(label, algorithm): Series}, refused
    pairs) of the reports at `sources`, loaded in order, each step named to
    `step`; ReportError for one that cannot be read."""
    points = []
    for number, source in enumerate(sources, 1):
        step(f"reading report {number} of {len(sources)}")
        points += points_of(source, load_report(source))
    step("comparing each report with the one before")
    series = series_of(points)
    steps, refused = steps_of(points)
    for step in steps:
        series[(step["graph"], step["algorithm"])].steps.append(step)
    return points, series, refused


@dataclasses.dataclass(frozen=True)
class HistoryOptions:
    """history's options: the reports in order, and the page to write."""
    reports: list
    out: str


UsageError = command_line.usage_error(f"{{message}}\nusage: {USAGE}")


def add_parser(commands):
    """Adds history to graphinv-time's subcommands (argparse subparsers)."""
    parser = command_line.subcommand(
        commands, "history", UsageError,
        "Draws a series of graphinv-time JSON reports, and the builds inside each, in order, "
        "as one static HTML page: per graph the median and interval at each point, "
        "instructions where counted, and each step compare calls faster or slower, with each "
        "point's provenance.", usage=USAGE)
    parser.add_argument("reports", nargs="+", help=argparse.SUPPRESS)
    parser.add_argument("out", help=argparse.SUPPRESS)
    parser.set_defaults(command=main, options=HistoryOptions)


def main(arguments):
    """graphinv-time history's command on its HistoryOptions: the exit
    status."""
    refused = whole_file.unwritable(arguments.out, arguments.reports)
    if refused:
        say(f"history: {refused}")
        return EXIT_FAILED
    try:
        with phases.Phases("history") as shown:
            content = history(arguments.reports, shown.step)
            shown.step("drawing the page")
            page = history_page.render(*content)
    except ReportError as error:
        say(f"history: {error}")
        return EXIT_FAILED
    try:
        whole_file.write_whole(arguments.out, page.encode("utf-8"))
    except OSError as error:
        say(f"history: cannot write {arguments.out}: {error.strerror or error}")
        return EXIT_FAILED
    return EXIT_WRITTEN
