"""How graphinv-time's tables and the studies' pages write a figure: a
duration in three significant digits, one over the limit as ">LIMIT", and a
median with its 95 % interval."""

import math


def seconds_text(value):
    """A duration for a table: three significant digits, or a dash."""
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.3g}"


def over_limit_text(limit):
    """A figure over the limit of `limit` seconds: ">60"."""
    return f">{limit:g}"


def bound_text(value, limit):
    """A duration, or over_limit_text() for one over the limit (None or
    infinite, as the interval's ends and the studies' medians give it)."""
    if value is None or math.isinf(value):
        return over_limit_text(limit)
    return seconds_text(value)


def interval_text(interval, limit, separator="–"):
    """"low–high" of an interval of durations (ends over the limit as
    bound_text gives them), or None for no interval."""
    if interval is None:
        return None
    return f"{bound_text(interval[0], limit)}{separator}{bound_text(interval[1], limit)}"


def median_text(median, interval, limit):
    """"median [low–high]", just the median without an interval (a dash for
    none), or over_limit_text() alone for a median over the limit
    (infinite)."""
    if median is not None and math.isinf(median):
        return over_limit_text(limit)
    interval = interval_text(interval, limit)
    return seconds_text(median) + ("" if interval is None else f" [{interval}]")
