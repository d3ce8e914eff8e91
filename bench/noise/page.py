"""noise.md from noise.json alone (bench/noise/study.py writes both): each
side's spread of wall and CPU seconds over reruns of one path, the busy side
against the idle one by graphinv-time compare's test, which figure
graphinv-time reports first, and the runs a side its test needs for 1.2x."""


from graphinv_time.model import records
from graphinv_time.report import figures
from graphinv_time.stats import seconds_stats, verdicts
from common import report_common

SIDES = ("idle", "busy")
FIGURES = ("wall", "cpu")


def side_runs(report, side):
    return [run for run in report["runs"] if run["side"] == side and not run["over_limit"]]


def spread(values):
    """(median, lowest, highest, (highest - lowest) / median in percent)."""
    centre = seconds_stats.median(values)
    return centre, min(values), max(values), 100 * (max(values) - min(values)) / centre


def spread_cells(values):
    centre, low, high, percent = spread(values)
    text = figures.seconds_text
    return [text(centre), f"{text(low)}–{text(high)}", f"{percent:.1f} %"]


def fingerprint_cell(runs):
    prints = sorted({run["fingerprint"] for run in runs})
    return f"{prints[0]:,} in all {len(runs)}" if len(prints) == 1 else \
        f"{len(prints)} different: " + ", ".join(f"{p:,}" for p in prints)


def headline_lines(comparisons, runs):
    """What carries to another batch: busy over idle in alternating rounds,
    and the fingerprints."""
    if not comparisons:
        return []
    said = []
    for figure, found in comparisons.items():
        interval = found["ratio_interval"]
        verdict = verdicts.decide([dict(found)])[0]["verdict"]
        said.append(f"{figure} {found['ratio']:.3f}"
                    + ("" if interval is None else f" [{interval[0]:.3f}–{interval[1]:.3f}]")
                    + f" (p {found['p']:.2g}, {verdict})")
    prints = {run["fingerprint"] for run in runs if not run["over_limit"]}
    held = (f"one fingerprint, {min(prints):,}, in every run of both sides" if len(prints) == 1
            else f"{len(prints)} fingerprints among the runs")
    return [f"What carries to another batch: busy over idle, the two sides alternating round "
            f"by round in one batch: {', '.join(said)}; and {held}. "
            f"{report_common.BATCH_SECONDS}", ""]


def header_lines(report):
    settings = report["settings"]
    graph = report_common.label(settings["graph"])
    return ["# The noise of reruns of one path", ""] + headline_lines(
        busy_comparisons(report), report["runs"]) + [
            "Written by `make bench-noise` (bench/noise/study.py, this page by "
            "bench/noise/page.py from noise.json alone). "
            f"{graph} in seed slot {settings['slot']} ({settings['slot_chosen']}), "
            f"{settings['runs_per_side']} runs on each side, each a graphinv run timed by the "
            f"preloaded clock on CPU {settings['timed_cpu']}, one at a time, pinned. Idle: "
            f"CPU {settings['burner_cpu']} ({settings['burner_relation']}) left alone. Busy: a "
            f"burner pinned to CPU {settings['burner_cpu']}, started "
            f"{settings['burner_warmup_seconds']:g} s before the run and killed after it, a "
            "Python loop of `bytes.count` over 64 MiB, which streams memory through the caches "
            "the CPUs share. The two sides alternate, round by round, idle first in odd "
            "rounds. Every run takes the same path where the fingerprints agree.",
            "", "## Machine", ""] + report["machine"] + (
                [f"- Note: {report['note']}"] if report["note"] else [])


def spread_lines(report):
    lines = ["", "## Spread of one path's reruns", "",
             "Spread: (slowest − fastest) / median of the side's runs.", "",
             "Seconds are this batch's; the spreads are within it.", "",
             "| Side | Runs | Fingerprints | Wall median s | Wall range s | Wall spread | "
             "CPU median s | CPU range s | CPU spread | Wall − CPU, median ms |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for side in SIDES:
        runs = side_runs(report, side)
        if not runs:
            continue
        off_cpu = seconds_stats.median([run["wall_seconds"] - run["cpu_seconds"] for run in runs])
        lines.append(f"| {side} | {len(runs)} | {fingerprint_cell(runs)} | " +
                     " | ".join(spread_cells([run["wall_seconds"] for run in runs])) + " | " +
                     " | ".join(spread_cells([run["cpu_seconds"] for run in runs])) +
                     f" | {1000 * off_cpu:.1f} |")
    return lines


def as_slot_runs(runs, figure):
    """`runs` as seconds_stats takes them, the `figure` seconds as the time."""
    return [records.Run(slot=0, run=index, wall_seconds=run[f"{figure}_seconds"],
                        fingerprint=run["fingerprint"]) for index, run in enumerate(runs)]


def busy_comparisons(report):
    """{figure: seconds_stats.compare_runs(idle, busy, paired)} in the one slot."""
    idle, busy = side_runs(report, "idle"), side_runs(report, "busy")
    if not idle or not busy:
        return {}
    return {figure: seconds_stats.compare_runs(as_slot_runs(idle, figure),
                                            as_slot_runs(busy, figure), paired=True)
            for figure in FIGURES}


def comparison_lines(comparisons):
    lines = ["", "## Busy against idle", "",
             f"graphinv-time compare's test on the two sides ({seconds_stats.PAIRED_TEST}, here "
             "in the one slot: the exact Mann–Whitney test), α = 0.05, and its verdict "
             "(graphinv_time.stats.verdicts: faster or slower where the test says so and the "
             "interval lies beyond 1), each figure a comparison of its own.", "",
             "| Figure | Busy / idle, medians | 95 % interval | p | Verdict | Same path |",
             "|---|---|---|---|---|---|"]
    for figure, found in comparisons.items():
        interval = found["ratio_interval"]
        verdict = verdicts.decide([dict(found)])[0]["verdict"]
        lines.append(f"| {figure} | {found['ratio']:.3f} | "
                     f"{'—' if interval is None else f'{interval[0]:.3f}–{interval[1]:.3f}'} | "
                     f"{found['p']:.2g} | {verdict} | "
                     f"{'yes' if found['same_path'] else 'no'} |")
    return lines


def first_figure_lines(report):
    idle = side_runs(report, "idle")
    if not idle:
        return []
    wall = spread([run["wall_seconds"] for run in idle])
    cpu = spread([run["cpu_seconds"] for run in idle])
    waited = max(run["wall_seconds"] - run["cpu_seconds"] for run in report["runs"]
                 if not run["over_limit"])
    return ["", "## Which figure graphinv-time reports first", "",
            "Wall seconds: graphinv-time's table and CSV give the wall-clock median first "
            "(`median_s`) and the thread's CPU seconds beside it (`cpu_median_s`). The wall "
            "time is what graphinv itself measures (its two time() calls) and what a user "
            "waits for; the CPU seconds leave out only the time the thread was off the CPU, "
            "not the caches and memory it shares, so they are the check beside it: where the "
            "two part, the run waited. Here, idle, the wall median is "
            f"{figures.seconds_text(wall[0])} s and the CPU median "
            f"{figures.seconds_text(cpu[0])} s, spreads {wall[3]:.1f} % and "
            f"{cpu[3]:.1f} %; in no run of either side did the wall seconds exceed the CPU "
            f"seconds by more than {1000 * waited:.1f} ms. " + (
                "So the threads were on their CPU throughout: what spreads is how fast they "
                "ran, which CPU seconds do not take out either."
                if waited < 0.01 * wall[0] else
                "Where the two part, the CPU seconds show the time a run waited.")]


def power_lines(report):
    power = report.get("power")
    if not power:
        return []
    names = [name for name in power["needed"]]
    needed = ", ".join(f"{name.replace('_', ' ')}: " +
                       (f"{runs}" if runs is not None else
                        f"more than {power['table'][-1]['runs']}")
                       for name, runs in power["needed"].items())
    lines = ["", "## Runs a side to see 1.2×", "",
             f"Simulated from the measured spread: {power['simulations']} draws for each count "
             "of runs a side, each run the side's measured median times one measured run's "
             f"ratio to it (drawn with replacement), the slower side {power['ratio']:g}× that; "
             "tested as graphinv-time compare tests (the permutation test within the slot, "
             f"α = {power['alpha']:g}), a draw counting where it finds the slower side slower. "
             f"Fewest runs a side that find it in {100 * power['target_power']:.0f} % of draws "
             f"— {needed} (each share from {power['simulations']} draws, so good to a few "
             f"points). Four runs a side are the fewest with which this test can reach "
             "p < 0.05 at all (the smallest two-sided p of 4 against 4 is 0.029).", "",
             "| Runs a side | " + " | ".join(name.replace("_", " ") for name in names) + " |",
             "|---|" + "---|" * len(names)]
    for row in power["table"]:
        lines.append(f"| {row['runs']} | " + " | ".join(
            f"{100 * row[name]:.0f} %" if name in row else "—" for name in names) + " |")
    return lines


def every_run_lines(report):
    lines = ["", "## Every run", "", "| Round | Side | Wall s | CPU s | Fingerprint |",
             "|---|---|---|---|---|"]
    for run in report["runs"]:
        if run["over_limit"]:
            lines.append(f"| {run['round']} | {run['side']} | over the limit | — | — |")
            continue
        lines.append(f"| {run['round']} | {run['side']} | "
                     f"{run['wall_seconds']:.4f} | {run['cpu_seconds']:.4f} | "
                     f"{run['fingerprint']:,} |")
    return lines


def page(report):
    """The page's Markdown text from the study's report."""
    lines = (header_lines(report) + spread_lines(report) +
             comparison_lines(busy_comparisons(report)) + first_figure_lines(report) +
             power_lines(report) + every_run_lines(report))
    return "\n".join(lines) + "\n"
