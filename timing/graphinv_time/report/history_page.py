"""The history page: one self-contained HTML file (inline styles, inline
SVG, nothing loaded from anywhere, which its Content-Security-Policy also
forbids) with a chart per graph, the table of the steps compare calls, and
each point's provenance. Every name or figure from a report is data: shown
as on a terminal, then HTML-escaped."""

import html
import json

from .. import measures
from . import history_chart
from . import safe_text

# All the page takes from the rest of graphinv-time, named once.
shown_text = safe_text.shown  # control characters and non-UTF-8 bytes as visible escapes

POLICY = ("default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; "
          "form-action 'none'")
STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
code { word-break: break-all; } table.points { font-size: 0.8em; }
td.slower { color: #d62728; } td.faster { color: #2ca02c; }
figure { margin: 1em 0 2em; } figcaption { font-weight: bold; margin-bottom: 0.3em; }
svg .frame { fill: none; stroke: #888; } svg .grid { stroke: #eee; }
svg .medians { fill: none; stroke: #1f77b4; } svg .median { fill: #1f77b4; }
svg .interval { stroke: #1f77b4; stroke-width: 3; stroke-opacity: 0.5; }
svg text { font-family: sans-serif; font-size: 11px; fill: #444; }
svg .step-label, svg .key { font-size: 10px; }
"""


def text(value):
    """A value from a report as HTML text: a dash for none, JSON for what
    is not a string, then escaped."""
    if value is None:
        return "-"
    return html.escape(shown_text(value if isinstance(value, str)
                                  else json.dumps(value, ensure_ascii=False)), quote=True)


def row(cells, tag="td", classes=None):
    """A table row of cells already HTML; `classes` one class (or None) per
    cell."""
    classes = classes or [None] * len(cells)
    return "<tr>" + "".join((f'<{tag} class="{name}">' if name else f"<{tag}>") +
                            f"{cell}</{tag}>" for cell, name in zip(cells, classes)) + "</tr>"


def table(name, headings, rows):
    return (f'<table class="{name}"><thead>' + row(headings, "th") + "</thead><tbody>" +
            "".join(rows) + "</tbody></table>")


def graph_name(label, algorithm):
    return label if algorithm == "default" else f"{label}, {algorithm}"


def graph_section(series, count):
    """A figure per graph (and algorithm), its name as the caption."""
    figures = []
    for (label, algorithm), found in series.items():
        name = shown_text(graph_name(label, algorithm))
        figures.append(f'<figure class="graph"><figcaption>{html.escape(name)}</figcaption>'
                       f"{history_chart.chart(name, found, count)}</figure>")
    return ('<section id="graphs"><h2>Graphs</h2>' + ("".join(figures) or
                                                       "<p>No graph was timed.</p>") +
            "</section>")


def step_cells(step):
    measure, interval = measures.BY_NAME[step["measure"]], step["ratio_interval"]
    old, new = measure.compared_medians(step)
    return [f"{step['from'] + 1} → {step['to'] + 1}", text(step["graph"]),
            text(step["algorithm"]), measure.word, measure.median_text(old),
            measure.median_text(new),
            "-" if step["ratio"] is None else f"{step['ratio']:.4g}",
            "-" if interval is None else f"{interval[0]:.4g} .. {interval[1]:.4g}",
            f"{step['p_adjusted']:.2g}" if "p_adjusted" in step else "exact",
            step["verdict"], {True: "same", False: "different", None: "unknown"}[
                step["same_path"]], "paired" if step["paired"] else "unpaired"]


STEP_HEADINGS = ["points", "graph", "algorithm", "measure", "old median", "new median",
                 "ratio new/old", "95 % interval", "p (Holm)", "verdict", "path", "test"]


def steps_section(series, refused):
    """The table of every called step, by point, and the pairs of points
    compare refuses."""
    steps = sorted((step for found in series.values() for step in found.steps),
                   key=lambda step: step["from"])
    rows = [row(step_cells(step), classes=[None] * 9 + [step["called"]] + [None] * 2)
            for step in steps]
    body = (table("steps", STEP_HEADINGS, rows) if rows else
            '<p class="no-steps">compare calls no step faster or slower.</p>')
    body += "".join(f'<p class="not-compared">Points {old + 1} and {new + 1} are not compared: '
                    f"{html.escape(why)}.</p>" for old, new, why in refused)
    return ('<section id="steps"><h2>Steps compare calls</h2><p>Between each point and the '
            "next, as <code>graphinv-time compare</code> compares the two: paired by slot "
            "within one GiNaC and CLN build, Holm's correction over the graphs of the pair, "
            "and across batches a difference called only beyond the batches' margin; counts "
            "of instructions are exact.</p>" + body + "</section>")


def machine_values(machine, key):
    """`key` of a report's machine and of each merged part's, each once."""
    parts = machine.get("shards") if isinstance(machine.get("shards"), list) else []
    found = [machine.get(key)] + [part["machine"].get(key) for part in parts
                                  if isinstance(part, dict) and
                                  isinstance(part.get("machine"), dict)]
    unique = []
    for value in found:
        if value is not None and value not in unique:
            unique.append(value)
    return unique


def library_cell(machine, path_key, digest_key):
    return (f"{text(machine.get(path_key))}<br><code>{text(machine.get(digest_key))}</code>")


def joined(machine, key):
    return "<br>".join(map(text, machine_values(machine, key))) or "-"


def point_cells(index, point):
    machine, settings = point.report.machine, point.report.settings
    return [str(index + 1), text(point.source), text(point.build and point.build.get("name")),
            text(settings.measure), f"{len(settings.slots)} × {settings.runs_per_slot}",
            text(machine.get("ginac_version")), text(machine.get("cln_version")),
            library_cell(machine, "ginac_library", "ginac_sha256"),
            library_cell(machine, "cln_library", "cln_sha256"),
            library_cell(machine, "graphinv_path", "graphinv_sha256"),
            *(joined(machine, key) for key in ("batch", "host", "date")),
            "yes" if point.report.complete else "no"]


POINT_HEADINGS = ["point", "report", "build", "measure", "slots × runs", "GiNaC", "CLN",
                  "libginac", "libcln", "graphinv", "batch", "host", "date", "complete"]


def points_section(points):
    return ('<section id="points"><h2>Points</h2>' +
            table("points", POINT_HEADINGS, [row(point_cells(index, point))
                                             for index, point in enumerate(points)]) +
            "</section>")


def render(points, series, refused):
    """The page of history.history()'s points, series and refused pairs."""
    reports = len(dict.fromkeys(point.source for point in points))
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">'
            "<title>graphinv-time history</title>"
            f"<style>{STYLE}</style></head><body><h1>graphinv-time history</h1>"
            f"<p>{len(points)} point{'s' * (len(points) != 1)} from {reports} "
            f"report{'s' * (reports != 1)}, each report's builds in their order. A chart's "
            "median over slots is the median of each slot's median, its interval "
            "distribution-free (none under 6 slots); its key names what it draws.</p>" +
            graph_section(series, len(points)) + steps_section(series, refused) +
            points_section(points) + "</body></html>\n")
