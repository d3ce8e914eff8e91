"""How graphinv-time's tables and the studies' pages write a figure: a
duration in three significant digits, and a median over the limit."""


def seconds_text(value):
    """A duration for a table: three significant digits, or a dash."""
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.3g}"
