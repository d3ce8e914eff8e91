"""graphinv-time history REPORT... OUT.html: the builds inside a series of
reports, and the reports of one graphinv each, side by side as columns,
named; per graph (and algorithm) each column's median over slots with its
interval in seconds and in instructions where counted; each column against
a baseline (--against, default the first) and against its own control
(--control NEW=BASE, or the build whose name it extends), by compare's own
comparison, with whether the two did the same work and which functions
moved. history_page draws them as one static page, written whole or not at
all."""

import argparse
import dataclasses
import os
import typing

from .. import measures
from ..measures import several
from ..model import envelope
from ..model import records
from ..report import ending
from ..report import history_page
from ..report import phases
from ..report import progress
from ..report import whole_file
from ..stats import seconds_stats
from . import command_line
from . import history_columns

# All history takes from the rest of graphinv-time, named once.
load_report = records.Report.load
ReportError = envelope.EnvelopeError
median = seconds_stats.median  # of an even count, the middle two's mean without overflow
median_interval = seconds_stats.median_interval  # (low, high, coverage) or None
say = progress.message
EXIT_WRITTEN, EXIT_FAILED = ending.EXIT_TIMED, ending.EXIT_FAILED


USAGE = ("graphinv-time history [--against NAME] [--control NEW=BASE]... REPORT.json... "
         "OUT.html")
REMOVED = "the working directory has been removed"
PAGE_SUFFIXES = (".html", ".htm")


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
    the report itself; in a report of several measures one per build and
    measure, each on the measure's view."""
    built = ([(None, report)] if not report.settings.builds else
             [(identity, build_view(report, identity)) for identity in report.settings.builds])
    return [Point(source, identity, view) for identity, whole in built
            for _, view in several.views(whole)]


def figures(measure, runs):
    """(median, interval or None) over the slots' figures of `measure` in
    `runs`, infinity standing for over the limit."""
    values = measure.slot_figures(runs)
    return median(values), median_interval(values)


@dataclasses.dataclass
class Series:
    """A graph's (label, algorithm) figures: {measure name: {column index:
    (median, interval)}}."""
    figures: dict = dataclasses.field(default_factory=dict)


def series_of(columns):
    """{(label, algorithm): Series} in the order graphs first appear: a
    column's figures of each measure from its report of that measure, its
    instructions from its seconds' runs where they were counted too and no
    report of instructions holds them."""
    found = {}
    for index, column in enumerate(columns):
        for point in column.points.values():
            measure = measures.BY_NAME[point.measure]
            for key, runs in point.report.runs_by_label().items():
                series = found.setdefault(key, Series())
                series.figures.setdefault(measure.name, {})[index] = figures(measure, runs)
                counted = history_columns.work_runs(column, key)
                if counted:
                    series.figures.setdefault(history_columns.COUNTS, {})[index] = figures(
                        measures.BY_NAME[history_columns.COUNTS], counted)
    return found


def history(sources, against=None, controls=(), step=lambda text: None):
    """The page's content: (points, {(label, algorithm): Series}, Pairs) of
    the reports at `sources`, loaded in order, the baseline named `against`
    and the controls `controls` (["NEW=BASE"]), each step named to `step`;
    ReportError for a report that cannot be read, history_columns.Refused
    for a name not on the page."""
    points = []
    for number, source in enumerate(sources, 1):
        step(f"reading report {number} of {len(sources)}")
        points += points_of(source, load_report(source))
    step("comparing the builds")
    columns = history_columns.columns_of(points)
    return points, series_of(columns), history_columns.pairs_of(columns, against, list(controls))


@dataclasses.dataclass(frozen=True)
class HistoryOptions:
    """history's options: the reports in order, the page to write, the
    baseline's name (None: the first column) and the controls given."""
    reports: list
    out: str
    against: typing.Optional[str] = None
    control: typing.Optional[list] = None


UsageError = command_line.usage_error(f"{{message}}\nusage: {USAGE}")


def add_parser(commands):
    """Adds history to graphinv-time's subcommands (argparse subparsers)."""
    parser = command_line.subcommand(
        commands, "history", UsageError,
        "Draws the builds inside a series of graphinv-time JSON reports, and reports of one "
        "graphinv each, side by side as one static HTML page: a table of each graph and "
        "build against the baseline and against its control (ratio, compare's verdict, same "
        "path, same work), a chart per graph and measure whose x axis names the builds, the "
        "functions that moved most, and each build's provenance.", usage=USAGE)
    parser.add_argument("--against", metavar="NAME",
                        help="the build (or report, by its file name without .json) every "
                             "other is compared with (default: the first)")
    parser.add_argument("--control", action="append", type=control_pair, metavar="NEW=BASE",
                        help="compare build NEW with build BASE, its control, too; again for "
                             "more (default: a build whose name is another's followed by - or "
                             "_ and more has that one as its control)")
    parser.add_argument("reports", nargs="+", help=argparse.SUPPRESS)
    parser.add_argument("out", help=argparse.SUPPRESS)
    parser.set_defaults(command=main, options=HistoryOptions)


def control_pair(text):
    """--control's NEW=BASE, both names given; argparse's ArgumentTypeError
    otherwise."""
    new, mark, base = text.partition("=")
    if not (new and mark and base):
        raise argparse.ArgumentTypeError(f"{text!r} is not NEW=BASE, two builds' names")
    return text


def lost_directory(reports, out):
    """Why a relative name among `reports` or `out` names nothing, the
    working directory having been removed; or None."""
    if whole_file.lost_name(reports):
        return f"cannot read {whole_file.lost_name(reports)}: {REMOVED}"
    return f"cannot write {out}: {REMOVED}" if whole_file.lost_name([out]) else None


def unnamed_page(out):
    """Why `out` is no page's name, or None: a name not ending in .html or
    .htm is more likely a report whose page name was left out."""
    if os.path.splitext(out)[1].lower() in PAGE_SUFFIXES:
        return None
    return f"cannot write {out}: history writes a page named .html or .htm"


def main(arguments):
    """graphinv-time history's command on its HistoryOptions: the exit
    status."""
    refused = (lost_directory(arguments.reports, arguments.out) or
               command_line.standard_input_twice(arguments.reports) or
               whole_file.unwritable(arguments.out, [report for report in arguments.reports
                                                     if report != "-"]) or
               unnamed_page(arguments.out))
    if refused:
        say(f"history: {refused}")
        return EXIT_FAILED
    try:
        with phases.Phases("history") as shown:
            content = history(arguments.reports, arguments.against, arguments.control or (),
                              shown.step)
            shown.step("drawing the page")
            page = history_page.render(*content)
    except (ReportError, history_columns.Refused) as error:
        say(f"history: {error}")
        return EXIT_FAILED
    try:
        whole_file.write_whole(arguments.out, page.encode("utf-8"))
    except OSError as error:
        say(f"history: cannot write {arguments.out}: {error.strerror or error}")
        return EXIT_FAILED
    return EXIT_WRITTEN
