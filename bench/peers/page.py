"""peers.md from the peer comparison's JSON (peers/study.py): the verdict,
the machine and versions, what each column times, the table of medians
with each column's tested verdict against graphinv (peers/verdicts.py), the
cross-check, and the runs that failed. Every function takes the report as
bench_common.report_view gives it from peers.json's envelope: the results'
rows beside the settings, the note and the machine's lines."""


from graphinv_time.report import figures
from graphinv_time.stats import seconds_stats
from common import report_common
from peers import recheck, verdicts
from common.report_common import INFINITY


def is_ginac(report, name):
    """Whether column `name` is one of GiNaC's, run in seed slots."""
    return any(column["name"] == name and column["group"] == "GiNaC"
               for column in report["settings"]["columns"])


def cell_values(cell, ginac):
    """The values a cell's median is taken over: a GiNaC column's slot
    medians, a peer's runs; a run over the limit counts as longer than any
    time."""
    slots = seconds_stats.by_slot(verdicts.stats_runs(cell, ginac))
    return [seconds_stats.median([seconds_stats.value(run) for run in runs])
            for runs in slots.values()]


def cell_median(cell, ginac):
    """The cell's median (over slot medians or runs, as cell_values), or
    None when it has no timed run."""
    return seconds_stats.median(cell_values(cell, ginac))


def ratio_text(value, reference):
    ratio = value / reference
    return f"{ratio:.0f}×" if ratio >= 10 else f"{ratio:.2g}×"


def round_ratios(reference_cell, cell):
    """The cell's seconds over graphinv's, round by round, over the rounds
    both ran (the same round: the same CPU, the same load and, for a GiNaC
    column, the same seed slot); recheck.round_ratio orders the runs over
    the limit, and a round with a failed run is left out."""
    reference = {run["round"]: recheck.run_seconds(run) for run in reference_cell["runs"]}
    ratios = [recheck.round_ratio(reference[run["round"]], recheck.run_seconds(run))
              for run in cell["runs"] if run.get("round") in reference]
    return [ratio for ratio in ratios if ratio is not None]


def _ratio_figure(ratio):
    if ratio == INFINITY:
        return "∞"
    return f"{ratio:.0f}" if ratio >= 10 else f"{ratio:.2g}"


def round_ratio_text(reference_cell, cell):
    """The median of round_ratios with its distribution-free 95 % interval
    where the rounds are enough for one: "0.96× [0.91–1.02]"; a dash where
    no round has both."""
    ratios = round_ratios(reference_cell, cell)
    if not ratios:
        return "—"
    text = _ratio_figure(seconds_stats.median(ratios)) + "×"
    interval = seconds_stats.median_interval(ratios)
    if interval is not None:
        text += f" [{_ratio_figure(interval[0])}–{_ratio_figure(interval[1])}]"
    return text


def short_cells(report):
    """["family n column"] of the GiNaC cells that did not run in every
    seed slot of the settings (a cell ended by a failed run among them)."""
    slots = set(report["settings"]["slots"])
    return [f"{row['family']} {row['nodes']} {name}" for row in report["rows"]
            for name, cell in row["results"].items()
            if is_ginac(report, name) and {run.get("slot") for run in cell["runs"]} < slots]


def slot_coverage_text(report):
    """Whether every GiNaC cell covers every seed slot, and which do not."""
    count = len(report["settings"]["slots"])
    short = short_cells(report)
    if not short:
        return f"Every GiNaC column ran in all {count} seed slots on every graph."
    return (f"{len(short)} GiNaC cell{'s' if len(short) != 1 else ''} did not run in all "
            f"{count} seed slots: "
            + ", ".join(short) + ".")


def headline_lines(report):
    """The page's first lines: what carries to another batch."""
    return [f"What carries to another batch: each column's ratio to graphinv round by round "
            "(the same round: the same CPU and load, and for a GiNaC column the same seed "
            "slot), the median over the rounds with its 95 % interval, in the column "
            "\"/ graphinv per round\" below; and the fingerprints, the allocation count "
            "inside the inversion, which say where a GiNaC column takes graphinv's path "
            f"(\"same path\"). {slot_coverage_text(report)} {report_common.BATCH_SECONDS}"]




def verdict_text(compared):
    """A comparison as a cell shows it: its verdict, and Holm's p where a
    test was made."""
    if compared["verdict"] == verdicts.SAME_PATH:
        return "same path as graphinv"
    if compared["verdict"] == verdicts.UNTESTED:
        return f"untested: {compared['untested']}"
    if compared.get("within_margin"):
        return f"~, within {compared['margin']:g}×"
    return f"{compared['verdict']}, p_Holm {compared['p_adjusted']:.2g}"


def cell_text(cell, ginac, limit, reference_median=None, compared=None, paths=None):
    """A cell of the seconds table: its median with the distribution-free
    95 % interval of the median of its values (where they are enough), then
    either graphinv's paths (`paths`) or the ratio to graphinv's median and
    the verdict (`compared`)."""
    if cell.get("skipped"):
        return "not tried"
    values = cell_values(cell, ginac)
    median = seconds_stats.median(values)
    if median is None:
        return "failed"
    runs = cell["runs"]
    over = sum(run["status"] == "limit" for run in runs)
    interval = seconds_stats.median_interval(values)
    if median == INFINITY:
        text = f"{figures.over_limit_text(limit)} ({over} of {len(runs)} runs)"
    elif median == 0:
        text = "0 (< clock step)" + ("" if interval is None else
                                     f" [{figures.interval_text(interval, limit)}]")
    else:
        text = figures.median_text(median, interval, limit)
    notes = []
    if paths is not None:
        notes.append(f"{paths} path{'s' if paths != 1 else ''}")
    if compared is not None:
        if reference_median not in (None, INFINITY, 0) and median not in (0, INFINITY):
            notes.append(ratio_text(median, reference_median))
        notes.append(verdict_text(compared))
    if over and median != INFINITY:
        notes.append(f"{over} of {len(runs)} runs {figures.over_limit_text(limit)}")
    if any(run["status"] == "unchecked" for run in runs):
        notes.append("answer not checked")
    if any(run["status"] == "failed" for run in runs):
        notes.append("a run failed")
    return text + (f" ({'; '.join(notes)})" if notes else "")


def cross_check(results, reference):
    """Whether every checked answer of the row, in every column and run,
    gives the same value at the point; the reference column's value (or the
    most common one) decides who differs."""
    values = {}
    for column, cell in results.items():
        for run in cell["runs"]:
            if run["status"] == "ok":
                values.setdefault(column, set()).add(run["check"])
    if not values:
        return "no answer checked"
    everything = [value for column_values in values.values() for value in column_values]
    expected = (min(values[reference]) if len(values.get(reference, ())) == 1
                else max(set(everything), key=everything.count))
    differ = [column for column, column_values in values.items() if column_values != {expected}]
    if differ:
        return "DIFFERS: " + ", ".join(differ)
    return f"{len(values)} agree"


def _fastest(report, row, names):
    """(column, median) of the finished cell with the lowest median among
    `names`, or (None, None)."""
    medians = [(cell_median(row["results"][name], is_ginac(report, name)), name)
               for name in names if not row["results"][name].get("skipped")]
    medians = [(median, name) for median, name in medians if median not in (None, INFINITY)]
    if not medians:
        return None, None
    median, name = min(medians)
    return name, median


def _verdict_ratio(median, reference_median, limit):
    """A median over graphinv's; a bound where graphinv's is over the limit."""
    if reference_median in (None, INFINITY):
        return f"< {ratio_text(median, limit)}"
    if reference_median == 0 or median == 0:
        return "— (< clock step)"
    return ratio_text(median, reference_median)


def row_verdicts(report, row):
    """verdicts.row_comparisons of a row of `report`, computed once per
    report (the permutation tests are its slowest part)."""
    cache = report.setdefault("computed_comparisons", {})
    # The rows live as long as the report, so their ids stay theirs.
    if id(row) not in cache:
        cache[id(row)] = verdicts.row_comparisons(row, report["settings"])
    return cache[id(row)]


def groups(report):
    """(the peers' columns, GiNaC's columns but graphinv's)."""
    settings = report["settings"]
    peers = [column["name"] for column in settings["columns"] if column["group"] == "peer"]
    ginac = [column["name"] for column in settings["columns"]
             if column["group"] == "GiNaC" and column["name"] != settings["reference"]]
    return peers, ginac


def largest_rows(report):
    """Per family, its largest graph on which some column finished."""
    peers, ginac = groups(report)
    chosen = {}
    for row in report["rows"]:
        if row["family"] != "file" and (_fastest(report, row, peers)[0] or
                                        _fastest(report, row, ginac)[0]):
            if row["nodes"] >= chosen.get(row["family"], row)["nodes"]:
                chosen[row["family"]] = row
    return list(chosen.values())


def verdict_lines(report):
    """The counts of the page's verdicts, then per family, at its largest
    graph on which some column finished: the other system and the other
    GiNaC algorithm with the lowest median, each over graphinv's median,
    with its tested verdict."""
    settings = report["settings"]
    reference = settings["reference"]
    counted = {}
    for row in report["rows"]:
        for compared in row_verdicts(report, row).values():
            counted[compared["verdict"]] = counted.get(compared["verdict"], 0) + 1
    order = ["faster", "slower", verdicts.SAME_PATH, "~", verdicts.UNTESTABLE, verdicts.UNTESTED]
    lines = ["Every column against graphinv on every graph: " +
             ", ".join(f"{counted.get(verdict, 0)} {verdict}" for verdict in order) +
             f" (\"~\": not shown to differ by more than {verdicts.MARGIN:g}×; see \"How it was "
             "measured\" for the tests).", "",
             "| Family | n | graphinv s (this batch) [95 % interval] | Other system with the "
             "lowest median | its s (this batch) | / graphinv per round | verdict | Other GiNaC "
             "algorithm with the lowest median | its s (this batch) | / graphinv per round | "
             "verdict |", "|---|---|---|---|---|---|---|---|---|---|---|"]
    for row in largest_rows(report):
        reference_cell = row["results"][reference]
        reference_median = cell_median(reference_cell, True)
        compared = row_verdicts(report, row)
        cells = [row["family"], str(row["nodes"]),
                 cell_text(reference_cell, True, settings["limit_seconds"])]
        over = (f" (graphinv {figures.over_limit_text(settings['limit_seconds'])})"
                if reference_median in (None, INFINITY) else "")
        for names in groups(report):
            name, median = _fastest(report, row, names)
            if name is None:
                cells += ["none finished", "—", "—", "—"]
            else:
                cells += [name, figures.seconds_text(median),
                          round_ratio_text(reference_cell, row["results"][name]) + over,
                          verdict_text(compared[name])]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def used_cpus_text(report):
    """Which of the settings' CPUs the runs went to, where some had none:
    with the rounds in blocks of one per slot, --runs / slots blocks use
    that many CPUs at most."""
    settings = report["settings"]
    used = sorted({run["cpu"] for row in report["rows"] for cell in row["results"].values()
                   for run in cell["runs"] if "cpu" in run})
    idle = [cpu for cpu in settings["cpus"] if cpu not in used]
    if not used or not idle:
        return ""
    return (f" The runs went to CPUs {', '.join(map(str, used))} alone: {settings['runs']} "
            f"rounds make {settings['runs'] // len(settings['slots'])} blocks of "
            f"{len(settings['slots'])}, so CPUs {', '.join(map(str, idle))} had none.")


def method_lines(settings, report=None):
    """How it was measured: the runs, the slots, the jobs, the tests."""
    limit = settings["limit_seconds"]
    slots = settings["slots"]
    return [
        f"- {settings['runs']} runs per cell in interleaved rounds: round r of every column of "
        "a graph before round r + 1, so that a burst of load meets every column alike; a GiNaC "
        f"column's run r in GiNaC seed slot r mod {len(slots)} (slots {slots[0]}–{slots[-1]}, "
        "hash seeds and CLN's random state fixed and confirmed, the same slot for every GiNaC "
        "column in a round), under the inversion clock graphinv-time uses; the other systems "
        "do not use GiNaC and run as they are. "
        f"{settings['jobs']} job{'s' if settings['jobs'] != 1 else ''} at once, each pinned to "
        f"its own CPU (CPUs {', '.join(map(str, settings['cpus']))} of the allowed "
        f"{', '.join(map(str, settings['allowed_cpus']))}), round r on the (r div "
        f"{len(slots)}) mod {settings['jobs']}-th, so that every column of a round runs on one "
        "CPU and every slot meets every CPU alike (virtual CPUs of this machine were seen "
        "to differ in speed by half or more at one moment); the whole run took "
        f"{settings.get('duration', '—')}." + (used_cpus_text(report) if report else ""),
        f"- The limit, {limit:g} s, bounds the inversion alone (after "
        f"{settings['startup_seconds']} s allowed for start-up); the check gets a limit of its "
        "own after the inversion's time is written, and a check that does not finish leaves "
        "the time standing, marked \"answer not checked\". A cell takes no further rounds "
        "after a failed run. A GiNaC column (graphinv's included) takes every round on every "
        "graph, over the limit or not, so that its cell covers every slot; a peer system's "
        f"cell also stops after a run over the limit once it has {verdicts.MIN_RUNS} runs, and "
        "\"not tried\" marks a larger graph of a family on which that peer already had a run "
        "over the limit." + "".join(f" Left out: {text}." for text in
                                         settings.get("left_out", [])),
        "- Every time is wall-clock seconds of the inversion alone, measured inside the "
        "system (below, per column, with which clock).",
        "- A cell shows the median (a GiNaC column's over its slot medians, a peer's over its "
        "runs; a run over the limit counting as longer than any time) with its "
        "distribution-free 95 % interval in square brackets where there are enough values "
        "for one (6 or more); graphinv's cell names the paths its slots took (distinct "
        "fingerprints, the allocation count inside the inversion); every other cell its "
        "median over graphinv's and its verdict.",
        "- Verdicts against graphinv on the same graph. A GiNaC column: \"same path as "
        "graphinv\" where its fingerprint equals graphinv's in every slot, run for run (the "
        "same computation: a difference in seconds is the machine's), and no test; otherwise "
        f"{seconds_stats.PAIRED_TEST} (the reruns of each slot ranked within it). A peer system, "
        f"which has no slots: {verdicts.PEER_TEST} (each run a sample, against graphinv's "
        f"runs). Each test is made against graphinv's times scaled by {verdicts.MARGIN:g} (up "
        "where the column's median is higher, down where it is lower), so that a verdict means "
        f"a difference beyond {verdicts.MARGIN:g}×: rerun in another batch, a cell's ratio to "
        "graphinv on this shared machine moved by up to a half. Holm's correction over the "
        "tests of each graph's row (up to one per column); \"faster\" or \"slower\" only "
        "where the adjusted p is under 0.05, \"~\" otherwise (not shown to differ by more "
        f"than {verdicts.MARGIN:g}×; \"within {verdicts.MARGIN:g}×\" where the column's times "
        "lie on graphinv's side of the scaled ones, its p then counted as 1); a cell with "
        f"fewer than {verdicts.MIN_RUNS} timed runs on either side is not tested. A verdict "
        "is about this machine and these runs; the seconds carry its noise. `make "
        "bench-peers-recheck` reruns every faster or slower cell in a batch of its own "
        "(peers_recheck.md).",
        "- Every system declares the edge symbols in the order graphinv creates them "
        "(edge order) where it lets one declare an order.",
        "- Cross-check: the sum over all entries of the inverse of a random integer "
        "coefficient times the entry evaluated at a random rational point, the same "
        "point and coefficients for every column; every checked run of every column "
        "must give the same exact rational. It depends on every entry.",
    ]


def page(report):
    """The page's Markdown text from the study's report."""
    settings = report["settings"]
    names = [column["name"] for column in settings["columns"]]
    reference = settings["reference"]
    lines = ["# graphinv and its peers, side by side", ""] + headline_lines(report) + [""]
    lines += verdict_lines(report)
    lines += ["", "Written by `make bench-peers` (bench/peers/study.py) from peers.json; "
              "`bench/peers/study.py --report-only --results bench/results --plot "
              "docs/peers.png` redraws this page and the plot from it."]
    lines += ["", "## How it was measured", ""] + method_lines(settings, report)
    lines += ["", "## Machine and versions", ""]
    lines += report["machine"] + [report["load_at_end"]]
    if report["note"]:
        lines.append(f"- Note: {report['note']}")
    lines += ["- Debian's SymPy is 1.11. SymPy 1.14's `Matrix.inv()` was measured elsewhere "
              "(not by this suite) 10× faster or more on these graphs, for example cycle 40 in "
              "1.6 s and bidirectional chain 10 in 1.2 s: that is what a user upgrading SymPy "
              "would get in the SymPy inv column.",
              "", "## What each column times", ""]
    lines += [f"- {column['name']}: {column['what']}" for column in settings["columns"]]
    lines += ["", "## Seconds", "",
              "This batch's seconds; a cell's ratio is its median over graphinv's median.", "",
              "| Family | n | " + " | ".join(names) + " | Cross-check |",
              "|---|---|" + "---|" * len(names) + "---|"]
    for row in report["rows"]:
        results = row["results"]
        reference_median = cell_median(results[reference], True)
        compared = row_verdicts(report, row)
        cells = [cell_text(results[reference], True, settings["limit_seconds"],
                           paths=verdicts.reference_path_count(row, settings))]
        cells += [cell_text(results[name], is_ginac(report, name), settings["limit_seconds"],
                            reference_median, compared[name])
                  for name in names if name != reference]
        lines.append(f"| {row['family']} | {row['nodes']} | " + " | ".join(cells) +
                     f" | {cross_check(results, reference)} |")
    problems = [(row, column, number, run) for row in report["rows"]
                for column, cell in row["results"].items()
                for number, run in enumerate(cell["runs"], 1)
                if run["status"] in ("failed", "unchecked")]
    if problems:
        lines += ["", "## Runs that failed or were not checked", ""]
        lines += [f"- {row['family']} n={row['nodes']}, {column}, run {number}"
                  f"{', seed slot ' + str(run['slot']) if 'slot' in run else ''}: "
                  f"{run['status']}, {run.get('detail', '')}"
                  for row, column, number, run in problems]
    return "\n".join(lines) + "\n"


def plot_panels(report):
    """bench_plot's panels, a family each: every column's median seconds
    against n, graphinv and the other system with the lowest median at the
    family's largest graph emphasised, with its tested verdict in the title
    ("faster" or "slower" only where the test says so)."""
    settings = report["settings"]
    reference = settings["reference"]
    peers, _ = groups(report)
    largest = {row["family"]: row for row in largest_rows(report)}
    panels = []
    # Edge-list files given on the command line have no n to plot against.
    for family in dict.fromkeys(row["family"] for row in report["rows"] if row["family"] != "file"):
        rows = [row for row in report["rows"] if row["family"] == family]
        fastest, title = None, family
        if family in largest:
            row = largest[family]
            fastest, median = _fastest(report, row, peers)
        if fastest is not None:
            ratio = _verdict_ratio(median, cell_median(row["results"][reference], True),
                                   settings["limit_seconds"])
            verdict = row_verdicts(report, row)[fastest]["verdict"]
            said = {"faster": "faster than graphinv", "slower": "slower than graphinv",
                    "~": f"not shown to differ from graphinv by more than "
                         f"{verdicts.MARGIN:g}×"}.get(verdict, verdict)
            title = (f"{family} n={row['nodes']}: {fastest} {ratio} graphinv's median, "
                     f"{said} (Holm)")
        panels.append({"title": title, "limit": settings["limit_seconds"],
                       "series": [_plot_series(report, column, rows, reference, fastest)
                                  for column in settings["columns"]]})
    return panels


def _plot_series(report, column, rows, reference, fastest):
    """One column's medians against n, the rows over the limit apart."""
    ginac = column["group"] == "GiNaC"
    medians = [(row["nodes"], cell_median(row["results"][column["name"]], ginac))
               for row in rows]
    marked = column["name"] in (reference, fastest)
    return {"name": column["name"], "points": [(n, m) for n, m in medians if m and m != INFINITY],
            "over": [n for n, m in medians if m == INFINITY], "emphasis": marked,
            "muted": not marked, "dashed": ginac and column["name"] != reference}
