"""scale.md from scale.json alone (bench/scale/study.py writes both): the
seconds and peak memory of merge, compare and history at each number of
graphs, and how much each grows a graph from one size to the next."""

# The commands scale/study.py times at each size, in its order, and what each does.
COMMAND_WORDS = {
    "merge": "graphinv-time merge of the sweep's 2 shards into one report, statistics included",
    "compare": "graphinv-time compare of two merged reports of the same graphs",
    "history": "graphinv-time history of three merged reports, its HTML page written",
}
# The goal merge is held to: 64,000 graphs of 6 x 3 runs within a minute on one CPU.
MERGE_GOAL = (64000, 60.0)


def figure(size, command, key):
    return size["commands"][command][key]


def step(low, high, command, key):
    """How much `command`'s figure `key` grew from the size `low` to `high`."""
    return figure(high, command, key) - figure(low, command, key)


def table_lines(sizes):
    lines = ["## Seconds and peak memory, by size", "",
             "| Graphs | " + " | ".join(f"{name} s | {name} MB" for name in COMMAND_WORDS)
             + " | merged report MB |", "|---:|" + "---:|---:|" * len(COMMAND_WORDS) + "---:|"]
    for size in sizes:
        cells = [f"{figure(size, name, 'seconds'):.2f} | {figure(size, name, 'peak_mb'):.0f}"
                 for name in COMMAND_WORDS]
        lines.append(f"| {size['graphs']:,} | " + " | ".join(cells) +
                     f" | {size['report_mb']:.1f} |")
    return lines


def growth_lines(sizes):
    """Each command's milliseconds and kilobytes more a graph, from each
    size to the next: steady figures mean it grows in proportion."""
    lines = ["## Growth a graph, from one size to the next", "",
             "| From – to | " + " | ".join(f"{name} ms a graph | {name} kB a graph"
                                           for name in COMMAND_WORDS) + " |",
             "|---|" + "---:|---:|" * len(COMMAND_WORDS)]
    for low, high in zip(sizes, sizes[1:]):
        added = high["graphs"] - low["graphs"]
        cells = [f"{1000 * step(low, high, name, 'seconds') / added:.3f} | "
                 f"{1024 * step(low, high, name, 'peak_mb') / added:.2f}" for name in COMMAND_WORDS]
        lines.append(f"| {low['graphs']:,} – {high['graphs']:,} | " + " | ".join(cells) + " |")
    return lines


def headline(sizes):
    largest = sizes[-1]
    text = ", ".join(f"{name} {figure(largest, name, 'seconds'):.1f} s "
                     f"({figure(largest, name, 'peak_mb'):.0f} MB at its peak)"
                     for name in COMMAND_WORDS)
    graphs, seconds = MERGE_GOAL
    verdict = ""
    if largest["graphs"] == graphs:
        met = figure(largest, "merge", "seconds") <= seconds
        verdict = (f" Merge {'meets' if met else 'misses'} its goal of {graphs:,} graphs "
                   f"within {seconds:g} s.")
    return (f"> At {largest['graphs']:,} graphs of 6 seed slots × 3 runs on one CPU: {text}."
            f"{verdict} Seconds on this page are this batch's, on a machine running other "
            "work: they compare only within this page.")


def settings_lines(report):
    settings = report["settings"]
    allowed = ", ".join(map(str, settings.get("allowed_cpus", [])))
    return ["## How it was measured", "",
            f"`make bench-scale` (bench/scale/study.py; this page by bench/scale/page.py from "
            f"scale.json alone). One report of {settings['graph']}, timed by graphinv-time "
            f"itself in its default sweep ({report['base_runs']} runs), is replicated "
            "(bench/scale/fixtures.py) into each size's graphs, under distinct names and "
            "digests, each run's seconds multiplied by a draw of exp(N(0, 0.05)); its runs are "
            f"dealt into the {settings['shards']} shards of the sweep as --shard I/N deals "
            "them. At each size three such sweeps (three seeds of the draw) are merged, the "
            "first merge timed; compare takes the first two merged reports, history all three. "
            "Each command is one graphinv-time process pinned to CPU "
            f"{settings['timed_cpu']} (of CPUs {allowed} given to the study), timed from its "
            "start to its reaping, its peak resident memory as the kernel counts it. Each "
            "figure is one run of the command.", ""]


def page(report):
    """The page's Markdown text from the study's report."""
    sizes = report["sizes"]
    lines = (["# How merge, compare and history grow with the graphs", "", headline(sizes), "",
              "| Command | What runs |", "|---|---|"]
             + [f"| {name} | {words} |" for name, words in COMMAND_WORDS.items()] + [""]
             + table_lines(sizes) + [""] + growth_lines(sizes) + [""]
             + settings_lines(report) + ["## Machine", ""] + report["machine"]
             + [report["load_at_end"]]
             + ([f"- Note: {report['note']}"] if report["note"] else []))
    return "\n".join(lines) + "\n"
