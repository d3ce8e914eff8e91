"""The recheck of a peer page's claims (peers/recheck_study.py): which
cells peers.json calls faster or slower than graphinv, whether a new batch
of rounds beside graphinv contradicts each, and the page that says so.
Every function but `claims` takes plain data, so the verdicts can be
tested on hand-written rounds."""


from peers import verdicts
from common.report_common import INFINITY
from graphinv_time.stats import seconds_stats

CLAIMS = ("faster", "slower")


def claims(report):
    """[(row, [(column, claim, ratio of medians)])] for every row of a
    peer report with a faster or slower verdict, in the page's order."""
    found = []
    for row in report["rows"]:
        claimed = [(column, compared["verdict"], compared.get("ratio"))
                   for column, compared in verdicts.row_comparisons(row, report["settings"]).items()
                   if compared["verdict"] in CLAIMS]
        if claimed:
            found.append((row, claimed))
    return found


def run_seconds(run):
    """A rerun's seconds, INFINITY over the limit, None when it failed."""
    if run["status"] == "failed":
        return None
    return run["seconds"] if verdicts.finished(run) else INFINITY


def round_ratio(reference, cell):
    """The cell's seconds over graphinv's in one round, each a run_seconds
    value: both over the limit count as equal, one over it as infinitely
    slower or faster; None when either run failed."""
    if reference is None or cell is None:
        return None
    if reference == cell == INFINITY:
        return 1.0
    if cell == INFINITY:
        return INFINITY
    if reference == INFINITY:
        return 0.0
    return cell / reference


def recheck(claim, ratios, margin):
    """What the rounds' ratios (None for a failed round) say of `claim`:
    {"median", "seen": faster|slower|equal|none, "contradicted",
    "beyond_margin"}; a claim no round could test is not contradicted but
    counted apart as "none"."""
    made = [ratio for ratio in ratios if ratio is not None]
    if not made:
        return {"median": None, "seen": "none", "contradicted": False, "beyond_margin": False}
    middle = seconds_stats.median(made)
    seen = "faster" if middle < 1 else "slower" if middle > 1 else "equal"
    beyond = middle < 1 / margin if claim == "faster" else middle > margin
    return {"median": middle, "seen": seen, "contradicted": seen != claim,
            "beyond_margin": beyond}


def ratio_text(ratio):
    if ratio is None:
        return "failed"
    if ratio == INFINITY:
        return "∞"
    return f"{ratio:.3g}"


def page_ratio_text(ratio):
    """The page's ratio of medians; None where a median is over the limit."""
    return "–" if ratio is None else ratio_text(ratio)


def summary_line(checked, rounds, margin):
    """The page's verdict: how many claims the rounds contradicted."""
    contradicted = sum(entry["result"]["contradicted"] for entry in checked)
    beyond = sum(entry["result"]["beyond_margin"] for entry in checked)
    untested = sum(entry["result"]["seen"] == "none" for entry in checked)
    line = (f"{contradicted} of {len(checked)} faster or slower claims contradicted by "
            f"{rounds} rounds beside graphinv in one batch; the median ratio goes beyond "
            f"{margin:g}× for {beyond} of them")
    return line + (f"; {untested} could not be rerun" if untested else "") + "."


def page(report):
    """peers_recheck.md from the recheck's envelope as report_view gives it."""
    settings = report["settings"]
    checked = report["checked"]
    lines = ["# The peer page's claims, rechecked", "",
             "What carries to another batch: each claimed cell's seconds over graphinv's, "
             "round by round in one batch (the same CPU, the same load, a GiNaC column the "
             "same seed slot), and whether their median keeps the claim's side of 1. The page "
             "gives no seconds: those are the batch's own (batches.md measures how far the "
             "machine moves between batches).", "",
             "Written by `make bench-peers-recheck` (bench/peers/recheck_study.py) from "
             "peers_recheck.json; `--report-only` redraws it.", "",
             "## Verdict", "", summary_line(checked, settings["rounds"], settings["margin"]), "",
             "## How it was measured", "",
             f"- The claims: every cell that peers.md (the run of {settings['source_date']}) "
             "calls faster or slower than graphinv.",
             f"- {settings['rounds']} interleaved rounds of each claimed graph, graphinv and its "
             "claimed columns in every round, a GiNaC column's round r in seed slot r as on the "
             "page, every column of a round on the same CPU, rounds spread over "
             f"CPUs {', '.join(map(str, settings['cpus']))}.",
             "- Per round, the cell's seconds over graphinv's; a claim is contradicted where the "
             "median of those ratios lies on the other side of 1 (or on it).",
             "", "## Machine", ""]
    lines += report["machine"] + [report["load_at_end"]]
    if report["note"]:
        lines.append(f"- Note: {report['note']}")
    lines += ["", "## Claims", "",
              "| Family | n | Column | Claim | Page's ratio | Rounds' ratios | Median | Result |",
              "|---|---|---|---|---|---|---|---|"]
    for entry in checked:
        result = entry["result"]
        outcome = ("CONTRADICTED" if result["contradicted"] else
                   "not rerun" if result["seen"] == "none" else "holds")
        lines.append(f"| {entry['family']} | {entry['nodes']} | {entry['column']} | "
                     f"{entry['claim']} | {page_ratio_text(entry['page_ratio'])} | "
                     f"{', '.join(ratio_text(ratio) for ratio in entry['ratios'])} | "
                     f"{ratio_text(result['median'])} | {outcome} |")
    return "\n".join(lines) + "\n"
