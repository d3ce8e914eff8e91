"""The one plotting path of the benchmarks (gnuplot, PNG): docs/scaling.png
from suite/study.py, docs/peers.png from peers/study.py and docs/seeds.png
from seeds/study.py, each drawn from figures read out of its script's JSON
by the report modules; nothing here measures or writes a page.

A plot is a grid of panels; a panel holds series of (x, seconds) points on a
log scale, and a series' runs stopped at the limit are drawn as triangles on
the panel's dashed limit line, never as times.
"""

import math
import os
import subprocess
import tempfile

from graphinv_time.cli import plot
from graphinv_time.model import records
from common import report_common


def run_gnuplot(script, path):
    """Runs gnuplot on the lines of `script`, which draw `path`; a missing
    or failing gnuplot ends the script with one line saying so."""
    try:
        completed = subprocess.run(["gnuplot"], input="\n".join(script).encode())
    except OSError as error:
        raise SystemExit(f"bench: cannot draw {path}: cannot run gnuplot: {error.strerror} "
                         "(install gnuplot-nox: bash scripts/setup.sh gnuplot-nox)")
    if completed.returncode != 0:
        raise SystemExit(f"bench: gnuplot failed (status {completed.returncode}) "
                         f"drawing {path}")


def draw(path, title, panels, xlabel, ylabel="seconds", logx=True, lines=True,
         shared_key=False):
    """panels: [{"title", "limit" (or None), "series": [{"name", "points":
    [(x, y)] or [(x, median, lowest, highest)], "over": [x, ...], and
    optionally "emphasis" (drawn thick), "muted" (thin and pale), "dashed"}]}];
    no panel draws one empty one. With shared_key every panel draws the
    same series in the same order, and one key, in a panel of its own after
    them, names them all."""
    panels = panels or [{"title": "nothing to plot", "limit": None, "series": []}]
    slots = len(panels) + (1 if shared_key and len(panels) > 1 else 0)
    columns = 1 if slots == 1 else 2
    grid_rows = math.ceil(slots / columns)
    width, height = (900, 600) if slots == 1 else (1400, 420 * grid_rows)
    with tempfile.TemporaryDirectory() as scratch:
        script = [f"set terminal pngcairo size {width},{height} noenhanced font ',10'",
                  f"set output '{path}'"]
        if slots > 1:
            script.append(f"set multiplot layout {grid_rows},{columns} title {plot.quoted(title)}")
        for number, panel in enumerate(panels):
            script += _panel_commands(panel, number, scratch, xlabel, ylabel, logx, lines,
                                      title if slots == 1 else panel["title"],
                                      key=not shared_key or slots == 1)
        if slots > len(panels):
            script += _key_panel_commands(panels[0]["series"], lines)
        if slots > 1:
            script.append("unset multiplot")
        run_gnuplot(script, path)


# Fourteen colours and point shapes that stay apart (gnuplot's own cycle of
# eight repeats within one peer panel); the filled triangle, shape 9, marks
# runs over the limit.
COLOURS = ["#000000", "#1f77b4", "#17becf", "#2ca02c", "#98df8a", "#d62728", "#c51b7d",
           "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#ff7f0e", "#aec7e8"]
SHAPES = [7, 5, 13, 11, 15, 4, 6, 8, 10, 12, 14, 1, 2, 3]
# A muted series' colour: gnuplot reads the leading byte of #AARRGGBB as
# transparency, so the series recedes behind the emphasised ones.
MUTED_ALPHA = "b0"


def _colour(number, series):
    """The gnuplot colour of the `number`th series of a panel."""
    rgb = COLOURS[number % len(COLOURS)][1:]
    return f"rgb '#{MUTED_ALPHA if series.get('muted') else ''}{rgb}'"


def _style(number, series, lines, ranges):
    """The gnuplot style of the `number`th series of a panel."""
    width = "lw 3" if series.get("emphasis") else "lw 1"
    dashes = "dt 2" if series.get("dashed") else "dt 1"
    if ranges:
        kind = "yerrorlines" if lines else "yerrorbars"
    else:
        kind = "linespoints" if lines else "points"
    size = "ps 1.4" if series.get("emphasis") else "ps 1"
    return (f"with {kind} lc {_colour(number, series)} pt {SHAPES[number % len(SHAPES)]} "
            f"{size} {width} {dashes}")


def _panel_commands(panel, number, scratch, xlabel, ylabel, logx, lines, title, key=True):
    data_path = os.path.join(scratch, f"panel{number}.dat")
    plots = []
    # Emphasised series last, so that they are drawn over the others.
    order = sorted(enumerate(panel["series"]), key=lambda item: bool(item[1].get("emphasis")))
    with open(data_path, "w") as data:
        block = 0
        for index, series in order:
            colour = _colour(index, series)
            if not series["points"] and not series.get("over"):
                continue
            ranges = any(len(point) == 4 for point in series["points"])
            data.write(f"# {series['name']}\n")
            for point in series["points"]:
                data.write(" ".join(str(value) for value in point) + "\n")
            data.write("\n\n")
            if not series["points"]:
                data.write("NaN NaN\n\n\n")
            plots.append(f"'{data_path}' index {block} {_style(index, series, lines, ranges)} "
                         f"title {plot.quoted(series['name'])}")
            block += 1
            if series.get("over") and panel.get("limit"):
                data.write(f"# {series['name']} over the limit\n")
                for x in series["over"]:
                    data.write(f"{x} {panel['limit']}\n")
                data.write("\n\n")
                plots.append(f"'{data_path}' index {block} with points lc {colour} pt 9 ps 1.6 "
                             "notitle")
                block += 1
    commands = ["reset", "unset arrow", "unset label", "set logscale y" + ("x" if logx else ""), f"set xlabel {plot.quoted(xlabel)}",
                f"set ylabel {plot.quoted(ylabel)}", f"set title {plot.quoted(title)}",
                "set key outside right" if key else "unset key", "set grid"]
    if panel.get("limit") and any(series.get("over") for series in panel["series"]):
        commands.append(f"set arrow from graph 0, first {panel['limit']} to graph 1, first "
                        f"{panel['limit']} nohead dt 2 lc rgb 'gray40'")
        commands.append(f"set label 'limit {panel['limit']:g} s (triangles: runs stopped "
                        "there)' at graph 0.02, first "
                        f"{panel['limit']} offset 0, 0.6 tc rgb 'gray40'")
    if not plots:
        commands.append("set yrange [1e-3:1]")
        plots.append("1e-9 notitle")
    return commands + ["plot " + ", ".join(plots)]


def _key_panel_commands(series_list, lines):
    """A panel of nothing but the key: every series of `series_list`, in its
    plain style, and the triangle that marks runs over the limit."""
    plots = [f"NaN {_style(number, dict(series, muted=False, emphasis=False), lines, False)} "
             f"title {plot.quoted(series['name'])}" for number, series in enumerate(series_list)]
    plots.append("NaN with points lc rgb 'gray40' pt 9 ps 1.6 title 'run stopped at the limit'")
    return ["reset", "unset border", "unset tics", "unset xlabel", "unset ylabel", "unset title",
            "set xrange [0:1]", "set yrange [0:1]", "set key center center box maxcols 2 "
            "spacing 1.3 samplen 4 font ',11'", "plot " + ", ".join(plots)]


def plot_peers(path, panels):
    """The peer comparison's panels (bench/peers/page.py's plot_panels),
    one key for them all."""
    draw(path, "Inversion seconds against n (GiNaC: medians over seed slots, others: over runs); "
         "bold: graphinv and the lowest other median, its tested verdict in the title", panels,
         "nodes n", shared_key=True)


def plot_scaling(path, points, limit=None):
    """{family: {"points": [(n, median, low, high)], "over": [n]}}:
    matrix::inverse() per family in seed slots, the median over the slots
    with bars over its 95 % interval (suite_page.inversion_points), and
    the sizes whose median is over `limit` on the limit line."""
    series = [{"name": family, "points": drawn["points"], "over": drawn["over"]}
              for family, drawn in points.items()]
    draw(path, "graphinv: matrix::inverse() of E - I by graph family (median over seed slots, "
         "bars: its distribution-free 95 % interval)",
         [{"title": "", "limit": limit, "series": series}], "nodes n",
         ylabel="inversion seconds")


def plot_seeds(path, report):
    """Per graph, every sweep run's seconds above its seed slot, one colour
    per path, the median over slots and its 95 % interval, the limit: the
    seed study's sweeps drawn as graphinv-time plot draws a report."""
    labels, runs, summaries = [], [], []
    for index, graph in enumerate(report["graphs"]):
        labels.append(report_common.label(graph))
        runs += [records.Run(graph=index, algorithm="default", **run)
                 for run in graph["sweep"]["runs"]]
        summaries.append(dict(graph["sweep"]["summary"], graph=index, algorithm="default"))
    sweep = records.Sweep(slots=sorted({run.slot for run in runs}),
                          runs_per_slot=max((run.run for run in runs), default=0),
                          timeout_seconds=report["settings"]["limit_seconds"],
                          algorithms=["default"], graphs=labels, graph_sha256=[None] * len(labels),
                          graphinv="graphinv")
    swept = records.Report(sweep, {}, True, [records.GraphEntry(label) for label in labels],
                           runs, summaries)
    # The same one-line endings as run_gnuplot's for a missing or failing gnuplot.
    try:
        plot.draw(swept, path)
    except OSError as error:
        raise SystemExit(f"bench: cannot draw {path}: cannot run gnuplot: {error.strerror} "
                         "(install gnuplot-nox: bash scripts/setup.sh gnuplot-nox)")
    except RuntimeError as error:
        raise SystemExit(f"bench: gnuplot failed drawing {path}: {error}")

