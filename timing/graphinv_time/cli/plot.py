"""graphinv-time plot REPORT.json OUT.png: one panel per graph (and
algorithm) of a report, drawn with gnuplot as the studies' pictures are:
every run's figure above its slot, one colour per path, the median over
slots as a line and its 95 % interval as a band, the runs over the limit as
triangles on it (a dashed line under seconds). Slots of one colour took one
path, so what spreads within a colour is the machine's noise. gnuplot is
handed no name of the user's: it draws on its standard output, and the
picture is checked whole and then written whole beside OUT and renamed."""

import dataclasses
import math
import os
import subprocess
import tempfile
import typing

from .. import measures
from ..model import envelope
from ..model import records
from ..report import ending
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
# a limit such as 9e307 is drawn here.
CEILING = 1e307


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
        y = limit if run.over_limit else min(max(value(run), 1e-9), CEILING)
        series.setdefault(key, []).append((positions[run.slot], y))
    drawn = [(f"path {number + 1}", COLOURS[number % len(COLOURS)], series[number])
             for number in sorted(key for key in series if key != "over")]
    if "over" in series:
        drawn.append(("over the limit", OVER_COLOUR, series["over"]))
    return drawn


def drawn_summaries(report):
    """What each panel draws of a timed graph's column: the measure's own,
    else the report's summaries."""
    measure = measures.of(report.settings)
    if measure.drawn_summaries is None:
        return summaries.summarised(report).summaries
    return measure.drawn_summaries(report)


def fitted(values):
    """(low, high, logarithmic) of a y axis that holds `values` (numbers at
    least 0, none beyond CEILING) with a margin: logarithmic where they
    span more than ten times."""
    if not values:
        return 0.0, 1.0, False
    lowest, highest = min(values), max(values)
    if lowest > 0 and highest / lowest > 10:
        return lowest / 1.25, highest * 1.25, True
    margin = (highest - lowest) * 0.08 or highest * 0.05 or 1.0
    return max(lowest - margin, 0.0), highest + margin, False


def panel_commands(report, summary, number, scratch):
    """The gnuplot commands of one summary's panel."""
    runs = report.runs_of(summary["graph"], summary["algorithm"], summary.get("build"))
    axis = measures.of(report.settings).axis(report, runs)
    limit = min(axis.limit, CEILING)
    slots = sorted({run.slot for run in runs})
    positions = {slot: index for index, slot in enumerate(slots)}
    series = panel_series(runs, summary, positions, limit, axis.value)
    title = f"{report.graphs[summary['graph']].graph}, {label(summary)}"
    interval = summary[axis.interval_key]
    low, high = (None, None) if interval is None else (
        limit if end is None else min(end, CEILING) for end in interval)
    median_value = None if summary[axis.median_key] is None else min(
        summary[axis.median_key], CEILING)
    drawn = [y for _, _, points in series for _, y in points] + [
        value for value in (low, high, median_value) if value is not None]
    bottom, top, logarithmic = fitted(drawn)
    commands = ["unset object", "unset arrow",
                "set logscale y" if logarithmic else "unset logscale y",
                "set key outside right top", f"set title {quoted(title)}",
                f"set xrange [-0.5:{len(slots) - 0.5}]", "set xlabel 'seed slot'",
                f"set ylabel {quoted(axis.label)}", "set format y '%.3g'", "set xtics (" + ", ".join(
                    f"{quoted(slot)} {index}" for slot, index in positions.items()) + ")"]
    if interval is not None:
        commands.append(f"set object 1 rect from graph 0, first {low!r} to graph 1, first "
                        f"{high!r} fc rgb '#e0e0e0' fs solid 1.0 noborder behind")
    if median_value is not None:
        commands.append(f"set arrow 1 from graph 0, first {median_value!r} to "
                        f"graph 1, first {median_value!r} nohead lc rgb '#606060'")
    if axis.limit_line and any(run.over_limit for run in runs):
        commands.append(f"set arrow 2 from graph 0, first {limit!r} to graph 1, first "
                        f"{limit!r} nohead dt 2 lc rgb '#000000'")
    commands.append(f"set yrange [{bottom!r}:{top!r}]")
    plots = []
    for index, (name, colour, points) in enumerate(series):
        data = os.path.join(scratch, f"panel{number}_{index}.dat")
        write_points(data, points)
        shape = 9 if colour == OVER_COLOUR else 7
        plots.append(f"{safe_text.gnuplot_string(data)} using 1:2 with points pt {shape} "
                     f"ps 1.2 lc rgb {quoted(colour)} title {quoted(name)}")
    return commands + ["plot " + ", ".join(plots) if plots else "plot NaN notitle"]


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


def opening(report, out):
    """The gnuplot commands that open the picture of `out`'s format, on
    gnuplot's standard output, and its grid; PlotError where it cannot be."""
    picture = picture_format(out)
    rows, columns, width, height = layout(len(report.summaries), out)
    return [f"set terminal {picture.terminal} size {picture.size(width, height)} noenhanced "
            "font ',10'",
            f"set multiplot layout {rows},{columns} title 'graphinv-time: runs by seed slot, "
            "one colour per path; band: 95 % interval over slots, line: median, dashed: limit'"]


def draw(report, out):
    """The picture of `report` (a records.Report) in the format of `out`'s
    name, drawn with gnuplot and checked whole; OSError where gnuplot cannot
    be started, PlotError where it fails or its picture is cut short."""
    commands = opening(report, out)
    with tempfile.TemporaryDirectory(prefix="graphinv-plot-") as scratch:
        for number, summary in enumerate(report.summaries):
            commands += panel_commands(report, summary, number, scratch)
        if not report.summaries:
            commands += ["set title 'no graph was timed'", "plot NaN notitle"]
        commands.append("unset multiplot")
        completed = subprocess.run(["gnuplot"], input="\n".join(commands).encode(),
                                   capture_output=True)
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


def drawn(arguments):
    """The picture of the report `arguments` name, checked; EnvelopeError,
    PlotError or OSError."""
    refused = whole_file.unwritable(arguments.out, [arguments.report])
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
    except FileNotFoundError:
        progress.message("plot: cannot draw: gnuplot is not installed (Debian: apt-get install "
                         "gnuplot-nox)")
        return ending.EXIT_FAILED
    except OSError as error:
        progress.message(f"plot: cannot draw {arguments.out}: cannot run gnuplot: "
                         f"{error.strerror or error}")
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
