"""The inline SVG chart of one graph and one measure on the history page:
its own y axis, an x axis naming the builds that measure holds, at each
the median over slots as a dot and its interval as a bar; the baseline's
median as a dashed line, each dot coloured by compare's verdict against
the baseline, and an arrow from a build's control to the build coloured by
its verdict against that control. Every name and figure in it is escaped
text: a chart holds no link, image or script."""

import dataclasses
import html
import math

from . import history_axis

WIDTH = 760
PLOT_HEIGHT = 150
LEFT, RIGHT, TOP = 90, 16, 12
# Figures closer than this share of their size are one level (plot's too).
RESOLUTION = history_axis.RESOLUTION
COLOURS = {"slower": "#d62728", "faster": "#2ca02c"}
# The arrowheads every chart's arrows take, drawn once on the page.
MARKERS = ('<svg class="markers" width="0" height="0" aria-hidden="true"><defs>' + "".join(
    f'<marker id="arrow-{verdict}" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" '
    f'markerHeight="7" orient="auto-start-reverse"><path d="M0,0 L10,5 L0,10 z" '
    f'fill="{colour}"/></marker>' for verdict, colour in
    (("slower", COLOURS["slower"]), ("faster", COLOURS["faster"]), ("other", "#777"))) +
    "</defs></svg>")


def escaped(text):
    return html.escape(text, quote=True)


@dataclasses.dataclass
class Drawn:
    """What one chart draws: `figures` {column: (median, interval)}, the
    columns' `names`, the `baseline` column, {column: (verdict, ratio
    text)} against the baseline, [(control, column, verdict, ratio text)]
    against controls, the measure's figure text and the chart's title."""
    figures: dict
    names: list
    baseline: int
    against_baseline: dict
    against_control: list
    text: object
    title: str


class Layout:
    """Where a chart's figures go: x by the place of a column among those
    drawn, y by value (over the limit at the top edge), and the labels'
    lie."""

    def __init__(self, drawn):
        self.order = sorted(drawn.figures)
        self.width = max(WIDTH, LEFT + RIGHT + history_axis.LEAST_COLUMN * len(self.order))
        self.spacing = (self.width - LEFT - RIGHT) / max(len(self.order), 1)
        self.labels = [history_axis.label_text(drawn.names[index]) for index in self.order]
        self.upright = history_axis.upright(self.labels, self.spacing)
        self.top, self.bottom = TOP, TOP + PLOT_HEIGHT
        deepest = max(map(history_axis.label_width, self.labels), default=0.0)
        self.height = self.bottom + (deepest if self.upright else history_axis.LABEL_FONT) + 16
        self.low, self.high = history_axis.value_range(drawn.figures)

    def x(self, index):
        return LEFT + (self.order.index(index) + 0.5) * self.spacing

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


def y_axis(layout, text):
    """The frame and the y ticks with their figures."""
    parts = [f'<rect class="frame" x="{LEFT}" y="{layout.top}" '
             f'width="{layout.width - LEFT - RIGHT}" height="{layout.bottom - layout.top}"/>']
    found = history_axis.ticks(layout.low, layout.high, text is history_axis.count_text)
    for tick, figure in zip(found, history_axis.tick_labels(found, text)):
        y = layout.y(tick)
        parts.append(f'<line class="grid" x1="{LEFT}" x2="{layout.width - RIGHT}" '
                     f'y1="{y:.1f}" y2="{y:.1f}"/><text class="tick" x="{LEFT - 5}" '
                     f'y="{y + 4:.1f}" text-anchor="end">{escaped(figure)}</text>')
    return parts


def x_axis(layout, drawn):
    """Each drawn column's name under its place: lying down, or upright
    ending at the axis, the whole name its tooltip."""
    parts = []
    for index, label in zip(layout.order, layout.labels):
        x, y = layout.x(index), layout.bottom + 14
        turn = (f' transform="rotate(-90 {x + 4:.1f} {layout.bottom + 6})"' if layout.upright
                else "")
        where = (f'x="{x + 4:.1f}" y="{layout.bottom + 6}" text-anchor="end"' if layout.upright
                 else f'x="{x:.1f}" y="{y}" text-anchor="middle"')
        parts.append(f'<text class="x-label"{turn} {where}><title>'
                     f'{escaped(drawn.names[index])}</title>{escaped(label)}</text>')
    return parts


def dot_class(drawn, index):
    """A column's dot: the baseline's, or its verdict against it where
    that is faster or slower, else unmoved."""
    if index == drawn.baseline:
        return "baseline"
    verdict = drawn.against_baseline.get(index, ("", ""))[0]
    return verdict if verdict in COLOURS else "unmoved"


def tooltip(drawn, index):
    """A dot's figures: its median and interval, and its verdict against
    the baseline."""
    median, interval = drawn.figures[index]
    shown = drawn.text(median) + (f" ({drawn.text(interval[0])} .. {drawn.text(interval[1])})"
                                  if interval else " (no interval under 6 slots)")
    if index in drawn.against_baseline:
        verdict, ratio = drawn.against_baseline[index]
        shown += f"; against {drawn.names[drawn.baseline]}: ×{ratio} {verdict}"
    return f"{drawn.names[index]}: {shown}"


def figure_marks(layout, drawn):
    """The baseline's dashed line, then each column's interval bar and
    median dot."""
    parts = []
    if drawn.baseline in drawn.figures:
        y = layout.y(drawn.figures[drawn.baseline][0])
        parts.append(f'<line class="baseline-line" x1="{LEFT}" x2="{layout.width - RIGHT}" '
                     f'y1="{y:.1f}" y2="{y:.1f}"/>')
    for index in layout.order:
        median, interval = drawn.figures[index]
        x, y = layout.x(index), layout.y(median)
        if layout.bar(interval):
            parts.append(f'<line class="interval" x1="{x:.1f}" x2="{x:.1f}" '
                         f'y1="{layout.y(interval[0]):.1f}" y2="{layout.y(interval[1]):.1f}"/>')
        parts.append(f'<circle class="median {dot_class(drawn, index)}" cx="{x:.1f}" '
                     f'cy="{y:.1f}" r="4"><title>{escaped(tooltip(drawn, index))}</title>'
                     "</circle>")
    return parts


def control_marks(layout, drawn):
    """An arrow bowed above the dots from each control's median to its
    build's, coloured by the build's verdict against it."""
    parts = []
    for control, index, verdict, ratio in drawn.against_control:
        if control not in drawn.figures or index not in drawn.figures:
            continue
        x1, y1 = layout.x(control), layout.y(drawn.figures[control][0])
        x2, y2 = layout.x(index), layout.y(drawn.figures[index][0])
        bow = min(y1, y2) - 0.35 * abs(x2 - x1) - 8
        kind = verdict if verdict in COLOURS else "other"
        title = f"{drawn.names[index]} against {drawn.names[control]}: ×{ratio} {verdict}"
        parts.append(f'<path class="control-arrow {kind}" d="M{x1:.1f},{y1 - 5:.1f} '
                     f'Q{(x1 + x2) / 2:.1f},{max(bow, layout.top - 6):.1f} {x2:.1f},{y2 - 5:.1f}" '
                     f'marker-end="url(#arrow-{kind})"><title>{escaped(title)}</title></path>')
    return parts


def key_words(layout, drawn):
    """A word for each kind of mark the chart draws, and only those."""
    ends = [value for median, interval in drawn.figures.values()
            for value in (median, *(interval[:2] if interval else ()))]
    classes = {dot_class(drawn, index) for index in drawn.figures}
    baseline = drawn.names[drawn.baseline]
    arrows = [verdict for control, index, verdict, _ in drawn.against_control
              if control in drawn.figures and index in drawn.figures]
    return [word for word, shown in (
        ("dot: median", drawn.figures),
        ("bar: 95 % interval",
         any(layout.bar(interval) for _, interval in drawn.figures.values())),
        ("top edge: over the limit", any(math.isinf(value) for value in ends)),
        (f"dashed: {baseline}'s median", drawn.baseline in drawn.figures),
        (f"red dot: slower than {baseline}", "slower" in classes),
        (f"green dot: faster than {baseline}", "faster" in classes),
        ("arrow: from a build's control, red slower, green faster, grey neither",
         arrows)) if shown]


def chart(drawn):
    """(the SVG of `drawn`, its key's words)."""
    layout = Layout(drawn)
    parts = (y_axis(layout, drawn.text) + x_axis(layout, drawn) + figure_marks(layout, drawn) +
             control_marks(layout, drawn))
    height = math.ceil(layout.height)
    svg = (f'<svg class="chart" xmlns="http://www.w3.org/2000/svg" width="{layout.width:.0f}" '
           f'height="{height}" viewBox="0 0 {layout.width:.0f} {height}" role="img" '
           f'aria-label="{escaped(drawn.title)}"><title>{escaped(drawn.title)}</title>'
           + "".join(parts) + "</svg>")
    return svg, key_words(layout, drawn)
