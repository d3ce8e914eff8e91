"""seeds.md from seeds.json alone (bench/bench_seeds.py writes both). The
page's functions take the report as bench_common.report_view gives it from
seeds.json's envelope: the results' graphs, layouts and profiles beside the
settings, the note and the machine's lines."""

import re

import bench_common  # noqa: F401 (puts timing/ on the path)
import report_common
from report_common import INFINITY, label


def ordered(runs):
    """The runs from fastest to slowest, those over the limit last."""
    return sorted(runs, key=lambda run: (run["status"] != "ok", run.get("inversion", 0)))


def summarise(graph):
    """Median over the slots (a run over the limit counts as longer than any),
    the finished range, the slots over the limit, the fastest and slowest, and
    the slowest that finished."""
    runs = graph["runs"]
    times = [run["inversion"] for run in runs if run["status"] == "ok"]
    by_speed = ordered(runs)
    over = [run["slot"] for run in runs if run["status"] != "ok"]
    finished = [run for run in by_speed if run["status"] == "ok"]
    return {"median": report_common.median_over_limit(times, len(over)),
            "min": min(times, default=None), "max": max(times, default=None),
            "over": over, "fastest": by_speed[0]["slot"], "slowest": by_speed[-1]["slot"],
            "slowest_finished": finished[-1]["slot"] if finished else None}


def run_text(run):
    if run["status"] == "limit":
        return "> limit"
    return report_common.seconds_text(run["inversion"])


def spread_text(runs):
    """The fastest–slowest of a series, with how many met the limit."""
    times = [run["inversion"] for run in runs if run["status"] == "ok"]
    over = len(runs) - len(times)
    text = (f"{report_common.seconds_text(min(times))}–{report_common.seconds_text(max(times))}"
            if times else "—")
    return text + (f", {over} of {len(runs)} over the limit" if over else "")


def allocation_text(runs):
    """The allocation counts of a series' finished runs: the one count they
    share, or how many distinct counts there were and their range."""
    counts = [run["allocations"] for run in runs if "allocations" in run]
    if not counts:
        return "—"
    if len(set(counts)) == 1:
        return f"{counts[0]:,} in all {len(counts)}"
    return f"{len(set(counts))} different in {len(counts)}, {min(counts):,}–{max(counts):,}"


def header_lines(report):
    settings = report["settings"]
    lines = ["# GiNaC's hash seeds as a controlled variable", "",
             "Written by `make bench-seeds` (bench/bench_seeds.py, this page by "
             "bench/seeds_report.py from seeds.json alone); plot in docs/seeds.png. Each graph "
             f"is run once in each of seed slots 0 to {settings['slots'] - 1} (`timing/with_seeds "
             "K -- build-bench/graphinv < graph`: GiNaC's type names copied to slot K's "
             "addresses" + (", CLN's random state set from K" if settings.get("cln_random_state")
                            else "") +
             ", address-space randomisation on); the time is the inversion's inside "
             f"the run (the preloaded clock); limit {settings['limit_seconds']:g} s per run. The "
             "median counts a run over the limit as longer than any time.", "", "## Machine", ""]
    lines += report["machine"]
    if report["note"]:
        lines.append(f"- Note: {report['note']}")
    return lines


def graph_lines(report):
    lines = ["", "## Per graph", "",
             "| Graph | Slots | Median s | Fastest–slowest finished s | Over the limit | "
             "Fastest slot | Slowest slot | Slots over the limit | Allocations of the finished runs |",
             "|---|---|---|---|---|---|---|---|---|"]
    for graph in report["graphs"]:
        summary = summarise(graph)
        median = ("> limit" if summary["median"] == INFINITY
                  else report_common.seconds_text(summary["median"]))
        finished = (f"{report_common.seconds_text(summary['min'])}–"
                    f"{report_common.seconds_text(summary['max'])}")
        lines.append(f"| {label(graph)} | {len(graph['runs'])} | {median} | {finished} | "
                     f"{len(summary['over'])} of {len(graph['runs'])} | {summary['fastest']} | "
                     f"{summary['slowest']} | {', '.join(map(str, summary['over'])) or '—'} | "
                     f"{allocation_text(graph['runs'])} |")
    return lines


def proof_lines(report):
    names = report["settings"]["reruns"]
    lines = ["", "## The proof: one slot, one time", "",
             "The slowest and the fastest slot of each graph, rerun: under full randomisation "
             "(each run another layout), with another library preloaded first (3 × "
             f"{report['settings']['padding_pages']:,} pages of padding, which moves libginac), "
             "and under `setarch -R` (randomisation off). The first run is the one in the table "
             "above. Allocations: the count of malloc calls in each finished run of the row, "
             "first run included (timing/allocation_count.cc), a fingerprint of the path the "
             "algorithms took that the machine's noise does not touch.", "",
             "| Graph | Slot | First run | " + " | ".join(names) + " | Allocations |",
             "|---|---|---|" + "---|" * len(names) + "---|"]
    for graph in report["graphs"]:
        for which in ("slowest", "fastest"):
            reruns = [rerun for rerun in graph["reruns"] if rerun["of"] == which]
            if not reruns:
                continue
            first = next(run for run in graph["runs"] if run["slot"] == reruns[0]["slot"])
            lines.append(f"| {label(graph)} | {which}, {first['slot']} | {run_text(first)} | " +
                         " | ".join(run_text(rerun) for rerun in reruns) +
                         f" | {allocation_text([first] + reruns)} |")
    return lines


def layout_lines(report):
    spread = report.get("layouts")
    if not spread:
        return []
    lines = ["", "## A layout's spread with the seed fixed and free", "",
             f"{spread['graph']} in layouts 0 to {len(spread['fixed']) - 1}: `setarch -R` with "
             f"K × {report['settings']['padding_pages']:,} pages of padding preloaded first, so "
             "that each layout puts libginac elsewhere and is the same on every run. Seed fixed: "
             f"slot {spread['slot']}; seed free: no seed library, GiNaC's own seeds from the "
             "layout.", "",
             "| Layout | " + " | ".join(str(run["layout"]) for run in spread["fixed"]) +
             " | Spread | Allocations |", "|---|" + "---|" * (len(spread["fixed"]) + 2)]
    for key, name in (("fixed", f"seed fixed (slot {spread['slot']})"), ("free", "seed free")):
        lines.append(f"| {name} | " + " | ".join(run_text(run) for run in spread[key]) +
                     f" | {spread_text(spread[key])} | {allocation_text(spread[key])} |")
    return lines


def profile_lines(report):
    profiles = report.get("profiles") or []
    if not profiles:
        return []
    graph = report["layouts"]["graph"] if report.get("layouts") else label(report["graphs"][0])
    lines = ["", "## Where the time goes", "",
             f"`perf record --call-graph dwarf` of one run of {graph} in each slot below (seed "
             "library preloaded, no clock), then `perf report --no-children --sort dso,symbol` "
             "with callers: each function's own share of the samples (3 % and up), and under "
             "it the call chains that lead to it. Peak resident memory from `/usr/bin/time`; the "
             "profiled run is not the timed one, so its samples need not add up to the "
             "slot's time in the tables above."]
    first = report["graphs"][0]
    lines += comparison_lines([found for found in profiles if found.get("samples")], first)
    for found in profiles:
        lines += ["", f"### Slot {found['slot']} ({slot_role(first, found['slot'])}), with callers",
                  ""]
        if found.get("error"):
            lines.append(f"perf failed: {found['error']}")
            continue
        # perf pads each line to the terminal's width and adds two IPC columns,
        # "-" where the machine has no counters.
        lines += ["```"] + [re.sub(r"(\s+-)+$", "", line).rstrip() for line in found["report"]]
        lines += ["```"]
    return lines


def slot_role(graph, slot):
    """How the first runs ranked `slot`: the fastest, or the slowest finished."""
    summary = summarise(graph)
    if slot == summary["fastest"]:
        return "fastest"
    if slot == summary["slowest_finished"]:
        return "slowest finished"
    return "profiled"


def comparison_lines(profiles, graph, rows=15):
    """The functions with the most samples in any profile, side by side: CPU
    seconds (samples over the sampling frequency) and share of each run; then
    the slot's allocations and the profiled run's peak resident memory."""
    if not profiles:
        return []
    first_runs = {run["slot"]: run for run in graph["runs"]}
    counts = [dict(found["samples"]) for found in profiles]
    totals = [sum(count.values()) for count in counts]
    # Ties by name, so that the page is the same however Python orders a set.
    names = sorted({name for count in counts for name in count},
                   key=lambda name: (-max(count.get(name, 0) for count in counts), name))[:rows]
    lines = ["", "| Function (own samples) | " +
             " | ".join(f"slot {found['slot']} ({slot_role(graph, found['slot'])}): CPU s (share)"
                        for found in profiles) + " |",
             "|---|" + "---|" * len(profiles)]
    for name in names:
        cells = [f"{count.get(name, 0) / found['frequency']:.2f} "
                 f"({100 * count.get(name, 0) / total:.1f} %)"
                 for found, count, total in zip(profiles, counts, totals)]
        lines.append(f"| `{name}` | " + " | ".join(cells) + " |")
    lines.append("| all samples | " + " | ".join(
        f"{total / found['frequency']:.2f}" for found, total in zip(profiles, totals)) + " |")
    lines.append("| allocations in the slot's first run | " + " | ".join(
        f"{first_runs[found['slot']].get('allocations', 0):,}" for found in profiles) + " |")
    lines.append("| peak resident memory of the profiled run | " + " | ".join(
        f"{found['max_rss_kb'] / 1024:.1f} MiB" if found.get("max_rss_kb") else "—"
        for found in profiles) + " |")
    return lines


def every_run_lines(report):
    slots = report["settings"]["slots"]
    lines = ["", "## Every run", "",
             "| Graph | " + " | ".join(str(k) for k in range(slots)) + " |",
             "|---|" + "---|" * slots]
    for graph in report["graphs"]:
        lines.append(f"| {label(graph)} | " + " | ".join(run_text(run) for run in graph["runs"]) +
                     " |")
    return lines


def write_markdown(path, report):
    lines = (header_lines(report) + graph_lines(report) + proof_lines(report) +
             layout_lines(report) + every_run_lines(report) + profile_lines(report))
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")
