"""The history page: one self-contained HTML file (inline styles, inline
SVG, nothing loaded from anywhere, which its Content-Security-Policy also
forbids). At its top a table of each graph and build against the
baseline, and one against each build's control: compare's ratio and
verdict per measure, same path or not, same work or not; then per graph a
chart per measure naming the builds on its x axis; the functions that
moved most; each build's provenance. Every name or figure from a report is
data: shown as on a terminal, then HTML-escaped."""

import html

from . import function_table
from . import history_axis
from . import history_chart
from . import history_provenance
from .history_html import graph_name, row, table, text
from .. import measures
from ..measures import work
from ..measures.instructions import INSTRUCTIONS

COUNTS = INSTRUCTIONS.name

POLICY = ("default-src 'none'; style-src 'unsafe-inline'; img-src 'none'; base-uri 'none'; "
          "form-action 'none'")
STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
code { word-break: break-all; } table.points { font-size: 0.8em; }
td div { white-space: nowrap; } .slower { color: #d62728; } .faster { color: #2ca02c; }
.work.same, .path.same { font-weight: bold; } .neither { color: #555; }
section.graph { margin: 1em 0 2em; } .charts { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; } figcaption { font-weight: bold; margin-bottom: 0.3em; }
p.key { font-size: 0.8em; color: #444; max-width: 760px; margin: 0.2em 0; }
svg .frame { fill: none; stroke: #888; } svg .grid { stroke: #eee; }
svg .median { fill: #1f77b4; } svg .median.baseline { fill: #222; }
svg .median.slower { fill: #d62728; } svg .median.faster { fill: #2ca02c; }
svg .baseline-line { stroke: #222; stroke-dasharray: 4 3; stroke-opacity: 0.6; }
svg .interval { stroke: #1f77b4; stroke-width: 3; stroke-opacity: 0.5; }
svg .control-arrow { fill: none; stroke: #777; stroke-width: 1.5; }
svg .control-arrow.slower { stroke: #d62728; } svg .control-arrow.faster { stroke: #2ca02c; }
svg text { font-family: sans-serif; font-size: 11px; fill: #444; }
"""
CALLED = ("faster", "slower")
# Per measure, in the registry's order: its name on the page, the digits
# of its ratios (compare's own), the text of its figures and its chart's title.
MEASURES = {measure.name: (measure.word, measure.kind.RATIO_DIGITS, measure.page_text,
                           measure.axis_label) for measure in measures.BY_NAME.values()}


def ratio_text(ratio, digits):
    """A ratio to `digits` significant digits, or as many more as tell it
    from 1; a dash for none."""
    if ratio is None:
        return "-"
    return next((shown for places in range(digits, 18)
                 if (shown := f"{ratio:.{places}g}") != "1" or ratio == 1), f"{ratio:.17g}")


def verdict_class(verdict):
    return verdict if verdict in CALLED else "neither"


def same_path(rows):
    """Whether a pair's rows of one graph say it took one path: False where
    any says not, True where all that know say so, else None."""
    known = [row["same_path"] for row in rows.values() if row.get("same_path") is not None]
    return None if not known else all(known)


work_word = work.work_word


def measure_line(measure, compared):
    """A cell's line of one measure: compare's ratio and verdict."""
    word, digits, _, _ = MEASURES[measure]
    verdict = compared["verdict"]
    return (f'<div class="measure {verdict_class(verdict)}" data-measure="{measure}">{word} '
            f'<span class="ratio">×{ratio_text(compared["ratio"], digits)}</span> '
            f'<span class="verdict">{text(verdict)}</span></div>')


def pair_cell(pair, key):
    """A pair's cell for graph `key`: a line a measure, then the path and
    the work where known; a dash where the pair compared none."""
    rows = pair.rows.get(key)
    if not rows:
        return "-"
    lines = [measure_line(measure, rows[measure]) for measure in MEASURES if measure in rows]
    path = same_path(rows)
    said = [f'<span class="path {"same" if path else "other"}">'
            f'{ {True: "same path", False: "different path", None: "path unknown"}[path]}'
            "</span>"]
    counts = pair.work.get(key)
    if counts is not None:
        word = work_word(counts)
        # The ratio is on the instructions line where the pair has one.
        ratio = ("" if word == "same work" or COUNTS in rows
                 else f" ×{ratio_text(counts['ratio'], 6)}")
        said.append(f'<span class="work {word.split()[0]}">{word}{ratio}</span>')
    lines.append("<div>" + ", ".join(said) + "</div>")
    return "".join(lines)


def baseline_cell(series):
    """The baseline's own cell: its medians."""
    lines = [f'<div class="median" data-measure="{measure}">{MEASURES[measure][0]} '
             f'{html.escape(MEASURES[measure][2](figures[0]))}</div>'
             for measure, figures in series if figures is not None]
    return "".join(lines) or "-"


def answers_section(series, pairs):
    """The page's first table: a row a graph, a column a build, each
    against the baseline; and the table of builds against their controls."""
    columns, baseline = pairs.columns, pairs.baseline
    by_new = {pair.new: pair for pair in pairs.against_baseline}
    headings = ["graph"] + [text(column.name) + (" (baseline)" if index == baseline else "")
                            for index, column in enumerate(columns)]
    rows = []
    for key, found in series.items():
        cells = [html.escape(graph_name(key))]
        for index in range(len(columns)):
            cells.append(baseline_cell([(measure, found.figures.get(measure, {}).get(index))
                                        for measure in MEASURES])
                         if index == baseline else pair_cell(by_new[index], key))
        rows.append(row(cells))
    body = (f'<section id="against-baseline"><h2>Against {text(columns[baseline].name)}</h2>'
            f"<p>Each build against {text(columns[baseline].name)} "
            "(<code>--against</code>): the ratio of medians new/old and the verdict exactly "
            "as <code>graphinv-time compare</code> gives them, a line a measure; whether the "
            "two took the same path; and, where both counted instructions, whether they did "
            "the same work (equal counts in every common slot).</p>" +
            table("answers", headings, rows) + "</section>")
    return body + controls_section(series, pairs)


def controls_section(series, pairs):
    """The table of each build against its control, where any has one."""
    if not pairs.against_control:
        return ""
    names = [column.name for column in pairs.columns]
    headings = ["graph"] + [f"{text(names[pair.new])} against {text(names[pair.old])}"
                            for pair in pairs.against_control]
    rows = [row([html.escape(graph_name(key))] +
                [pair_cell(pair, key) for pair in pairs.against_control])
            for key in series]
    return ('<section id="against-control"><h2>Against its control</h2><p>Each build '
            "against the build it was made from by one change: the one whose name its own "
            "extends (by - or _ and more), or as <code>--control NEW=BASE</code> says.</p>" +
            table("controls", headings, rows) + "</section>")


def drawn_of(measure, figures, pairs, key):
    """The chart of graph `key` in `measure` (history_chart.Drawn)."""
    digits = MEASURES[measure][1]

    def against(pair):
        row = pair.rows.get(key, {}).get(measure)
        return None if row is None else (row["verdict"], ratio_text(row["ratio"], digits))
    baseline = {pair.new: against(pair) for pair in pairs.against_baseline if against(pair)}
    controls = [(pair.old, pair.new, *against(pair)) for pair in pairs.against_control
                if against(pair)]
    return history_chart.Drawn(figures, [column.name for column in pairs.columns],
                               pairs.baseline, baseline, controls, MEASURES[measure][2],
                               f"{graph_name(key)}: {MEASURES[measure][3]}")


def graph_section(series, pairs):
    """Per graph (and algorithm) a chart per measure it holds, with its key."""
    sections = []
    for key, found in series.items():
        figures = []
        for measure in MEASURES:
            drawn = found.figures.get(measure)
            if drawn:
                svg, words = history_chart.chart(drawn_of(measure, drawn, pairs, key))
                figures.append(f'<figure class="chart-figure" data-measure="{measure}">'
                               f"<figcaption>{MEASURES[measure][3]}</figcaption>{svg}"
                               f'<p class="key">{html.escape("; ".join(words))}</p></figure>')
        sections.append(f'<section class="graph"><h3>{html.escape(graph_name(key))}</h3>'
                        f'<div class="charts">{"".join(figures)}</div></section>')
    return ('<section id="graphs"><h2>Graphs</h2>' + history_chart.MARKERS +
            ("".join(sections) or "<p>No graph was timed.</p>") + "</section>")


def function_section(pairs):
    """Per graph and pair whose two sides counted functions, the functions
    whose own instructions moved most, summed over the common slots."""
    names = [column.name for column in pairs.columns]
    parts = []
    for pair in pairs.against_baseline + pairs.against_control:
        for key, moves in pair.functions.items():
            title = f"{graph_name(key)}: {names[pair.new]} against {names[pair.old]}"
            if not moves["common_slots"]:
                parts.append(f"<h3>{text(title)}</h3><p>No slot took one path on both "
                             "sides.</p>")
                continue
            lines = function_table.function_rows(moves)
            parts.append(f"<h3>{text(function_table.heading(title, moves))}</h3>" +
                         table("functions", lines[0], [row(list(map(text, line)))
                                                       for line in lines[1:]]))
    if not parts:
        return ""
    return ('<section id="functions"><h2>Where the instructions went</h2><p>Per graph and '
            "pair, the functions whose own instructions moved most (reports made with "
            "<code>--measure instructions --functions N</code>); the other line holds the "
            "rest, so that the differences add up to the whole.</p>" + "".join(parts) +
            "</section>")


def render(points, series, pairs):
    """The page of history.history()'s points, series and pairs."""
    reports = len(dict.fromkeys(point.source for point in points))
    columns = pairs.columns
    lead = (f"<p>{len(columns)} build{'s' * (len(columns) != 1)} from {reports} "
            f"report{'s' * (reports != 1)}, in the order they first appear; a report of "
            "another measure whose graphinv, libginac and libcln have a build's digests is "
            "that build's. A chart's median over slots is the median of each slot's median, "
            "its interval distribution-free (none under 6 slots).</p>")
    body = (answers_section(series, pairs) + graph_section(series, pairs) +
            function_section(pairs)) if columns else "<p>No build was timed.</p>"
    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f'<meta http-equiv="Content-Security-Policy" content="{POLICY}">'
            "<title>graphinv-time history</title>"
            f"<style>{STYLE}</style></head><body><h1>graphinv-time history</h1>" + lead + body +
            history_provenance.points_section(columns) + "</body></html>\n")
