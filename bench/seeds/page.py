"""seeds.md from seeds.json alone (bench/seeds/study.py writes both). The
page's functions take the report as bench_common.report_view gives it from
seeds.json's envelope: the results' graphs, layouts and profiles beside the
settings, the note and the machine's lines. Every statistic is
graphinv-time's (graphinv_time.stats.seconds_stats, in each sweep's summary) or the
claims' rerun test (bench/common/slot_claims.py)."""

from graphinv_time.model import records
from graphinv_time.report import figures
from graphinv_time.stats import seconds_stats
from common import report_common
from common import slot_claims
from seeds import profile_page
from common.report_common import label


def as_runs(entries):
    """A study's runs as graphinv-time's report keeps them (slot, run, wall
    and CPU seconds, fingerprint, over the limit), as records.Run."""
    return [records.Run(**entry) for entry in entries]


def run_text(run, limit):
    if run["over_limit"]:
        return figures.over_limit_text(limit)
    return figures.seconds_text(run["wall_seconds"])


def fingerprint_text(runs):
    """The fingerprints of finished runs: the one they share, or how many."""
    counts = sorted({run["fingerprint"] for run in runs if not run["over_limit"]})
    finished = sum(not run["over_limit"] for run in runs)
    if not counts:
        return "— (none finished)"
    if len(counts) == 1:
        return f"{counts[0]:,} in all {finished}"
    return f"{len(counts)} different in {finished}, {counts[0]:,}–{counts[-1]:,}"


def settings_line(settings, seconds):
    minutes = "" if seconds is None else f" The study took {seconds // 60} min {seconds % 60} s."
    cpus = ", ".join(map(str, settings["cpus"]))
    jobs = settings["jobs"]
    ran = (f"{jobs} jobs (graphinv-time --jobs {jobs}, each run on its own CPU) on CPUs {cpus}"
           if jobs > 1 else f"1 job (graphinv-time under taskset, one run at a time) on CPU {cpus}")
    return (f"Settings: slots {settings['slots'][0]} to {settings['slots'][-1]}, "
            f"{settings['runs_per_slot']} runs a slot in interleaved rounds, "
            f"{settings['reruns_per_slot']} reruns of each slot at the ends, limit "
            f"{settings['limit_seconds']:g} s a run; {ran}; the single runs on CPU "
            f"{settings['cpus'][0]}, one at a time.{minutes}")


def slot_range_text(graph):
    """A graph's slots against each other: its paths, and its slowest
    finished slot's median over its fastest's."""
    summary = graph["sweep"]["summary"]
    medians = [entry["median_seconds"] for entry in summary["slot_medians"]]
    finished = [value for value in medians if value is not None]
    over = len(medians) - len(finished)
    paths = f"{summary['path_count']} path{'s' if summary['path_count'] != 1 else ''}"
    text = f"{label(graph)} {paths}"
    if len(finished) > 1 and min(finished) > 0:
        text += f", slowest finished slot {max(finished) / min(finished):.2f}× the fastest"
    if over:
        text += f", {over} slot{'s' if over != 1 else ''} over the limit"
    return text


def headline_lines(report):
    """What carries to another batch: slot against slot, and the paths."""
    ranges = "; ".join(slot_range_text(graph) for graph in report["graphs"])
    return [f"What carries to another batch: slot against slot, the slots interleaved round "
            f"by round in one batch (per slot its median): {ranges}; and the fingerprints, "
            f"which every rerun of a slot makes again (the proof below). "
            f"{report_common.BATCH_SECONDS}", ""]


def header_lines(report):
    settings = report["settings"]
    tool = settings.get("tool") or {}
    lines = ["# GiNaC's hash seeds as a controlled variable", ""] + headline_lines(report) + [
             "Written by `make bench-seeds` (bench/seeds/study.py, this page by "
             "bench/seeds/page.py from seeds.json alone); plot in docs/seeds.png. Each graph "
             "is timed by graphinv-time (`timing/graphinv-time --slots ... --runs ... --format "
             "json`): graphinv in seed slot K (GiNaC's type names copied to slot K's addresses, "
             "CLN's random state set from K, address-space randomisation on), the inversion "
             "timed inside the run by the preloaded clock, and its fingerprint, the count of "
             "allocations between the two time() calls around matrix::inverse(): the same "
             "fingerprint in the same slot is the same path. A run over the limit counts as "
             "longer than any time.", "", settings_line(settings, report.get("seconds")), "",
             f"GiNaC {tool.get('ginac_version')}, CLN {tool.get('cln_version')}, graphinv "
             f"{tool.get('graphinv_version')}. Graphs: {', '.join(settings['graphs'])}."]
    if settings.get("left_out"):
        lines += ["", settings["left_out"]]
    lines += ["", "## Machine", ""] + report["machine"]
    if report["note"]:
        lines.append(f"- Note: {report['note']}")
    return lines


def interval_text(summary, limit):
    return (figures.interval_text(summary["interval_seconds"], limit)
            or "none (fewer than 6 slots)")


def median_text(summary, limit):
    if summary["median_over_limit"]:
        return figures.over_limit_text(limit)
    return figures.seconds_text(summary["median_seconds"])


def percent_text(value):
    return "—" if value is None else f"{value:.0f} %"


def end_text(summary, end, tests):
    """The slot the page names at `end`, or why it names none."""
    if end == "slowest" and slot_claims.slowest_is_tie(summary):
        return "tie at the limit: slots " + ", ".join(map(str, summary["slots_over_limit"]))
    slot = slot_claims.claimed(summary, end)
    if slot is None:
        return "none (slot test)" if summary["slot_p"] is not None else "none (no test)"
    test = next((test for test in tests if test["end"] == end), None)
    if test is None:
        return f"none ({slot} not rerun)"
    if not test["confirmed"]:
        return f"none ({slot} not confirmed by its reruns)"
    return f"{slot}"


def graph_lines(report, tests):
    limit = report["settings"]["limit_seconds"]
    lines = ["", "## Per graph", "",
             "Median over the slots' medians with its distribution-free 95 % interval; CPU: the "
             "median of the slots' median thread CPU seconds; noise: the spread (slowest − "
             "fastest) / median of one slot's reruns, which take one path, median and largest "
             f"over the slots; slots differ: {seconds_stats.SLOT_TEST} (p). A fastest or slowest "
             "slot is named only where the slots differ, more than one path was taken, and "
             "the slot's reruns beat the runner-up's (below); slots tied at the limit are a "
             "tie.", "",
             "| Graph | Runs | Paths | Median s | 95 % interval s | CPU s | Noise (max) | "
             "Slots differ | Fastest slot | Slowest slot |", "|---|---|---|---|---|---|---|---|---|---|"]
    for index, graph in enumerate(report["graphs"]):
        summary, own = graph["sweep"]["summary"], [t for t in tests if t["graph"] == index]
        differ = ("—" if summary["slot_p"] is None else
                  f"{'yes' if summary['slots_differ'] else 'no'} (p {summary['slot_p']:.2g})")
        lines.append(
            f"| {label(graph)} | {summary['runs']} ({summary['runs_over_limit']} over) | "
            f"{summary['path_count']} | {median_text(summary, limit)} | "
            f"{interval_text(summary, limit)} | "
            f"{figures.seconds_text(summary['cpu_median_seconds'])} | "
            f"{percent_text(summary['noise_percent'])} ({percent_text(summary['noise_max_percent'])}) | "
            f"{differ} | {end_text(summary, 'fastest', own)} | {end_text(summary, 'slowest', own)} |")
    return lines


def path_lines(report):
    lines = ["", "## Paths", "",
             "Each graph's distinct fingerprints over the slots, and the slots that share one "
             "(a slot over the limit in every run shows none)."]
    for graph in report["graphs"]:
        summary = graph["sweep"]["summary"]
        shared = [path["slots"] for path in summary["paths"] if len(path["slots"]) > 1]
        alone = sum(len(path["slots"]) == 1 for path in summary["paths"])
        parts = [f"slots {', '.join(map(str, slots))} share one" for slots in shared]
        if alone:
            parts.append(f"{alone} slot{'s' if alone != 1 else ''} a path of {'their' if alone != 1 else 'its'} own")
        unstable = summary["unstable_slots"]
        parts.append("every slot one fingerprint in all its runs" if not unstable else
                     f"slots {', '.join(map(str, unstable))} with more than one fingerprint")
        lines.append(f"- {label(graph)}: {summary['path_count']} "
                     f"path{'s' if summary['path_count'] != 1 else ''}; " + "; ".join(parts) + ".")
    return lines


def claim_lines(report, tests):
    lines = ["", "## The claims, rerun", "",
             "Where graphinv-time's slot test names a fastest or slowest slot, the slot and the "
             "runner-up (the next slot by median) are rerun "
             f"{report['settings']['reruns_per_slot']} times each, interleaved, and their runs "
             "compared by the exact Mann–Whitney rank test (path_stats' permutation test in "
             "one slot), Holm-corrected over every claim on this page. A claim is kept where "
             "the corrected p is under 0.05 and the slot ranks the way it claims."]
    if not tests:
        return lines + ["", "No graph has a claim to rerun."]
    lines += ["", "| Graph | Claim | Slot: reruns s | Runner-up: reruns s | p | Holm p | Kept |",
              "|---|---|---|---|---|---|---|"]
    limit = report["settings"]["limit_seconds"]
    for test in tests:
        graph = report["graphs"][test["graph"]]
        runs = graph["reruns"]["runs"]
        cells = [f"{slot}: " + ", ".join(run_text(run, limit) for run in runs
                                         if run["slot"] == slot)
                 for slot in (test["slot"], test["against"])]
        lines.append(f"| {label(graph)} | {test['end']} | {cells[0]} | {cells[1]} | "
                     f"{test['p']:.2g} | {test['p_holm']:.2g} | "
                     f"{'yes' if test['confirmed'] else 'no'} |")
    return lines


def proof_lines(report):
    changes = report["settings"]["changes"]
    limit = report["settings"]["limit_seconds"]
    lines = ["", "## The proof: one slot, one path", "",
             "The slot at each end of each graph by median (the slow end: the slowest that "
             "finished, where slots tie at the limit): its sweep runs, its reruns through "
             "graphinv-time (each under a new randomised layout), one run with another library "
             f"preloaded first (3 × {report['settings']['padding_pages']:,} pages of padding, "
             "which moves libginac) and one under `setarch -R` (randomisation off). The last "
             "column holds the fingerprints of all of them.", "",
             "| Graph | Slot | Sweep s | Reruns s | " + " | ".join(changes) + " | Fingerprints |",
             "|---|---|---|---|" + "---|" * len(changes) + "---|"]
    for graph in report["graphs"]:
        lines += graph_proof_rows(graph, changes, limit)
    return lines


def graph_proof_rows(graph, changes, limit):
    summary = graph["sweep"]["summary"]
    rows = []
    for end, cell in slot_claims.cells(summary).items():
        if not cell:
            continue
        slot = cell[0]
        made = [run for run in graph["sweep"]["runs"] if run["slot"] == slot]
        again = [run for run in graph["reruns"]["runs"] if run["slot"] == slot]
        single = [next(run for run in graph["changes"] if run["slot"] == slot and
                       run["end"] == end and run["change"] == name) for name in changes]
        rows.append(f"| {label(graph)} | {profile_page.slot_role(graph, slot)}, {slot} | "
                    f"{', '.join(run_text(run, limit) for run in made)} | "
                    f"{', '.join(run_text(run, limit) for run in again)} | " +
                    " | ".join(run_text(run, limit) for run in single) +
                    f" | {fingerprint_text(made + again + single)} |")
    if slot_claims.slowest_is_tie(summary):
        rows.append(f"| {label(graph)} | slowest: tie at the limit, slots "
                    f"{', '.join(map(str, summary['slots_over_limit']))} | every sweep run of "
                    f"these slots over the {limit:g} s limit: not rerun, no fingerprint | "
                    + " | ".join("—" for _ in range(len(changes) + 1)) + " | — |")
    return rows


def jobs_lines(report):
    check = report.get("jobs_check")
    jobs = report["settings"]["jobs"]
    lines = ["", "## Jobs", ""]
    if check is None:
        return lines + [f"The sweep ran in {jobs} job{'s' if jobs != 1 else ''}; no run had "
                        "another beside it, so there is no one-job run to compare with."]
    graph = next(g for g in report["graphs"] if label(g) == check["graph"])
    swept = {slot: seconds_stats.slot_fingerprints(runs)
             for slot, runs in seconds_stats.by_slot(as_runs(graph["sweep"]["runs"])).items()}
    alone = seconds_stats.by_slot(as_runs(check["runs"]))
    equal = all(seconds_stats.slot_fingerprints(runs) == swept.get(slot) for slot, runs in alone.items())
    return lines + [f"The sweep ran {jobs} jobs at once. {check['graph']} in slots "
                    f"{', '.join(map(str, check['slots']))}, rerun in one job: its fingerprints "
                    f"{'equal' if equal else 'DIFFER FROM'} those of the {jobs}-job sweep, slot "
                    "for slot."]


def layout_lines(report):
    spread = report.get("layouts")
    if not spread:
        return []
    limit = report["settings"]["limit_seconds"]
    lines = ["", "## A layout's spread with the seed fixed and free", "",
             f"{spread['graph']} in layouts 0 to {len(spread['fixed']) - 1}: `setarch -R` with "
             f"K × {report['settings']['padding_pages']:,} pages of padding preloaded first, so "
             "that each layout puts libginac elsewhere and is the same on every run. Seed fixed: "
             f"slot {spread['slot']}; seed free: no seed library, GiNaC's own seeds from the "
             "layout.", "",
             "| Layout | " + " | ".join(str(run["layout"]) for run in spread["fixed"]) +
             " | Fingerprints |", "|---|" + "---|" * (len(spread["fixed"]) + 1)]
    for key, name in (("fixed", f"seed fixed (slot {spread['slot']})"), ("free", "seed free")):
        lines.append(f"| {name} | " + " | ".join(run_text(run, limit) for run in spread[key]) +
                     f" | {fingerprint_text(spread[key])} |")
    return lines


def every_run_lines(report):
    limit = report["settings"]["limit_seconds"]
    lines = ["", "## Every run of the sweeps", "",
             "| Graph | Slot | Fingerprint | Runs s |", "|---|---|---|---|"]
    for graph in report["graphs"]:
        for slot, runs in seconds_stats.by_slot(as_runs(graph["sweep"]["runs"])).items():
            prints = seconds_stats.slot_fingerprints(runs)
            lines.append(f"| {label(graph)} | {slot} | "
                         f"{', '.join(f'{p:,}' for p in prints) or '—'} | "
                         f"{', '.join(run_text(run.to_json(), limit) for run in runs)} |")
    return lines


def page(report):
    """The page's Markdown text from the study's report."""
    tests = slot_claims.tests(report["graphs"])
    lines = (header_lines(report) + graph_lines(report, tests) + path_lines(report) +
             claim_lines(report, tests) + proof_lines(report) + jobs_lines(report) +
             layout_lines(report) + every_run_lines(report) +
             profile_page.profile_lines(report))
    return "\n".join(lines) + "\n"
