"""The functions that moved most under each comparison that counted them
(stats.function_moves), as tables: per comparison a heading naming the two
sides and the slots, then a row a function with its old and new counts
summed over those slots, the difference and its share of the comparison's
whole difference; the last row, "other", holds every function not listed,
so that the differences add up to the whole."""

from . import cells
from . import safe_text


def share_text(part, whole):
    """`part` as a signed percentage of `whole`, or a dash where there is
    no difference to share."""
    return "-" if whole == 0 else f"{100 * part / whole:+.1f} %"


def heading(title, moves):
    """The line before a comparison's functions, `title` naming the two
    sides."""
    left_out = (f"; slots {', '.join(map(str, moves['slots_left_out']))} left out, their "
                f"paths differ" if moves["slots_left_out"] else "")
    slots = ", ".join(map(str, moves["common_slots"])) or "none"
    return f"{title}: instructions by function, summed over slots {slots}{left_out}"


def function_rows(moves):
    """A comparison's table rows: headings, then a row a function."""
    lines = moves["functions"]
    whole = sum(sum(line["new"]) - sum(line["old"]) for line in lines)
    found = [["function", "old", "new", "difference", "share"]]
    for line in lines:
        old, new = sum(line["old"]), sum(line["new"])
        found.append([line["function"], f"{old:,}", f"{new:,}",
                      f"{new - old:+,}", share_text(new - old, whole)])
    return found


def function_lines(rows, title_of):
    """The lines of every comparison of `rows` holding functions, each table
    after a blank line and its heading, `title_of(row)` naming its sides."""
    lines = []
    for row in rows:
        moves = row.get("functions")
        if moves is None:
            continue
        title = title_of(row)
        if not moves["common_slots"]:
            lines += ["", safe_text.shown(f"{title}: instructions by function not compared, "
                                          f"no slot took one path on both sides")]
            continue
        lines += ["", safe_text.shown(heading(title, moves))]
        if len(moves["functions"]) == 1:
            lines.append("every function counted the same instructions")
        else:
            lines += cells.aligned(function_rows(moves))
    return lines
