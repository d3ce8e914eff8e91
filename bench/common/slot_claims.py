"""The seed study's claims: which slots it reruns, and whether a fastest or
slowest slot that graphinv-time's slot test allows survives reruns of its
cells. graphinv-time names a fastest slot where the slots differ as a whole
(its Kruskal-Wallis test); the study names it only where, besides, fresh
reruns of that slot and of the runner-up (the slot next to it by median)
differ by the exact rank test rank_tests permutes within one slot (a
Mann-Whitney U), Holm-corrected over every claim on the page. Functions of
the JSON alone: the page and the measurement choose the same slots."""

from graphinv_time.model import records
from graphinv_time.stats import rank_tests, seconds_stats

ENDS = ("fastest", "slowest")
INFINITY = float("inf")


def slot_medians(summary):
    """[(median, slot)] in slot order, a median over the limit infinite."""
    return [(INFINITY if entry["median_seconds"] is None else entry["median_seconds"],
             entry["slot"]) for entry in summary["slot_medians"]]


def cells(summary):
    """{"fastest": [slot, runner-up], "slowest": [slot, runner-up]}: the
    slots at each end by median and the next one in. Slots tied at the limit
    are left out of the slow end, which then is the slowest that finished;
    an end with too few slots holds fewer (or none)."""
    ordered = [slot for _, slot in sorted(slot_medians(summary), key=lambda pair: pair[0])]
    tied = summary["slots_over_limit"] if len(summary["slots_over_limit"]) > 1 else []
    slow = [slot for slot in ordered if slot not in tied]
    return {"fastest": ordered[:2], "slowest": slow[::-1][:2]}


def rerun_slots(summary):
    """The slots the study reruns for `summary`'s graph, each once."""
    found = cells(summary)
    return list(dict.fromkeys(found["fastest"] + found["slowest"]))


def claimed(summary, end):
    """The slot the sweep puts forward at `end`: the one it tested against
    the runner-up (its reruns decide here), or, in a sweep summarised before
    such tests, the one it named; None for neither."""
    test = summary.get(f"{end}_test")
    return test["slot"] if test else summary.get(f"{end}_slot")


def values(runs, slot):
    """The seconds of `runs` (as graphinv-time's report keeps them) in
    `slot`, infinite over the limit."""
    return [seconds_stats.value(records.Run(**run)) for run in runs if run["slot"] == slot]


def rerun_test(runs, end, slot, runner_up):
    """{"end", "slot", "against", "p", "right_way"}: `slot`'s reruns against
    the runner-up's by the exact rank test; right_way where `slot` ranks on
    the side its claim says."""
    p, direction = rank_tests.rank_test([[values(runs, runner_up), values(runs, slot)]])
    return {"end": end, "slot": slot, "against": runner_up, "p": p,
            "right_way": direction == ("faster" if end == "fastest" else "slower")}


def tests(graphs):
    """Every claim's rerun test over `graphs` (each {"sweep", "reruns"}),
    with "graph" (its index), "p_holm" and "confirmed"."""
    found = []
    for index, graph in enumerate(graphs):
        summary = graph["sweep"]["summary"]
        for end in ENDS:
            slot, pair = claimed(summary, end), cells(summary)[end]
            if slot is None or len(pair) < 2 or not graph.get("reruns"):
                continue
            runner_up = pair[1] if pair[0] == slot else pair[0]
            found.append(dict(rerun_test(graph["reruns"]["runs"], end, slot, runner_up),
                              graph=index))
    for test, adjusted in zip(found, seconds_stats.holm([test["p"] for test in found])):
        test["p_holm"] = adjusted
        test["confirmed"] = adjusted < seconds_stats.ALPHA and test["right_way"]
    return found


def slowest_is_tie(summary):
    """True where several slots are over the limit in their median: a tie."""
    return len(summary["slots_over_limit"]) > 1
