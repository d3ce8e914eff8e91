"""The axes of a history chart: the figures of its y ticks, its y range
around what it draws, and its x labels, the builds' names, laid out so
that no two overlap: side by side where every name fits its column's
width, else each turned upright, the chart's bottom as deep as the
longest."""

import math
import sys
import unicodedata

# Figures closer than this share of their size are drawn as one level: no
# panel's height or tick figures could tell them apart.
RESOLUTION = 1e-9
# A panel's y ticks are at most this many.
MOST_TICKS = 8
# An x label's font size in pixels, and the widths the layout allows a
# character of it: generous, so that a name estimated to fit does.
LABEL_FONT = 11
NARROW_WIDTH, WIDE_WIDTH = 0.62 * LABEL_FONT, 1.1 * LABEL_FONT
# A label longer than this is cut in its middle (the whole name is its
# tooltip and in the tables).
LONGEST_LABEL = 36
# Columns narrower than this could not keep upright labels apart.
LEAST_COLUMN = 2 * LABEL_FONT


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




def label_text(name):
    """A name as an x label shows it: cut in its middle beyond
    LONGEST_LABEL characters."""
    if len(name) <= LONGEST_LABEL:
        return name
    half = (LONGEST_LABEL - 1) // 2
    return name[:half] + "\u2026" + name[-half:]


def label_width(text):
    """The most pixels `text` may take as an x label: a wide (East Asian)
    or combining-free character at WIDE_WIDTH, others at NARROW_WIDTH."""
    return sum(WIDE_WIDTH if unicodedata.east_asian_width(character) in "WF" or
               not character.isascii() or character.isupper() or character in "mwMW@%"
               else NARROW_WIDTH for character in text)


def upright(labels, spacing):
    """Whether x labels `spacing` pixels apart must stand upright: some
    label would not fit its column's width lying down."""
    return any(label_width(label) > spacing - LABEL_FONT for label in labels)
