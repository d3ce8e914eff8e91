"""What the report modules (summary_report.py, peers/report.py,
seeds_report.py) and graphinv-time share: the median that counts runs over
the limit, a graph's label and the table's number formats. Installed with
graphinv-time, so Python's standard library only."""

import statistics

INFINITY = float("inf")


def median_over_limit(times, over):
    """The lower median of `times` and `over` runs over the limit, each of
    those counting as longer than any time; None for no run at all."""
    values = list(times) + [INFINITY] * over
    return statistics.median_low(values) if values else None


def label(graph):
    """A graph as the pages name it: "family n=N", or the edge-list file."""
    if graph["family"] == "file":
        return graph["nodes"]
    return f"{graph['family']} n={graph['nodes']}"


def spread(values):
    """(min, median, max) of a non-empty list, or three Nones."""
    if not values:
        return None, None, None
    return min(values), statistics.median(values), max(values)


def seconds_text(value):
    """A duration for a table: three significant digits, or a dash."""
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.3g}"
