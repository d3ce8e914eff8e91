"""The one line a person reads first of each comparison, written after the
tables: the ratio, its interval, the path and the verdict in words, as
"g.txt: new 1.02× old [0.99–1.04], same path — no difference shown" (in a
report of several measures "g.txt, wall: ..., same path, same work — ..."); and
the ranking line, which names an order only where a verdict stands for it."""

from ..measures import work
from ..model import disturbance
from ..stats import seconds_stats

# Verdicts of a side: a test named the difference.
SIDES = ("faster", "slower")


def verdict_words(row):
    """A comparison's verdict in words: the side with Holm's p, or why none
    is named (instruction counts are exact and take no p)."""
    verdict = row["verdict"]
    if verdict in SIDES and "p_adjusted" in row:
        return f"{verdict} (p_holm {row['p_adjusted']:.2g})"
    if verdict in SIDES or verdict in ("same instructions", "same median"):
        return verdict
    if row.get("within_batch_margin"):
        return f"no difference shown beyond the batches' margin of {row['margin_percent']:g} %"
    if verdict == "~":
        return "no difference shown"
    if verdict == "untestable":
        return (f"untestable: these runs cannot bring p_holm under {seconds_stats.ALPHA:g}; "
                "more slots or runs can")
    if verdict == disturbance.WORD:
        return f"no verdict: a side's runs were {disturbance.WORD} (they waited for their CPU)"
    return f"no verdict: {verdict}"


# A path's sameness in an answer's words.
PATH_WORDS = {True: "same path", False: "different paths", None: "paths unknown"}


def times_text(value):
    """A ratio as an answer writes it: two decimals near 1, as 1.02 or
    0.93, three significant digits far from it."""
    return f"{value:.2f}" if 0.1 <= value < 10 else f"{value:.3g}"


def ratio_words(row, against):
    """"1.02× old [0.99–1.04]" of a comparison's ratio against `against`
    and its interval, or why there is none."""
    if row["ratio"] is None:
        return f"no ratio to {against} (a side over the limit)"
    interval = row.get("ratio_interval")
    return f"{times_text(row['ratio'])}× {against}" + (
        "" if interval is None or None in interval else
        f" [{times_text(interval[0])}–{times_text(interval[1])}]")


def answer_line(graph, name, against, row):
    """The line of one comparison of `name` with `against` on `graph`; in a
    report of several measures naming the row's measure, and the work
    beside seconds."""
    measure = f", {row['measure']}" if "measure" in row else ""
    worked = f", {work.work_text(row)}" if "work" in row else ""
    return (f"{graph}{measure}: {name} {ratio_words(row, against)}, "
            f"{PATH_WORDS[row['same_path']]}{worked} — {verdict_words(row)}")


def report_answers(report):
    """The answer line of each comparison in a report (builds or
    algorithms side by side), after a blank line; none without one."""
    answers = [answer_line(report.graphs[row["graph"]].graph,
                           row.get("build") or row["algorithm"], row["against"], row)
               for row in report.comparisons]
    return [""] * bool(answers) + answers


def comparison_answers(document):
    """The answer line of each row of compare's document, NEW against OLD,
    after a blank line; none without one."""
    answers = [answer_line(row["graph"] + ("" if row["algorithm"] == "default" else
                                           f", {row['algorithm']}"), "NEW", "OLD", row)
               for row in document["results"]["comparisons"]]
    return [""] * bool(answers) + answers


def ranking_lines(report):
    """A line for each graph of its columns' same-path groups, and their
    order fastest first only where a verdict of a side stands for it: two
    columns, their comparison faster or slower (more columns are each
    tested against one, never against each other)."""
    lines, place = [], {build or algorithm: index for index, (algorithm, build)
                        in enumerate(report.settings.columns())}
    for ranking in report.rankings:
        rows = [row for row in report.comparisons if row["graph"] == ranking["graph"]]
        named = len(ranking["order"]) == 2 and len(rows) == 1 and rows[0]["verdict"] in SIDES
        order = f"fastest first {', '.join(ranking['order'])}; " if named else ""
        # Unnamed, the groups keep the sweep's order of columns, not the medians'.
        groups = ranking["same_path_groups"] if named else sorted(
            (sorted(group, key=place.get) for group in ranking["same_path_groups"]),
            key=lambda group: place[group[0]])
        groups = " | ".join(",".join(group) for group in groups)
        lines.append(f"{report.graphs[ranking['graph']].graph}: {order}same path: {groups}")
    return lines
