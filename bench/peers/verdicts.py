"""Each column of the peer comparison against graphinv on the same graph,
from peers.json alone: a GiNaC column paired by seed slot (the reruns of
each slot ranked within it, graphinv_time.stats.seconds_stats.compare_runs), "same path"
where its fingerprints equal graphinv's slot for slot; a peer system, which
has no slots, unpaired over the runs (each run its own sample); each test
against graphinv's runs scaled by a margin, so that a verdict means a
difference beyond it; Holm's correction over the tests of a row; a verdict
"faster" or "slower" only where the adjusted p is under 5 %."""

import dataclasses

from graphinv_time.model import records
from graphinv_time.stats import rank_tests, seconds_stats, verdicts

# The fewest runs a cell is tested with, and so the fewest a cell gets even
# over the limit: with 4 runs against 12, the smallest two-sided p of the
# rank test is 2 / C(16, 4) = 0.0011, which Holm's correction over a row's
# dozen tests still leaves under 5 %; with 3 it is 0.0044, which it does not.
MIN_RUNS = 4
# A verdict must hold beyond this factor: the column's runs are tested
# against graphinv's scaled by it (up for "slower", down for "faster").
# On this shared machine a slot's seconds moved by up to a half between
# batches, and rerun four times beside graphinv, cells tested 1.3× slower or
# 0.8× faster came out the other way (PARI/GP on chain 100, Giac on the
# 4-node bidirectional chain), so a smaller difference is not one a page can
# promise.
MARGIN = 1.5
PEER_TEST = "Mann-Whitney U over the runs, permutation"
SAME_PATH = "same path"
UNTESTED = "untested"
# Where no test of these runs could pass Holm's correction over the row.
UNTESTABLE = verdicts.UNTESTABLE


def finished(run):
    """Whether the run's inversion was timed, its answer checked or not."""
    return run["status"] in ("ok", "unchecked")


def cell_done(cell, ginac):
    """Whether a cell takes no further rounds: after a failed run; a peer
    system's also after a run over the limit once it has MIN_RUNS runs. A
    GiNaC column's cell takes every round over the limit or not, so that it
    covers every seed slot and its median is over all of them."""
    runs = cell["runs"]
    if any(run["status"] == "failed" for run in runs):
        return True
    return not ginac and len(runs) >= MIN_RUNS and any(not finished(run) for run in runs)


def stats_runs(cell, by_slot):
    """A cell's timed runs (failed ones left out) as seconds_stats takes them:
    a GiNaC column's by its seed slot, a peer's each a sample of its own."""
    made = []
    for number, run in enumerate(cell["runs"]):
        if run["status"] == "failed":
            continue
        over = run["status"] == "limit"
        made.append(records.Run(slot=run["slot"] if by_slot else number,
                                run=run.get("round", number),
                                wall_seconds=None if over else run["seconds"],
                                cpu_seconds=None if over else run.get("cpu_seconds"),
                                fingerprint=None if over else run.get("fingerprint"),
                                over_limit=over))
    return made


def comparison(reference_cell, cell, ginac):
    """One column against graphinv's: compare_runs' figures with
    "same_path", or {"untested": why} where no test is made."""
    if cell.get("skipped"):
        return {"untested": "not tried"}
    reference, runs = stats_runs(reference_cell, ginac), stats_runs(cell, ginac)
    # The same path needs no test, and holds with any count of runs.
    if ginac and seconds_stats.same_path(reference, runs):
        return {"same_path": True}
    if len(reference) < MIN_RUNS or len(runs) < MIN_RUNS:
        return {"untested": f"fewer than {MIN_RUNS} timed runs"}
    compared = seconds_stats.compare_runs(reference, runs, paired=ginac)
    if not ginac:
        compared.update(test=PEER_TEST, same_path=None)
    return beyond_margin(compared, reference, runs, ginac)


def beyond_margin(compared, reference, runs, ginac):
    """`compared` with its p and direction those of the same test against
    graphinv's runs scaled by MARGIN the way the medians differ: a
    direction only where the difference goes beyond the margin, and
    "within_margin" where the runs lie on graphinv's side of the scaled
    times."""
    scale = MARGIN if compared["direction"] == "slower" else 1 / MARGIN
    scaled = [dataclasses.replace(run, wall_seconds=None if run.wall_seconds is None
                                  else run.wall_seconds * scale) for run in reference]
    p, direction = rank_tests.rank_test(seconds_stats.test_sides(scaled, runs, ginac)[2])
    if direction != compared["direction"]:
        # The runs lie on graphinv's side of the scaled times: no test of a
        # difference beyond the margin can find one, so p counts as 1.
        return dict(compared, p=1.0, direction="~", within_margin=True, margin=MARGIN)
    return dict(compared, p=p, margin=MARGIN)


def row_comparisons(row, settings):
    """{column: comparison} for every column but graphinv's, each with a
    "verdict": "same path" where the fingerprints say so, "untested", or
    from the test with Holm's adjustment over the row's other tests."""
    reference = settings["reference"]
    groups = {column["name"]: column["group"] for column in settings["columns"]}
    found = {name: comparison(row["results"][reference], row["results"][name], group == "GiNaC")
             for name, group in groups.items() if name != reference}
    verdicts.decide([compared for compared in found.values() if "p" in compared])
    for compared in found.values():
        if compared.get("same_path") is True:
            compared["verdict"] = SAME_PATH
        elif "untested" in compared:
            compared["verdict"] = UNTESTED
    return found


def reference_path_count(row, settings):
    """How many paths graphinv's runs on the row took; None without runs."""
    runs = stats_runs(row["results"][settings["reference"]], True)
    return len(seconds_stats.paths(seconds_stats.by_slot(runs))) if runs else None
