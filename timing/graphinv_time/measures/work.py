"""Whether the two sides of a seconds comparison did the same work: "same
work" where their instruction counts are equal in every common slot, else
"more work" or "less work" by the ratio of their counts (NEW/OLD), "other
work" where the medians are equal though slots differ. A seconds
difference with the same work is the machine's: layout, alignment and
addresses (graphinv-time(7))."""

from . import instructions
from . import wall

SAME = "same work"
# What a table's footer says of the work column.
FOOTER = ("work: same where the instructions were equal in every common slot, so that a "
          "difference in seconds is the machine's (layout, alignment, addresses; "
          "graphinv-time(7)), else more or less with the ratio of the instructions")


def work_word(counts):
    """The work of an instruction comparison (exact_stats.compare_runs)."""
    if counts["verdict"] == instructions.INSTRUCTIONS.counted_as().same:
        return SAME
    ratio = counts["ratio"]
    if ratio is None or ratio == 1:
        return "other work"
    return "more work" if ratio > 1 else "less work"


def work_text(row):
    """A seconds row's work as a table writes it, its count ratio beside
    any but the same; a dash for a row without."""
    if "work" not in row:
        return "-"
    if row["work"] == SAME or row["work_ratio"] is None:
        return row["work"]
    return f"{row['work']} ×{row['work_ratio']:.6g}"


def with_work(rows, key):
    """Rows of several measures, each naming its measure: each of seconds
    with "work" and "work_ratio" from the row of instructions of the same
    `key` (a function of a row), where there is one; the others as they are."""
    counts = {key(row): row for row in rows if row["measure"] == instructions.INSTRUCTIONS.name}
    found = []
    for row in rows:
        other = counts.get(key(row)) if row["measure"] == wall.WALL.name else None
        found.append(row if other is None else
                     dict(row, work=work_word(other), work_ratio=other["ratio"]))
    return found
