"""The ways of comparing two batches that batches.md weighs, each decided by
graphinv-time compare's own code on the study's batches: raw seconds
beyond a fixed margin (graphinv-time --across margin), raw seconds beyond a
margin made for each pair from the drift its reference measured, and the
ratio to the reference timed beside each run (the default); each with the
margin its calibration batches earn. Also the pairs' rows, counted."""

import dataclasses
import os

from graphinv_time.measures import seconds_across
from graphinv_time.model import batches, disturbance, records, reference
from graphinv_time.stats import verdicts

CALLED = ("faster", "slower")
WITHHELD = (disturbance.WORD, verdicts.UNTESTABLE)
# Identical work may be called faster or slower in at most this share of the
# calibration pairs' rows: the goal, and the rate a margin is chosen to keep.
FALSE_RATE = 0.02
# The margins tried, in percent: 0 to 20 in steps of a quarter.
MARGIN_GRID = [step / 4 for step in range(81)]


@dataclasses.dataclass(frozen=True)
class Method:
    """A way of comparing: its name on the page, compare's method, and
    whether its margin is widened by the pair's own measured drift."""
    name: str
    across: str
    pair_drift: bool = False

    def rows(self, old, new):
        """compare's rows of NEW against OLD by this method, undecided."""
        return seconds_across.compare_reports(old, new, self.across)[0]

    def margin(self, old, new, base):
        """The margin of a pair: `base`, widened by the drift of the pair's
        reference where the method says so."""
        if not self.pair_drift:
            return base
        drift = reference.drift(old, new)
        return base + 100 * abs(max(drift, 1 / drift) - 1)


METHODS = (Method("raw seconds, fixed margin", batches.BY_MARGIN),
           Method("raw seconds, margin widened by the pair's drift", batches.BY_MARGIN, True),
           Method("ratio to the reference", batches.BY_REFERENCE))


def report_of(document):
    """A batch's stripped graphinv-time report as the records.Report
    compare reads (the margin it stored left out: today's default applies),
    each graph under its file's name, base/NAME.txt and grown/NAME.txt
    alike NAME.txt, as a user's graph file that changed."""
    machine = {key: value for key, value in document["machine"].items()
               if key != "batch_margin_percent"}
    results = dict(document["results"], graphs=[
        dict(graph, graph=os.path.basename(graph["graph"]))
        for graph in document["results"]["graphs"]])
    settings = dict(document["settings"], graphs=[
        os.path.basename(name) for name in document["settings"]["graphs"]])
    return records.Report.from_json(dict(document, machine=machine, results=results,
                                         settings=settings), "batches.json")


def decided(rows, margin):
    """A pair's rows decided again with `margin` (Holm over them)."""
    return verdicts.decide([dict(row) for row in rows], margin)


@dataclasses.dataclass
class Pair:
    """Two batches compared: their indices, whether they are of one kind
    (identical work), the sign of the true change (1: NEW grown, -1: OLD
    grown, 0: none) and each method's rows."""
    old: int
    new: int
    same: bool
    sign: int
    rows: dict


def make_pairs(drift_batches, reports, chosen):
    """Every pair of the batches `chosen` (indices), the earlier as OLD,
    with each method's undecided rows."""
    pairs = []
    for position, first in enumerate(chosen):
        for second in chosen[position + 1:]:
            kinds = drift_batches[first]["kind"], drift_batches[second]["kind"]
            sign = 0 if kinds[0] == kinds[1] else (1 if kinds[1] == "grown" else -1)
            old, new = reports[first], reports[second]
            pairs.append(Pair(first, second, sign == 0, sign,
                              {method.name: method.rows(old, new) for method in METHODS}))
    return pairs


def verdicts_of(pairs, method, reports, base):
    """[(pair, row decided)] of every pair's rows by `method` with the base
    margin `base`."""
    return [(pair, row) for pair in pairs
            for row in decided(pair.rows[method.name],
                               method.margin(reports[pair.old], reports[pair.new], base))]


def false_rate(decided_rows):
    """(called, answered) of identical work's rows."""
    rows = [row for pair, row in decided_rows if pair.same]
    answered = [row for row in rows if row["verdict"] not in WITHHELD]
    return sum(row["verdict"] in CALLED for row in answered), len(answered)


def calibrated(pairs, method, reports):
    """The smallest margin of MARGIN_GRID at which `method` calls at most
    FALSE_RATE of identical work's answered rows in `pairs`; None if none."""
    for margin in MARGIN_GRID:
        called, answered = false_rate(verdicts_of(pairs, method, reports, margin))
        if answered and called <= FALSE_RATE * answered:
            return margin
    return None


def change_counts(decided_rows, graph):
    """(called in the true direction, called reverse, answered, rows) of
    the real change of `graph` across `decided_rows`."""
    right = reverse = answered = total = 0
    for pair, row in decided_rows:
        if pair.same or row["graph"] != graph:
            continue
        total += 1
        if row["verdict"] in WITHHELD:
            continue
        answered += 1
        expected = "slower" if pair.sign > 0 else "faster"
        right += row["verdict"] == expected
        reverse += row["verdict"] in CALLED and row["verdict"] != expected
    return right, reverse, answered, total


def answered_share(decided_rows):
    """(answered, rows) over every row: withheld are disturbed or untestable."""
    return (sum(row["verdict"] not in WITHHELD for _, row in decided_rows), len(decided_rows))
