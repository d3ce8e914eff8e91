"""The inline SVG chart of one graph on the history page: a panel of
seconds and, where any point counted them, one of instructions; at each
point the median over slots as a dot and its interval as a bar, the dots
joined where consecutive, and each step compare calls shaded between its
two points. Every name and figure in it is escaped text: a chart holds no
link, image or script."""

import html
import math

WIDTH = 760
PANEL_HEIGHT = 190
LEFT, RIGHT, TOP, BOTTOM = 90, 16, 22, 30
COLOURS = {"slower": "#d62728", "faster": "#2ca02c"}


def escaped(text):
    return html.escape(text, quote=True)


def seconds_text(value):
    return "over the limit" if math.isinf(value) else f"{value:.3g} s"


def count_text(value):
    return "over the limit" if math.isinf(value) else f"{round(value):,}"


def nice_step(span):
    """A tick step of 1, 2 or 5 times a power of ten giving 3 to 6 ticks."""
    raw = span / 4
    power = 10 ** math.floor(math.log10(raw))
    return next(factor * power for factor in (1, 2, 5, 10) if factor * power >= raw)


def value_range(figures):
    """(low, high) of the panel's y axis around every finite median and
    interval end of {point: (median, interval)}."""
    values = [value for median, interval in figures.values()
              for value in (median, *(interval[:2] if interval else ()))
              if math.isfinite(value)] or [1.0]
    low, high = min(values), max(values)
    pad = (high - low) * 0.12 or abs(high) * 0.05 or 1.0
    return max(0.0, low - pad), high + pad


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


def axes(panel, name, text):
    """The frame, the y ticks with their figures and the x ticks with the
    points' numbers."""
    parts = [f'<rect class="frame" x="{LEFT}" y="{panel.top}" width="{WIDTH - LEFT - RIGHT}" '
             f'height="{panel.bottom - panel.top}"/>',
             f'<text class="axis-name" x="{LEFT}" y="{panel.top - 7}">{escaped(name)}</text>']
    step = nice_step(panel.high - panel.low)
    tick = math.ceil(panel.low / step) * step
    while tick <= panel.high:
        y = panel.y(tick)
        parts.append(f'<line class="grid" x1="{LEFT}" x2="{WIDTH - RIGHT}" y1="{y:.1f}" '
                     f'y2="{y:.1f}"/><text class="tick" x="{LEFT - 5}" y="{y + 4:.1f}" '
                     f'text-anchor="end">{escaped(text(tick))}</text>')
        tick += step
    every = max(1, math.ceil(panel.count / 25))
    parts += [f'<text class="tick" x="{panel.x(index):.1f}" y="{panel.bottom + 16}" '
              f'text-anchor="middle">{index + 1}</text>'
              for index in range(0, panel.count, every)]
    return parts


def step_marks(panel, steps):
    """A shaded band between a step's two points, coloured by its verdict,
    its figures in the band's title."""
    parts = []
    for step in steps:
        left, right = panel.x(step["from"]), panel.x(step["to"])
        ratio = "-" if step["ratio"] is None else f"{step['ratio']:.3g}"
        title = (f"points {step['from'] + 1} to {step['to'] + 1}: {step['verdict']}, "
                 f"ratio {ratio}")
        parts.append(f'<g class="step {step["verdict"]}"><title>{escaped(title)}</title>'
                     f'<rect x="{left:.1f}" y="{panel.top}" width="{right - left:.1f}" '
                     f'height="{panel.bottom - panel.top}" fill="{COLOURS[step["verdict"]]}" '
                     f'fill-opacity="0.15"/><text class="step-label" x="{(left + right) / 2:.1f}" '
                     f'y="{panel.top + 12}" text-anchor="middle" '
                     f'fill="{COLOURS[step["verdict"]]}">{step["verdict"]} ×{ratio}</text></g>')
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
        if interval:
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
    panels = [("inversion seconds", series.seconds, seconds_text, "wall")]
    if series.instructions:
        panels.append(("instructions in the inversion", series.instructions, count_text,
                       "instructions"))
    parts = []
    for number, (name, figures, text, measure) in enumerate(panels):
        panel = Panel(number * PANEL_HEIGHT, count, figures)
        parts += axes(panel, name, text)
        parts += step_marks(panel, [step for step in series.steps
                                    if step["measure"] == measure])
        parts += figure_marks(panel, figures, text)
    height = PANEL_HEIGHT * len(panels)
    return (f'<svg class="chart" xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" '
            f'height="{height}" viewBox="0 0 {WIDTH} {height}" role="img" '
            f'aria-label="{escaped(label)}"><title>{escaped(label)}</title>'
            + "".join(parts) + "</svg>")
