"""graphinv-time plot REPORT.json OUT.png: one panel per graph (and
algorithm) of a report, drawn with gnuplot as the studies' pictures are:
every run's seconds above its slot, one colour per path, the median over
slots as a line and its 95 % interval as a band, the limit as a dashed line
with the runs over it as triangles on it. Slots of one colour took one path,
so what spreads within a colour is the machine's noise."""

import argparse
import dataclasses
import math
import os
import subprocess
import tempfile

from .. import measures
from ..model import envelope
from ..model import records
from ..report import ending
from ..report import progress
from ..report import safe_text
from ..report import summaries
from ..report.columns import label
from . import command_line

EXIT_DRAWN = 0
USAGE = "graphinv-time plot REPORT.json OUT.png"
COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#8c564b", "#e377c2",
           "#17becf", "#bcbd22", "#7f7f7f"]
OVER_COLOUR = "#000000"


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
        y = limit if run.over_limit else max(value(run), 1e-9)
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


def panel_commands(report, summary, number, scratch):
    """The gnuplot commands of one summary's panel."""
    runs = report.runs_of(summary["graph"], summary["algorithm"], summary.get("build"))
    axis = measures.of(report.settings).axis(report, runs)
    limit = axis.limit
    slots = sorted({run.slot for run in runs})
    positions = {slot: index for index, slot in enumerate(slots)}
    title = f"{report.graphs[summary['graph']].graph}, {label(summary)}"
    commands = ["unset object", "unset arrow",
                "set logscale y" if axis.logscale else "unset logscale y",
                "set key outside right top", f"set title {quoted(title)}",
                f"set xrange [-0.5:{len(slots) - 0.5}]", "set xlabel 'seed slot'",
                f"set ylabel {quoted(axis.label)}", "set xtics (" + ", ".join(
                    f"{quoted(slot)} {index}" for slot, index in positions.items()) + ")"]
    if summary[axis.interval_key] is not None:
        low, high = (limit if end is None else end for end in summary[axis.interval_key])
        commands.append(f"set object 1 rect from graph 0, first {low!r} to graph 1, first "
                        f"{high!r} fc rgb '#e0e0e0' fs solid 1.0 noborder behind")
    median_value = summary[axis.median_key]
    if median_value is not None:
        commands.append(f"set arrow 1 from graph 0, first {median_value!r} to "
                        f"graph 1, first {median_value!r} nohead lc rgb '#606060'")
    commands.append(f"set arrow 2 from graph 0, first {limit!r} to graph 1, first {limit!r} "
                    "nohead dt 2 lc rgb '#000000'")
    commands.append(f"set yrange [{axis.yrange[0]!r}:{axis.yrange[1]!r}]")
    plots = []
    for index, (name, colour, points) in enumerate(panel_series(runs, summary, positions,
                                                                limit, axis.value)):
        data = os.path.join(scratch, f"panel{number}_{index}.dat")
        write_points(data, points)
        shape = 9 if colour == OVER_COLOUR else 7
        plots.append(f"{safe_text.gnuplot_string(data)} using 1:2 with points pt {shape} "
                     f"ps 1.2 lc rgb {quoted(colour)} title {quoted(name)}")
    return commands + ["plot " + ", ".join(plots) if plots else "plot NaN notitle"]


def opening(report, out):
    """The gnuplot commands that open the picture `out` and its grid."""
    summaries = report.summaries
    columns = 1 if len(summaries) < 2 else 2
    rows = max(1, math.ceil(len(summaries) / columns))
    width, height = (900, 500) if columns == 1 else (1500, 420 * rows)
    lines = [f"set terminal pngcairo size {width},{height} noenhanced font ',10'",
             f"set output {safe_text.gnuplot_string(out)}",
             f"set multiplot layout {rows},{columns} title 'graphinv-time: runs by seed slot, "
             "one colour per path; band: 95 % interval over slots, line: median, dashed: limit'"]
    return lines


def draw(report, out):
    """Draws `report` (a records.Report) into the PNG `out` with gnuplot;
    raises OSError when gnuplot cannot be started, RuntimeError when it
    fails."""
    with tempfile.TemporaryDirectory(prefix="graphinv-plot-") as scratch:
        commands = opening(report, out)
        for number, summary in enumerate(report.summaries):
            commands += panel_commands(report, summary, number, scratch)
        if not report.summaries:
            commands += ["set title 'no graph was timed'", "plot NaN notitle"]
        commands.append("unset multiplot")
        completed = subprocess.run(["gnuplot"], input="\n".join(commands).encode(),
                                   capture_output=True)
    if completed.returncode != 0:
        lines = completed.stderr.decode(errors="replace").strip().splitlines()
        raise RuntimeError(lines[-1] if lines else f"gnuplot ended with {completed.returncode}")


@dataclasses.dataclass(frozen=True)
class PlotOptions:
    """plot's options: the report drawn and the picture written."""
    report: str
    out: str


class UsageError(command_line.UsageError):
    said = f"usage: {USAGE}"


def add_parser(commands):
    """Adds plot to graphinv-time's subcommands (argparse subparsers); its
    help is the usage and one line."""
    parser = commands.add_parser(
        "plot", raises=UsageError, prog="graphinv-time plot", usage=USAGE,
        help_line=argparse.SUPPRESS,
        description="Draws each graph's runs of a graphinv-time JSON report by seed slot.")
    parser.add_argument("report", help=argparse.SUPPRESS)
    parser.add_argument("out", help=argparse.SUPPRESS)
    parser.set_defaults(command=main, options=PlotOptions)


def main(arguments):
    """graphinv-time plot's command on its parsed arguments: the exit
    status."""
    try:
        report = records.Report.load(arguments.report)
        draw(dataclasses.replace(report, summaries=drawn_summaries(report)), arguments.out)
    except envelope.EnvelopeError as error:
        progress.message(str(error))
        return ending.EXIT_FAILED
    except FileNotFoundError:
        progress.message("cannot draw: gnuplot is not installed (Debian: apt-get install "
              "gnuplot-nox)")
        return ending.EXIT_FAILED
    except (OSError, RuntimeError) as error:
        progress.message(f"cannot draw {arguments.out}: gnuplot: {error}")
        return ending.EXIT_FAILED
    return EXIT_DRAWN
