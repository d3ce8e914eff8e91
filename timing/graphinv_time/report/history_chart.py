"""The inline SVG chart of one graph on the history page: a panel of
seconds and one of each count (instructions, heap bytes) a point holds; at each
point the median over slots as a dot and its interval as a bar, the dots
joined where consecutive, and each step compare calls shaded between its
two points; each panel's key names the kinds of mark it draws. Every name
and figure in it is escaped text: a chart holds no link, image or script."""

import html
import math
import sys

from .. import measures

WIDTH = 760
PANEL_HEIGHT = 190
LEFT, RIGHT, TOP, BOTTOM = 90, 16, 22, 30
COLOURS = {"slower": "#d62728", "faster": "#2ca02c"}
# Figures closer than this share of their size are drawn as one level: no
# panel's height or tick figures could tell them apart.
RESOLUTION = 1e-9
# A panel's y ticks are at most this many.
MOST_TICKS = 8


def escaped(text):
    return html.escape(text, quote=True)


def seconds_text(value, digits=3):
    return "over the limit" if math.isinf(value) else f"{value:.{digits}g} s"


def count_text(value, digits=None):
    """A count in full, with thousands separators: `digits` does not apply."""
    return "over the limit" if math.isinf(value) else f"{round(value):,}"


def nice_step(span, whole):
    """A tick step of 1, 2 or 5 times a power of ten giving 2 to 6 ticks
    over `span` (a positive finite number), at least 1 where `whole`."""
    raw = span / 5
    power = 10.0 ** math.floor(math.log10(raw))
    step = next(factor * power for factor in (1, 2, 5, 10) if factor * power >= raw)
    return max(step, 1.0) if whole else step


def ticks(low, high, whole):
    """The y ticks between `low` and `high` (a range of value_range): the
    multiples of a nice step there, at most MOST_TICKS."""
    step = nice_step(high - low, whole)
    first = math.ceil(low / step)
    return [index * step for index in range(first, first + MOST_TICKS)
            if index * step <= high]


def tick_labels(found, text):
    """Each tick's figure by `text`, with the fewest significant digits (3
    at least) that tell the ticks apart."""
    for digits in range(3, 18):
        labels = [text(tick, digits) for tick in found]
        if len(set(labels)) == len(labels):
            break
    return labels


def value_range(figures):
    """(low, high) of the panel's y axis around every finite median and
    interval end of {point: (median, interval)}: at least 0, at most the
    largest float, and as around one level where all are within RESOLUTION
    of each other."""
    values = [value for median, interval in figures.values()
              for value in (median, *(interval[:2] if interval else ()))
              if math.isfinite(value)] or [1.0]
    low, high = min(values), max(values)
    span = high - low
    pad = span * 0.12 if span > abs(high) * RESOLUTION else abs(high) * 0.05 or 1.0
    pad = max(pad, sys.float_info.min)  # a span of subnormals would have no ticks
    return max(0.0, low - pad), min(high + pad, sys.float_info.max)


class Panel:
    """Where a panel's figures go: x by point index, y by value, a value
    over the limit at the top edge."""

    def __init__(self, top, count, figures):
        self.top, self.bottom = top + TOP, top + PANEL_HEIGHT - BOTTOM
        self.count = count
        self.low, self.high = value_range(figures)

    def x(self, index):
        return LEFT + (index + 0.5) * (WIDTH - LEFT - RIGHT) / self.count

    def y(self, value):
        if math.isinf(value):
            return self.top
        share = (value - self.low) / (self.high - self.low)
        return self.bottom - min(1.0, max(0.0, share)) * (self.bottom - self.top)

    def bar(self, interval):
        """Whether an interval (or None) spans a tenth of a pixel or more,
        and is drawn as a bar."""
        return interval is not None and \
            f"{self.y(interval[0]):.1f}" != f"{self.y(interval[1]):.1f}"


def axes(panel, name, text):
    """The frame, the y ticks with their figures and the x ticks with the
    points' numbers."""
    parts = [f'<rect class="frame" x="{LEFT}" y="{panel.top}" width="{WIDTH - LEFT - RIGHT}" '
             f'height="{panel.bottom - panel.top}"/>',
             f'<text class="axis-name" x="{LEFT}" y="{panel.top - 7}">{escaped(name)}</text>']
    found = ticks(panel.low, panel.high, text is count_text)
    for tick, figure in zip(found, tick_labels(found, text)):
        y = panel.y(tick)
        parts.append(f'<line class="grid" x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y:.1f}" '
                     f'y2="{y:.1f}"/><text class="tick" x="{LEFT - 5}" y="{y + 4:.1f}" '
                     f'text-anchor="end">{escaped(figure)}</text>')
    every = max(1, math.ceil(panel.count / 25))
    parts += [f'<text class="tick" x="{panel.x(index):.1f}" y="{panel.bottom + 16}" '
              f'text-anchor="middle">{index + 1}</text>'
              for index in range(0, panel.count, every)]
    return parts


def ratio_text(ratio):
    """A ratio to 3 significant digits, or as many more as tell it from 1."""
    return next((text for digits in range(3, 18) if (text := f"{ratio:.{digits}g}") != "1"
                 or ratio == 1), f"{ratio:.17g}")


def key(panel, figures, steps):
    """The panel's key, at its top right: a word for each kind of mark it
    draws, and only those."""
    ends = [value for median, interval in figures.values()
            for value in (median, *(interval[:2] if interval else ()))]
    verdicts = {step["called"]: step["verdict"] for step in steps}
    words = [word for word, drawn in (
        ("dot: median", figures),
        ("bar: 95 % interval", any(panel.bar(interval) for _, interval in figures.values())),
        ("top edge: over the limit", any(math.isinf(value) for value in ends)),
        (f"red: called {verdicts.get('slower')}", "slower" in verdicts),
        (f"green: called {verdicts.get('faster')}", "faster" in verdicts)) if drawn]
    return (f'<text class="key" x="{WIDTH - RIGHT}" y="{panel.top - 7}" text-anchor="end">'
            f'{escaped(", ".join(words))}</text>')


def step_marks(panel, steps):
    """A shaded band between a step's two points, coloured by its call
    (slower: more of the measure), its figures in the band's title."""
    parts = []
    for step in steps:
        left, right = panel.x(step["from"]), panel.x(step["to"])
        ratio = "-" if step["ratio"] is None else ratio_text(step["ratio"])
        title = (f"points {step['from'] + 1} to {step['to'] + 1}: {step['verdict']}, "
                 f"ratio {ratio}")
        colour = COLOURS[step["called"]]
        parts.append(f'<g class="step {step["called"]}"><title>{escaped(title)}</title>'
                     f'<rect x="{left:.1f}" y="{panel.top}" width="{right - left:.1f}" '
                     f'height="{panel.bottom - panel.top}" fill="{colour}" '
                     f'fill-opacity="0.15"/><text class="step-label" x="{(left + right) / 2:.1f}" '
                     f'y="{panel.top + 12}" text-anchor="middle" '
                     f'fill="{colour}">{escaped(step["verdict"])} ×{ratio}</text></g>')
    return parts


def figure_marks(panel, figures, text):
    """Each point's interval bar and median dot, and the line joining the
    medians of consecutive points."""
    parts, line = [], []
    for index in sorted(figures):
        median, interval = figures[index]
        x, y = panel.x(index), panel.y(median)
        if line and line[-1][0] != index - 1:
            parts.append(polyline(line))
            line = []
        line.append((index, x, y))
        shown = text(median) + (f" ({text(interval[0])} .. {text(interval[1])})"
                                if interval else " (no interval under 6 slots)")
        if panel.bar(interval):
            parts.append(f'<line class="interval" x1="{x:.1f}" x2="{x:.1f}" '
                         f'y1="{panel.y(interval[0]):.1f}" y2="{panel.y(interval[1]):.1f}"/>')
        parts.append(f'<circle class="median" cx="{x:.1f}" cy="{y:.1f}" r="4"><title>'
                     f'{escaped(f"point {index + 1}: {shown}")}</title></circle>')
    if line:
        parts.append(polyline(line))
    return parts


def polyline(line):
    return ('<polyline class="medians" points="' +
            " ".join(f"{x:.1f},{y:.1f}" for _, x, y in line) + '"/>')


def chart(label, series, count):
    """The SVG of one graph's Series over `count` points, labelled `label`
    (already the text to show)."""
    panels = [(measures.BY_NAME["wall"].axis_label, series.seconds, seconds_text, "wall")] + [
        (measures.BY_NAME[name].axis_label, figures, count_text, name)
        for name, figures in series.counts.items()]
    parts = []
    for number, (name, figures, text, measure) in enumerate(panels):
        panel = Panel(number * PANEL_HEIGHT, count, figures)
        steps = [step for step in series.steps if step["measure"] == measure]
        parts += (['<g class="panel">'] + axes(panel, name, text) + [key(panel, figures, steps)] +
                  step_marks(panel, steps) + figure_marks(panel, figures, text) + ["</g>"])
    height = PANEL_HEIGHT * len(panels)
    return (f'<svg class="chart" xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" '
            f'height="{height}" viewBox="0 0 {WIDTH} {height}" role="img" '
            f'aria-label="{escaped(label)}"><title>{escaped(label)}</title>'
            + "".join(parts) + "</svg>")
