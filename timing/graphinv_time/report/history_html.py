"""The pieces of HTML the history page is made of: a report's value as
escaped text, a table's rows, a graph's name. Every name or figure from a
report goes through text(): shown as on a terminal, then HTML-escaped."""

import html
import json

from . import safe_text

# All this takes from the rest of graphinv-time, named once.
shown_text = safe_text.shown  # control characters and non-UTF-8 bytes as visible escapes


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
    """A table of class `name`: its headings (HTML) and rows (row())."""
    return (f'<table class="{name}"><thead>' + row(headings, "th") + "</thead><tbody>" +
            "".join(rows) + "</tbody></table>")


def graph_name(key):
    """A graph's (label, algorithm) as the page names it, shown but not
    yet escaped."""
    label, algorithm = key
    return shown_text(label if algorithm == "default" else f"{label}, {algorithm}")
