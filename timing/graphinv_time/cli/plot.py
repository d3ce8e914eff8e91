"""graphinv-time plot REPORT.json OUT.png: one panel per graph (and
algorithm) and measure of a report, drawn with gnuplot as the studies' pictures are:
every run's figure above its slot, one colour per path, the median over
slots as a line and its 95 % interval as a band, the runs over the limit as
triangles on it (a dashed line under seconds). Slots of one colour took one
path, so what spreads within a colour is the machine's noise. gnuplot is
handed no name of the user's: it draws on its standard output, and the
picture is checked whole and then written whole beside OUT and renamed."""

import dataclasses
import math
import os
import shutil
import subprocess
import tempfile
import typing

from .. import measures
from ..measures import several
from ..model import envelope
from ..model import records
from ..report import ending
from ..report import history_chart
from ..report import progress
from ..report import safe_text
from ..report import summaries
from ..report import whole_file
from ..report.columns import label
from . import command_line

EXIT_DRAWN = 0
USAGE = "graphinv-time plot REPORT.json OUT.png|OUT.svg|OUT.pdf"
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2",
           "#17becf", "#bcbd22", "#7f7f7f"]
OVER_COLOUR = "#000000"
# Cairo draws no side beyond this many pixels; a panel of a grid is this big.
MAX_SIDE = 32767
PANEL_WIDTH, PANEL_HEIGHT = 750, 420
# The highest figure drawn: gnuplot's axes overflow not far above it, and
# a limit such as 9e307 is drawn here; the lowest, which a logarithmic
# axis can hold.
CEILING = 1e307
FLOOR = 1e-9
# Figures closer than this share of their size are one level, as history
# draws them.
RESOLUTION = history_chart.RESOLUTION


class Format(typing.NamedTuple):
    """A picture plot writes: gnuplot's terminal, its size given pixels,
    and whether bytes hold a whole picture (its last mark there)."""
    terminal: str
    size: typing.Callable
    whole: typing.Callable


FORMATS = {
    ".png": Format("pngcairo", lambda width, height: f"{width},{height}",
                   lambda data: data.startswith(b"\x89PNG") and data.endswith(b"IEND\xaeB`\x82")),
    ".svg": Format("svg", lambda width, height: f"{width},{height}",
                   lambda data: data.lstrip().startswith(b"<?xml") and
                   data.rstrip().endswith(b"</svg>")),
    # Cairo's PDF pages are measured in points, 72 an inch.
    ".pdf": Format("pdfcairo", lambda width, height: f"{width / 72:.2f}in,{height / 72:.2f}in",
                   lambda data: data.startswith(b"%PDF") and data.rstrip().endswith(b"%%EOF")),
}


def quoted(text):
    """A label for gnuplot: shown as on a terminal, passed as data."""
    return safe_text.gnuplot_string(safe_text.shown(text))


def write_points(path, points):
    with open(path, "w") as handle:
        handle.writelines(f"{x} {y!r}\n" for x, y in points)


def panel_series(runs, summary, positions, limit, value):
    """[(name, colour, points, over)]: each path's finished runs as (x,
    value(run)), a path's colour from its order in the summary; runs over
    the limit apart, at `limit`."""
    path_of = {slot: number for number, path in enumerate(summary["paths"])
               for slot in path["slots"]}
    series = {}
    for run in runs:
        key = "over" if run.over_limit else path_of.get(run.slot, len(summary["paths"]))
        y = limit if run.over_limit else clipped(value(run))
        series.setdefault(key, []).append((positions[run.slot], y))
    drawn = [(f"path {number + 1}", COLOURS[number % len(COLOURS)], series[number])
             for number in sorted(key for key in series if key != "over")]
    if "over" in series:
        drawn.append(("over the limit", OVER_COLOUR, series["over"]))
    return drawn


def drawn_summaries(report):
    """What each panel draws of a timed graph's column: the measure's own,
    else the report's summaries; in a report of several measures each
    measure's on its view, each naming its measure."""
    if several.is_several(report.settings):
        return [entry for measure, view in several.views(report)
                for entry in several.tagged(drawn_summaries(view), measure)]
    drawn = measures.of(report.settings).drawn_summaries(report)
    return summaries.summarised(report).summaries if drawn is None else drawn


def fitted(values):
    """(low, high, logarithmic) of a y axis that holds `values` (numbers at
    least 0, none beyond CEILING) with a margin: logarithmic where they
    span more than ten times, around one level where they are within
    RESOLUTION of each other (gnuplot has no ticks for a closer range)."""
    if not values:
        return 0.0, 1.0, False
    lowest, highest = min(values), max(values)
    if lowest > 0 and highest / lowest > 10:
        return lowest / 1.25, highest * 1.25, True
    span = highest - lowest
    margin = span * 0.08 if span > highest * RESOLUTION else highest * 0.05 or 1.0
    return max(lowest - margin, 0.0), highest + margin, False


def tick_format(bottom, top, logarithmic):
    """gnuplot's format of the y ticks: the significant digits that tell
    ticks a tenth of the range apart, 3 at least."""
    if logarithmic:
        return "%.3g"
    digits = math.floor(math.log10(max(abs(bottom), abs(top)))) - math.floor(
        math.log10(top - bottom)) + 2
    return f"%.{min(max(digits, 3), 17)}g"


def clipped(value):
    """`value` within what gnuplot's axes draw, FLOOR to CEILING, as a float
    (a count of 20 digits written whole is an integer overflow to gnuplot)."""
    return float(min(max(value, FLOOR), CEILING))


class Panel(typing.NamedTuple):
    """A panel's gnuplot commands and the marks they draw, of MARKS' words."""
    commands: list
    marks: frozenset


# What a picture's title says of each mark a panel may draw, in its order.
MARKS = {"paths": "one colour per path", "band": "band: 95 % interval over slots",
         "median": "line: median", "limit": "dashed: limit",
         "clipped": f"\na figure outside {FLOOR:g} .. {CEILING:g} is drawn at that end"}


def panel_marks(runs, summary, axis):
    """{mark: its figure} of what a panel draws beside the runs, as the
    figures are (mark_commands clips them): "band" the interval's (low,
    high) where they differ, "median", and "limit" where a run is over it
    and the measure draws its line."""
    interval = summary[axis.interval_key]
    figures = {"limit": axis.limit if axis.limit_line and any(run.over_limit for run in runs)
               else None,
               "median": summary[axis.median_key],
               "band": None if interval is None or interval[0] == interval[1] else tuple(
                   axis.limit if end is None else end for end in interval)}
    return {mark: figure for mark, figure in figures.items() if figure is not None}


def panel_commands(report, summary, number, scratch, named=False):
    """The Panel of one summary of a report of one measure, its title
    naming the measure where `named`."""
    runs = report.runs_of(summary["graph"], summary["algorithm"], summary.get("build"))
    axis = measures.of(report.settings).axis(report, runs)
    slots = sorted({run.slot for run in runs})
    positions = {slot: index for index, slot in enumerate(slots)}
    series = panel_series(runs, summary, positions, clipped(axis.limit), axis.value)
    marks = panel_marks(runs, summary, axis)
    figures = [axis.value(run) for run in runs if not run.over_limit] + [
        end for figure in marks.values() for end in (
            figure if isinstance(figure, tuple) else (figure,))]
    bottom, top, logarithmic = fitted([y for _, _, points in series for _, y in points] +
                                      [clipped(figure) for figure in figures])
    title = f"{report.graphs[summary['graph']].graph}, {label(summary)}" + (
        f" ({report.settings.measure})" if named else "")
    commands = ["unset object", "unset arrow",
                "set logscale y" if logarithmic else "unset logscale y",
                "set key outside right top", f"set title {quoted(title)}",
                f"set xrange [-0.5:{len(slots) - 0.5}]", "set xlabel 'seed slot'",
                f"set ylabel {quoted(axis.label)}",
                f"set format y '{tick_format(bottom, top, logarithmic)}'", "set xtics (" +
                ", ".join(f"{quoted(slot)} {index}" for slot, index in positions.items()) + ")"]
    commands += mark_commands(marks)
    commands.append(f"set yrange [{bottom!r}:{top!r}]")
    plots = []
    for index, (name, colour, points) in enumerate(series):
        data = os.path.join(scratch, f"panel{number}_{index}.dat")
        write_points(data, points)
        shape = 9 if colour == OVER_COLOUR else 7
        plots.append(f"{safe_text.gnuplot_string(data)} using 1:2 with points pt {shape} "
                     f"ps 1.2 lc rgb {quoted(colour)} title {quoted(name)}")
    commands.append("plot " + ", ".join(plots) if plots else "plot NaN notitle")
    drawn = set(marks) | ({"paths"} if any(colour != OVER_COLOUR for _, colour, _ in series)
                          else set())
    if any(not FLOOR <= figure <= CEILING for figure in figures):
        drawn.add("clipped")
    return Panel(commands, frozenset(drawn))


def mark_commands(marks):
    """gnuplot's commands of panel_marks()'s marks: the band behind, the
    median a grey line, the limit a dashed one."""
    commands = []
    if "band" in marks:
        low, high = map(clipped, marks["band"])
        commands.append(f"set object 1 rect from graph 0, first {low!r} to graph 1, first "
                        f"{high!r} fc rgb '#e0e0e0' fs solid 1.0 noborder behind")
    if "median" in marks:
        median = clipped(marks["median"])
        commands.append(f"set arrow 1 from graph 0, first {median!r} to "
                        f"graph 1, first {median!r} nohead lc rgb '#606060'")
    if "limit" in marks:
        limit = clipped(marks["limit"])
        commands.append(f"set arrow 2 from graph 0, first {limit!r} to graph 1, first "
                        f"{limit!r} nohead dt 2 lc rgb '#000000'")
    return commands


class PlotError(Exception):
    """A picture plot cannot draw or write; the message says why."""


def picture_format(out):
    """The Format that the suffix of `out` names; PlotError for another."""
    suffix = os.path.splitext(out)[1].lower()
    if suffix not in FORMATS:
        raise PlotError(f"cannot write {out}: plot writes a picture named .png, .svg or .pdf")
    return FORMATS[suffix]


def layout(count, out):
    """(rows, columns, width, height) in pixels of a grid of `count` panels,
    no side beyond what Cairo draws; PlotError naming `out` where none fits."""
    if count < 2:
        return 1, 1, 900, 500
    columns = max(2, math.ceil(count / (MAX_SIDE // PANEL_HEIGHT)))
    if columns * PANEL_WIDTH > MAX_SIDE:
        most = (MAX_SIDE // PANEL_WIDTH) * (MAX_SIDE // PANEL_HEIGHT)
        raise PlotError(f"cannot draw {out}: {count} panels are more than one picture holds "
                        f"({most}); "
                        "merge or compare fewer graphs")
    rows = math.ceil(count / columns)
    return rows, columns, PANEL_WIDTH * columns, PANEL_HEIGHT * rows


def picture_title(marks):
    """The picture's title: what its panels draw, MARKS' words for `marks`
    (a word on a line of its own starting with its newline)."""
    words = [word for mark, word in MARKS.items() if mark in marks]
    return "graphinv-time: runs by seed slot" + "".join(
        word if word.startswith("\n") else ("; " if index == 0 else ", ") + word
        for index, word in enumerate(words))


def opening(report, out, marks=frozenset()):
    """The gnuplot commands that open the picture of `out`'s format, on
    gnuplot's standard output, and its grid, titled by the `marks` its
    panels draw; PlotError where it cannot be."""
    picture = picture_format(out)
    rows, columns, width, height = layout(len(report.summaries), out)
    return [f"set terminal {picture.terminal} size {picture.size(width, height)} noenhanced "
            "font ',10'",
            f"set multiplot layout {rows},{columns} title "
            f"{safe_text.gnuplot_string(picture_title(marks))}"]


def draw(report, out):
    """The picture of `report` (a records.Report) in the format of `out`'s
    name, drawn with gnuplot and checked whole; PlotError where no gnuplot
    on PATH starts, where it fails or its picture is cut short."""
    layout(len(report.summaries), out)  # a grid too large refused before any panel
    views = [view for _, view in several.views(report)]
    shown = [(view, summary) for view in views for summary in view.summaries]
    with tempfile.TemporaryDirectory(prefix="graphinv-plot-") as scratch:
        panels = [panel_commands(view, summary, number, scratch, len(views) > 1)
                  for number, (view, summary) in enumerate(shown)]
        commands = opening(report, out, frozenset().union(*(panel.marks for panel in panels)))
        commands += [command for panel in panels for command in panel.commands]
        if not report.summaries:
            commands += ["set title 'no graph was timed'", "plot NaN notitle"]
        commands.append("unset multiplot")
        gnuplot = shutil.which("gnuplot")
        if gnuplot is None:
            raise PlotError(f"cannot draw {out}: no gnuplot on PATH (Debian: apt-get install "
                            "gnuplot-nox)")
        try:
            completed = subprocess.run([gnuplot], input="\n".join(commands).encode(),
                                       capture_output=True)
        except OSError as error:
            raise PlotError(f"cannot draw {out}: cannot run {gnuplot}: {error.strerror}")
    lines = completed.stderr.decode(errors="replace").strip().splitlines()
    if completed.returncode != 0 or lines:
        said = lines[-1] if lines else f"ended with {completed.returncode}"
        raise PlotError(f"cannot draw {out}: gnuplot: {said}")
    if not picture_format(out).whole(completed.stdout):
        raise PlotError(f"cannot draw {out}: gnuplot's picture is cut short "
                        f"({len(completed.stdout)} bytes)")
    return completed.stdout


@dataclasses.dataclass(frozen=True)
class PlotOptions:
    """plot's options: the report drawn and the picture written."""
    report: str
    out: str


UsageError = command_line.usage_error("{message}\nTry 'graphinv-time plot --help'.")


def add_parser(commands):
    """Adds plot to graphinv-time's subcommands (argparse subparsers)."""
    parser = command_line.subcommand(
        commands, "plot", UsageError,
        "Draws each graph's runs of a graphinv-time JSON report by seed slot, one panel a "
        "graph and algorithm, into a PNG, SVG or PDF picture named by its suffix. The "
        "picture is written whole or not at all: a failure leaves an earlier file as it was.",
        usage=USAGE)
    parser.add_argument("report", metavar="REPORT.json",
                        help="a report of graphinv-time, merge or a sweep of builds")
    parser.add_argument("out", metavar="OUT", help="the picture written: a name ending in "
                        ".png, .svg or .pdf, not one of the reports read, nor a device")
    parser.set_defaults(command=main, options=PlotOptions)


def refusal(report, out):
    """Why plot cannot read `report` or write `out`, or None: a relative
    name where the working directory has been removed, or an output
    whole_file refuses."""
    for verb, path in (("read", report), ("write", out)):
        if whole_file.lost_name([path]):
            return f"cannot {verb} {path}: the working directory has been removed"
    return whole_file.unwritable(out, [report] if report != "-" else [])


def drawn(arguments):
    """The picture of the report `arguments` name, checked; EnvelopeError
    or PlotError."""
    refused = refusal(arguments.report, arguments.out)
    if refused:
        raise PlotError(refused)
    picture_format(arguments.out)
    report = records.Report.load(arguments.report)
    return draw(dataclasses.replace(report, summaries=drawn_summaries(report)), arguments.out)


def main(arguments):
    """graphinv-time plot's command on its parsed arguments: the exit
    status."""
    try:
        picture = drawn(arguments)
    except envelope.EnvelopeError as error:
        progress.message(str(error))
        return ending.EXIT_FAILED
    except PlotError as error:
        progress.message(f"plot: {error}")
        return ending.EXIT_FAILED
    try:
        whole_file.write_whole(arguments.out, picture)
    except OSError as error:
        progress.message(f"plot: cannot write {arguments.out}: {error.strerror or error}")
        return ending.EXIT_FAILED
    return EXIT_DRAWN
