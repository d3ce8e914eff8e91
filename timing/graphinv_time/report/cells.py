"""The cells every table and CSV of graphinv-time writes alike, whatever
the measure: rows aligned in columns, seconds, ratios, paths, slots, and
CSV's numbers and booleans."""

import textwrap

from . import figures
from . import safe_text

# The widest a table's lines of words are wrapped to, a terminal's width.
WIDTH = 100
NONE = "-"


def aligned(rows):
    """The rows' cells in columns, each cell one line as on a terminal."""
    rows = [[safe_text.shown(cell) for cell in row] for row in rows]
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    return ["  ".join(cell.ljust(width) if i == 0 else cell.rjust(width)
                      for i, (cell, width) in enumerate(zip(row, widths))).rstrip()
            for row in rows]


def without_empty_columns(rows):
    """The rows (headings first) without the columns that read "-" in every
    row below the headings: they would tell nothing in a table's width."""
    keep = [i for i in range(len(rows[0]))
            if i == 0 or any(row[i] != NONE for row in rows[1:])]
    return [[row[i] for i in keep] for row in rows]


def wrapped(lines):
    """Lines of words wrapped to WIDTH columns, a word never cut; the lines
    after the first of one line indented by two."""
    return [part for line in lines
            for part in (textwrap.wrap(line, WIDTH, subsequent_indent="  ",
                                       break_long_words=False, break_on_hyphens=False)
                         or [line])]


def seconds_text(value, over_limit=False, limit=None):
    """A table's cell of seconds: over the limit, a dash for none, or the
    figure."""
    if over_limit:
        return figures.over_limit_text(limit)
    if value is None:
        return "-"
    return figures.seconds_text(value)


def path_text(same):
    """Whether two sides took one path, in words."""
    return {True: "same path", False: "different", None: "unknown"}[same]


def paired_text(paired):
    """A comparison's pairing, in words."""
    return "paired" if paired else "unpaired"


def slots_text(slots):
    """The seed slots in words: "seed slot 3", "seed slots 0 to 4" for a
    run of consecutive slots, "seed slots 1, 4 and 7" otherwise."""
    slots = slots if isinstance(slots, range) else sorted(slots)
    if len(slots) == 1:
        return f"seed slot {slots[0]}"
    if isinstance(slots, range) or slots == list(range(slots[0], slots[-1] + 1)):
        return f"seed slots {slots[0]} to {slots[-1]}"
    return "seed slots " + ", ".join(map(str, slots[:-1])) + f" and {slots[-1]}"


def sweep_text(report):
    """What every footer says of a report's sweep: the GiNaC and CLN it
    loaded, its slots and runs a slot, and, for a report made before its
    symbols were bound at load, that its figures hold their lazy binding."""
    settings = report.settings
    lazy = "" if settings.bind_now else ", lazy binding of symbols included"
    return (f"{libraries_text(report)}, "
            f"{slots_text(settings.slots)}, {plural(settings.runs_per_slot, 'run')} each{lazy}")


def libraries_text(report):
    """The GiNaC and CLN a report's runs loaded: the machine's, or with
    builds each build's ("GiNaC 1.8.6 and 1.8.8, CLN 1.3.6"), in the builds'
    order, each once."""
    builds = report.settings.builds or [report.machine]
    ginac = list(dict.fromkeys(str(build.get("ginac_version")) for build in builds))
    cln = list(dict.fromkeys(str(build.get("cln_version")) for build in builds))
    return f"GiNaC {' and '.join(ginac)}, CLN {' and '.join(cln)}"


def plural(count, word):
    """`count` `word`s, the s only where count is not 1."""
    return f"{count} {word}{'s' if count != 1 else ''}"


def csv_bool(value):
    """true or false as every CSV column writes them; empty for none."""
    return "" if value is None else str(bool(value)).lower()


def csv_number(value, over_limit=False):
    """A figure in full; "inf" over the limit, empty where there is none."""
    if over_limit:
        return "inf"
    return "" if value is None else repr(value)
