"""summary.md from the envelopes stages.json and whole_program.json alone
(bench/bench_suite.py writes all three); the page's "## Measurement
diary", written by hand, is kept as it stands."""

import statistics

import bench_common
import report_common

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


def inversion_points(stages):
    """{family: [(n, median, fastest, slowest)]} over the repetitions of the
    inverse/ benchmarks (the median of an even count being the lower one)."""
    runs = {}
    for name, seconds, entry in stage_rows(stages):
        parts = name.split("/")
        if parts[0] == "inverse":
            runs.setdefault(parts[1], {}).setdefault(int(entry["n"]), []).append(seconds)
    return {family: [(nodes, statistics.median_low(times), min(times), max(times))
                     for nodes, times in sizes.items()]
            for family, sizes in runs.items()}


def input_stage_lines(stages):
    lines = ["| Stage | Time per run | Throughput |", "|---|---|---|"]
    for name, seconds, entry in stage_rows(stages):
        if name.startswith("inverse/"):
            continue
        throughput = []
        if "bytes_per_second" in entry:
            throughput.append(f"{entry['bytes_per_second'] / 1e6:.1f} MB/s")
        if "items_per_second" in entry:
            unit = {"read_edge_lines": "lines/s", "build_names_map": "tokens/s",
                    "build_adjacency_matrix": "edges/s"}.get(name.split("/")[0], "items/s")
            throughput.append(f"{entry['items_per_second'] / 1e6:.2f} M {unit}")
        lines.append(f"| `{name}` | {seconds * 1e3:.4g} ms | {', '.join(throughput) or '—'} |")
    return lines


def inversion_lines(stages):
    """The paragraph and table of the inversion per family: the median and
    range of the repetitions, or the one figure of a run without them."""
    points = inversion_points(stages)
    if not any(entry.get("repetitions", 1) > 1 for entry in stages["benchmarks"]):
        return (["One process per family; each figure is Google Benchmark's mean over its "
                 "iterations (one iteration for the slow ones). Plot: docs/scaling.png.", "",
                 "| Family | n | Seconds |", "|---|---|---|"] +
                [f"| {family} | {nodes} | {median:.4g} |" for family, family_points in
                 points.items() for nodes, median, _, _ in family_points])
    lines = ["One process per family; each repetition's figure is Google Benchmark's mean "
             "over its iterations (one iteration for the slow ones), and the table gives the "
             "median and the range of the repetitions. Plot: docs/scaling.png.", "",
             "| Family | n | Median s | Fastest–slowest s |", "|---|---|---|---|"]
    for family, family_points in points.items():
        for nodes, median, fastest, slowest in family_points:
            lines.append(f"| {family} | {nodes} | {median:.4g} | {fastest:.4g}–{slowest:.4g} |")
    return lines


def spread_lines(whole):
    lines = ["| Family | n | Layout | Runs | Over limit | Min s | Median s | Max s |",
             "|---|---|---|---|---|---|---|---|"]
    for case in whole:
        finished = [run["whole"] for run in case["runs"] if run is not None]
        low, middle, high = report_common.spread(finished)
        layout = "`setarch -R`" if case["setarch_R"] else "randomised"
        over = len(case["runs"]) - len(finished)
        lines.append(f"| {case['family']} | {case['nodes']} | {layout} | {len(case['runs'])} | "
                     f"{over} (> {case['limit_seconds']} s) | {report_common.seconds_text(low)} | "
                     f"{report_common.seconds_text(middle)} | {report_common.seconds_text(high)} |")
    return lines


def overhead_lines(whole):
    """Whole run against the inversion inside it, over the randomised runs."""
    lines = ["| Family | n | Median whole run s | Median inversion s | Median rest s "
             "(before + after the inversion) | Median rest / inversion | Within 1 %? |",
             "|---|---|---|---|---|---|---|"]
    for case in whole:
        if case["setarch_R"]:
            continue
        finished = [run for run in case["runs"] if run is not None]
        if not finished:
            continue

        def median_of(key):
            return statistics.median([run[key] for run in finished])

        rest = statistics.median([run["whole"] - run["inversion"] for run in finished])
        ratio = statistics.median([(run["whole"] - run["inversion"]) / run["inversion"]
                                   for run in finished])
        inversion = median_of("inversion")
        verdict = ("yes" if ratio <= 0.01 else "NO") if inversion >= 1 else "n/a (< 1 s)"
        lines.append(f"| {case['family']} | {case['nodes']} | {median_of('whole'):.4g} | "
                     f"{inversion:.4g} | {rest:.4f} ({median_of('before'):.4f} + "
                     f"{median_of('after'):.4f}) | {ratio * 100:.2f} % | {verdict} |")
    return lines


def write_markdown(path, stages_document, whole_document):
    """Writes summary.md at `path` from the envelopes of stages.json and
    whole_program.json, keeping the diary of the page already there."""
    view = bench_common.report_view(stages_document)
    stages, whole = stages_document["results"], whole_document["results"]
    lines = ["# Benchmark results", "",
             "Written by `make bench` (bench/bench_suite.py); raw figures in stages.json "
             "(Google Benchmark JSON) and whole_program.json.", "", "## Machine", ""]
    lines += view["machine"]
    if view["note"]:
        lines.append(f"- Note: {view['note']}")
    lines += ["", "## Stages on their own", "",
              "Reading 10^6 edge lines (a random sparse graph of 500,000 nodes), numbering "
              "their 2×10^6 tokens, building the matrix of a random sparse graph of 2,000 "
              "nodes, and the copy and scale checks on the inverse of a cycle.", ""]
    lines += input_stage_lines(stages)
    lines += ["", "## Inversion (`matrix::inverse()`) per family", ""]
    lines += inversion_lines(stages)
    for note in stages.get("suite_notes", []):
        lines.append(f"\nNote: {note}")
    lines += ["", "## Whole runs of the executable, run to run", "",
              f"Each case {len(whole[0]['runs'])} times with a limit of "
              f"{whole[0]['limit_seconds']} s per run, wall clock around the whole process; "
              "then the same under `setarch -R` (address-space randomisation off). The grid is "
              "timed at 4 nodes only: its next square, 9 nodes, takes over half a minute an "
              "inversion.", ""]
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


