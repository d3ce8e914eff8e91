"""summary.md from the envelopes stages.json and whole_program.json alone
(bench/suite/study.py writes all three); the page's "## Measurement
diary", written by hand, is kept as it stands."""

import math

from common import bench_common
from common import instruction_counts
from common import report_common
from graphinv_time.model import records
from graphinv_time.report import figures
from graphinv_time.stats import seconds_stats

DIARY_HEADING = "## Measurement diary"

UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def stage_rows(stages):
    """(name, seconds per iteration, benchmark entry) for every run of every
    benchmark in `stages` (Google Benchmark's JSON, stages.json's results);
    repetitions give one row each, their aggregates none."""
    rows = []
    for entry in stages["benchmarks"]:
        if entry.get("run_type") == "aggregate":
            continue
        seconds = entry["real_time"] * UNIT_SECONDS[entry["time_unit"]]
        rows.append((entry["name"].replace("/real_time", ""), seconds, entry))
    return rows


def slot_runs(runs, key="inversion"):
    """A case's runs as graphinv_time.stats.seconds_stats takes them, timed by `key`
    ("inversion" or "whole")."""
    return [records.Run(slot=run["slot"], run=run["run"], wall_seconds=run.get(key),
                        cpu_seconds=run.get("cpu"), fingerprint=run.get("allocations"),
                        over_limit=run["status"] != "ok") for run in runs]


def inversion_points(whole):
    """{family: {"points": [(n, median, low, high)], "over": [n]}} of the
    inversion per family (whole_program.json's results): the median over
    slot medians with its 95 % interval (low = high = median where too few
    slots give one, the limit for a bound over it); "over": the sizes whose
    median is over the limit."""
    points = {}
    for case in whole["families"]:
        summary = seconds_stats.summarise_graph(slot_runs(case["runs"]))
        family = points.setdefault(case["family"], {"points": [], "over": []})
        if summary["median_over_limit"]:
            family["over"].append(case["nodes"])
            continue
        median = summary["median_seconds"]
        low, high = summary["interval_seconds"] or (median, median)
        family["points"].append((case["nodes"], median, low,
                                 case["limit_seconds"] if high is None else high))
    return points


def median_text(summary, limit):
    """A summary's median with its 95 % interval, as a table cell."""
    median = math.inf if summary["median_over_limit"] else summary["median_seconds"]
    return figures.median_text(median, summary["interval_seconds"], limit)


def noise_text(summary):
    """The median spread of reruns within a slot, or a dash."""
    noise = summary["noise_percent"]
    return "—" if noise is None else f"{noise:.1f} %"


def input_stage_lines(stages):
    lines = ["| Stage | Time per run | Throughput |", "|---|---|---|"]
    for name, seconds, entry in stage_rows(stages):
        throughput = []
        if "bytes_per_second" in entry:
            throughput.append(f"{entry['bytes_per_second'] / 1e6:.1f} MB/s")
        if "items_per_second" in entry:
            unit = {"read_edge_lines": "lines/s", "build_names_map": "tokens/s",
                    "build_adjacency_matrix": "edges/s"}.get(name.split("/")[0], "items/s")
            throughput.append(f"{entry['items_per_second'] / 1e6:.2f} M {unit}")
        lines.append(f"| `{name}` | {seconds * 1e3:.4g} ms | {', '.join(throughput) or '—'} |")
    return lines


def inversion_lines(whole, settings, counts):
    """The paragraph and table of the inversion per family: per graph the
    median over its slots with the interval, the paths, the slots over the
    limit and, from `counts` (instruction_counts.instructions_by_graph),
    its instructions."""
    lines = [f"graphinv itself on each graph, once in each of the seed slots "
             f"{settings['slots'][0]}–{settings['slots'][-1]}, the inversion timed inside the "
             "run by the preloaded clock (limit "
             f"{settings['family_limit_seconds']:g} s a run). Each figure is the median over "
             "the slots with its distribution-free 95 % interval in square brackets (with 6 "
             "slots the fastest and the slowest slot, 96.9 %): how long a user's run of the "
             "graph takes over the seeds it may meet. Paths: the allocation counts inside "
             "the inversion among the slots, counts within 0.1 % of a path's smallest "
             "counting as one. Instructions: callgrind's count inside the inversion, the "
             "median over the same slots with its paths by count, from instructions.md, "
             "where each slot's count stands. Plot: docs/scaling.png.", "",
             "| Family | n | Median s [95 % interval] | Paths | Slots over the limit | "
             "Instructions, median (paths) |",
             "|---|---|---|---|---|---|"]
    for case in whole["families"]:
        summary = seconds_stats.summarise_graph(slot_runs(case["runs"]))
        over = ", ".join(map(str, summary["slots_over_limit"])) or "none"
        lines.append(f"| {case['family']} | {case['nodes']} | "
                     f"{median_text(summary, case['limit_seconds'])} | "
                     f"{summary['path_count']} | {over} | "
                     f"{instruction_text(counts, (case['family'], case['nodes']))} |")
    return lines


def instruction_text(counts, graph):
    """A graph's median instruction count and its paths, or why there is none."""
    if graph not in counts:
        return "not counted"
    median, paths = counts[graph]
    return f"{instruction_counts.count_text(median)} ({paths})"


def spread_lines(whole):
    """Whole runs per case and layout: the median over slot medians with
    its interval, the paths and the reruns' noise."""
    lines = ["| Family | n | Layout | Runs | Over limit | Median whole run s [95 % interval] | "
             "Paths | Noise (median spread of a slot's reruns) |",
             "|---|---|---|---|---|---|---|---|"]
    for case in whole["cases"]:
        summary = seconds_stats.summarise_graph(slot_runs(case["runs"], "whole"))
        layout = "`setarch -R`" if case["setarch_R"] else "randomised"
        lines.append(f"| {case['family']} | {case['nodes']} | {layout} | {summary['runs']} | "
                     f"{summary['runs_over_limit']} "
                     f"({figures.over_limit_text(case['limit_seconds'])} s) | "
                     f"{median_text(summary, case['limit_seconds'])} | {summary['path_count']} | "
                     f"{noise_text(summary)} |")
    return lines


def overhead_lines(whole):
    """Whole run against the inversion inside it, over the randomised runs."""
    lines = ["| Family | n | Median whole run s | Median inversion s | Median rest s "
             "(before + after the inversion) | Median rest / inversion | Within 1 %? |",
             "|---|---|---|---|---|---|---|"]
    for case in whole["cases"]:
        if case["setarch_R"]:
            continue
        finished = [run for run in case["runs"] if run["status"] == "ok"]
        if not finished:
            continue

        def median_of(key):
            return seconds_stats.median([run[key] for run in finished])

        rest = seconds_stats.median([run["whole"] - run["inversion"] for run in finished])
        ratio = seconds_stats.median([(run["whole"] - run["inversion"]) / run["inversion"]
                                   for run in finished])
        inversion = median_of("inversion")
        verdict = ("yes" if ratio <= 0.01 else "NO") if inversion >= 1 else "n/a (< 1 s)"
        lines.append(f"| {case['family']} | {case['nodes']} | {median_of('whole'):.4g} | "
                     f"{inversion:.4g} | {rest:.4f} ({median_of('before'):.4f} + "
                     f"{median_of('after'):.4f}) | {ratio * 100:.2f} % | {verdict} |")
    return lines


def headline_lines(whole):
    """What carries to another batch: each graph's paths, and the rest of a
    run over its inversion, both measured inside the same runs."""
    paths = "; ".join(
        f"{case['family']} {case['nodes']} {summary['path_count']}"
        for case in whole["families"]
        for summary in [seconds_stats.summarise_graph(slot_runs(case["runs"]))])
    ratios = []
    for case in whole["cases"]:
        finished = [run for run in case["runs"] if run["status"] == "ok"]
        if case["setarch_R"] or not finished:
            continue
        ratio = seconds_stats.median([(run["whole"] - run["inversion"]) / run["inversion"]
                                   for run in finished])
        ratios.append(f"{case['family']} {case['nodes']} {ratio * 100:.2f} %")
    lines = ["What carries to another batch: the paths each graph took over its seed slots "
             f"(allocation counts inside the inversion, within 0.1 % one path: {paths}), and "
             "the instructions inside it (the table below, from instructions.md)"]
    if ratios:
        lines[0] += ("; and, within each run, the rest of the run over its inversion "
                     f"({', '.join(ratios)})")
    lines[0] += (". The slots of a case are interleaved, run r in every slot before run r + 1. "
                 f"{report_common.BATCH_SECONDS}")
    return lines + [""]


def jobs_lines(settings):
    """How the timed runs were spread over CPUs, for the machine's list."""
    jobs = settings["jobs"]
    return [f"- Timed runs: {jobs} at once, each pinned to its own CPU, every run of a case on "
            f"the same CPU (CPUs "
            f"{', '.join(map(str, settings['cpus']))} of the allowed "
            f"{', '.join(map(str, settings['allowed_cpus']))}); the stage benchmarks one "
            "process at a time"]


def write_markdown(path, stages_document, whole_document, instructions_document=None):
    """Writes summary.md at `path` from the envelopes of stages.json and
    whole_program.json, and instructions.json's where there is one, keeping
    the diary of the page already there."""
    counts = ({} if instructions_document is None else
              instruction_counts.instructions_by_graph(instructions_document))
    view = bench_common.report_view(stages_document)
    stages, whole = stages_document["results"], whole_document["results"]
    settings = whole_document["settings"]
    lines = ["# Benchmark results", ""] + headline_lines(whole) + [
             "Written by `make bench` (bench/suite/study.py); raw figures in stages.json "
             "(Google Benchmark JSON) and whole_program.json.", "", "## Machine", ""]
    lines += view["machine"]
    lines += [bench_common.load_at_end_line(whole_document)] + jobs_lines(settings)
    if view["note"]:
        lines.append(f"- Note: {view['note']}")
    lines += ["", "## Stages on their own", "",
              "Reading 10^6 edge lines (a random sparse graph of 500,000 nodes), numbering "
              "their 2×10^6 tokens, building the matrix of a random sparse graph of 2,000 "
              "nodes, and the copy and scale checks on the inverse of a cycle.", ""]
    lines += input_stage_lines(stages)
    for note in stages.get("suite_notes", []):
        lines.append(f"\nNote: {note}")
    lines += ["", "## Inversion (`matrix::inverse()`) per family", ""]
    lines += inversion_lines(whole, settings, counts)
    lines += ["", "## Whole runs of the executable, run to run", "",
              f"Each case {settings['runs']} time{'s' if settings['runs'] != 1 else ''} in each "
              f"of the seed slots {settings['slots'][0]}–{settings['slots'][-1]} (run r in "
              "every slot before run r + 1), with a limit of "
              f"{settings['limit_seconds']:g} s per run, wall clock around the whole process; "
              "then the same under `setarch -R` (address-space randomisation off). Each median "
              "is over the slot medians, with its distribution-free 95 % interval; the noise "
              "is the median over slots of (slowest − fastest) / median of a slot's reruns. "
              "The grid is timed at 4 nodes only: its next square, 9 nodes, takes over half a "
              "minute an inversion.", ""]
    lines += spread_lines(whole)
    lines += ["", "## Overhead of the run around the inversion", "",
              "The inversion is timed inside the same run by a preloaded library that "
              "stamps the program's own clock readings around `matrix::inverse()`; the rest "
              "is start-up, reading, indexing, building, the checks and exit. The same "
              "library stamps its own initialisation and finalisation, which splits the rest "
              "into the part before the inversion (reading, indexing, building) and the part "
              "after it (the copy and scale checks, freeing the inverse); what remains is "
              "exec, dynamic linking, the libraries' set-up and tear-down, and exit. "
              "Randomised runs only.", ""]
    lines += overhead_lines(whole)
    diary = kept_diary(path)
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n" + (f"\n{diary}" if diary else ""))


def kept_diary(path):
    """The "## Measurement diary" section of the summary already at `path`
    (to its end), or an empty string."""
    try:
        with open(path) as handle:
            text = handle.read()
    except OSError:
        return ""
    start = text.find(DIARY_HEADING)
    return text[start:] if start >= 0 else ""


