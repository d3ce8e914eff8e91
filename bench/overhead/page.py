"""overhead.md from overhead.json alone (bench/overhead/study.py writes
both): each column's milliseconds per run of a tiny graph, the parts a run
of graphinv-time adds to a bare run (paired round by round), and
graphinv-time's cost per run against a bare run, each as the median over
rounds with its distribution-free 95 % interval."""


from graphinv_time.stats import seconds_stats
from common import report_common

# The columns overhead/study.py times, in its order, and what each runs.
COLUMN_WORDS = {
    "bare": "graphinv alone",
    "seed_libraries": "graphinv with the seed and random-state libraries preloaded in its slot",
    "preloads": "graphinv with every preload and variable graphinv-time sets (the clock too)",
    "setpriv_env": "the same with setpriv --pdeathsig and env in front, as graphinv-time "
                   "started it before the clock set the parent-death signal",
    "run": "graphinv_run.run, graphinv-time's run of graphinv (scratch, wait, logs read)",
    "graphinv_time": "one graphinv-time process of the batch's runs, start-up included",
    "graphinv_time_single": "one graphinv-time process of a single run",
    "bare_c": "graphinv alone, spawned by a loop in C (graphinv_spawn_loop), nothing between "
              "runs",
    "preloads_c": "graphinv with every preload, spawned by the same loop in C, its logs removed "
                  "after each run as graphinv-time removes them",
}
# Columns a batch's loop in C times itself: its round value is its seconds a
# run; absent from pages made before they were measured.
LOOPS = ("bare_c", "preloads_c")
# Columns whose round value is one process's whole seconds, not seconds a run.
PROCESSES = ("graphinv_time", "graphinv_time_single")
# The goal a run of graphinv-time is held to, and when it is done.
GOAL_MS = 1.0
DONE_RATIO = 1.5
# The cost a run is held to now: a run of the tool, its preloads included,
# against a bare run of graphinv.
RATIO_GOAL = 1.10


def per_run(entry, runs):
    """{figure: milliseconds per run} of one round: every column's, the
    graphinv-time process's whole seconds over its runs, and its cost per
    run, the single-run process taken off."""
    seconds = entry["seconds"]
    figures = {column: 1000 * value for column, value in seconds.items()
               if column not in PROCESSES}
    figures["graphinv_time"] = 1000 * seconds["graphinv_time"] / runs
    figures["tool_per_run"] = 1000 * (seconds["graphinv_time"] -
                                      seconds["graphinv_time_single"]) / max(runs - 1, 1)
    return figures


# Each part: (name, the figure it is of, the figure it is over).
PARTS = [
    ("the seed libraries", "seed_libraries", "bare"),
    ("the clock (its start, its readings, its log)", "preloads", "seed_libraries"),
    ("setpriv and env in front (no longer run)", "setpriv_env", "preloads"),
    ("graphinv_run.run's mechanics", "run", "preloads"),
    ("the rest of graphinv-time's sweep, a run", "tool_per_run", "run"),
    ("graphinv-time over a bare run", "tool_per_run", "bare"),
    ("Python's spawning of a bare run over a loop in C's", "bare", "bare_c"),
    ("every preload, both spawned by the loop in C", "preloads_c", "bare_c"),
    ("graphinv-time over a bare run spawned in C", "tool_per_run", "bare_c"),
]


def centre(values):
    """(median, interval or None) of `values`."""
    return seconds_stats.median(values), seconds_stats.median_interval(values)


def cell(values, digits=3):
    """A median and its interval in milliseconds."""
    middle, interval = centre(values)
    text = f"{middle:.{digits}f}"
    return text if interval is None else \
        f"{text} [{interval[0]:.{digits}f}–{interval[1]:.{digits}f}]"


def figures_of(report):
    """{figure: its milliseconds per run, round by round}."""
    runs = report["settings"]["runs_per_batch"]
    rounds = [per_run(entry, runs) for entry in report["rounds"]]
    return {figure: [made[figure] for made in rounds] for figure in rounds[0]}


def headline(made):
    over = [tool - bare for tool, bare in zip(made["tool_per_run"], made["bare"])]
    ratio = [tool / bare for tool, bare in zip(made["tool_per_run"], made["bare"])]
    middle, _ = centre(over)
    times, _ = centre(ratio)
    verdict = (f"within the goal of {GOAL_MS:g} ms over a bare run" if middle <= GOAL_MS else
               f"above the goal of {GOAL_MS:g} ms over a bare run")
    done = "done" if times <= DONE_RATIO else "not done"
    return (f"> What carries to another batch: a run of graphinv-time takes {cell(ratio, 2)} × "
            f"a bare run of graphinv, {cell(over)} ms over it (a bare run: "
            f"{cell(made['bare'])} ms): {verdict}, and {done} by the mark of {DONE_RATIO:g} × "
            f"a bare run. {ratio_goal_text(made)} The columns were interleaved "
            "round by round in one batch on one CPU, so each part is the difference of two "
            f"columns within a round. {report_common.BATCH_SECONDS}")


def ratio_goal_text(made):
    """Whether a run of graphinv-time and its preloads meets RATIO_GOAL ×
    a bare run, against each bare loop the page holds."""
    found = []
    for bare, words in (("bare", "spawned from Python"), ("bare_c", "spawned by a loop in C")):
        if bare in made:
            ratio = [tool / base for tool, base in zip(made["tool_per_run"], made[bare])]
            found.append(f"{cell(ratio, 2)} × a bare run {words}")
    verdict = "met" if all(centre([tool / base for tool, base in zip(
        made["tool_per_run"], made[bare])])[0] <= RATIO_GOAL
        for bare in ("bare", "bare_c") if bare in made) else "not met"
    return f"Against the goal of {RATIO_GOAL:.2f} × a bare run: {' and '.join(found)}, {verdict}."


def column_lines(report, made):
    lines = ["## Milliseconds a run, by column", "",
             "| Column | What runs | ms a run, median [95 % interval] |", "|---|---|---|"]
    for column, words in COLUMN_WORDS.items():
        if column == "graphinv_time_single" or column not in made:
            continue
        lines.append(f"| {column} | {words} | {cell(made[column])} |")
    lines.append(f"| tool_per_run | graphinv-time's cost a run: the batch's process less the "
                 f"single run's, over the runs but one | {cell(made['tool_per_run'])} |")
    return lines


def part_lines(made):
    lines = ["## The parts, paired within each round", "",
             "| Part | ms a run, median [95 % interval] |", "|---|---|"]
    for name, figure, base in PARTS:
        if figure not in made or base not in made:
            continue
        differences = [a - b for a, b in zip(made[figure], made[base])]
        lines.append(f"| {name} | {cell(differences)} |")
    return lines


def settings_lines(report):
    settings = report["settings"]
    rounds = len(report["rounds"])
    interval = seconds_stats.median_interval(list(range(rounds)))
    coverage = "too few rounds for one" if interval is None else \
        f"distribution-free, {100 * interval[2]:.1f} %"
    return ["## How it was measured", "",
            f"`make bench-overhead` (bench/overhead/study.py; this page by "
            f"bench/overhead/page.py from overhead.json alone): {settings['graph']} in seed "
            f"slot {settings['slot']}, {rounds} rounds, each running every column's batch of "
            f"{settings['runs_per_batch']} runs once, the columns' order reversed every other "
            f"round, all on CPU {settings['timed_cpu']}{share_text(settings)}. A run's wall "
            "seconds are the "
            "benchmark's own clock from start to reaping, the same for every column (the loop "
            "in C keeps its own, the same way); a round's value is its batch's seconds over its "
            "runs. The columns with preloads remove the run's logs after each run, as "
            "graphinv-time does: writing over a log left in place costs a run far more on some "
            "file systems. Intervals are over the rounds "
            f"({coverage}). Nothing runs in front of graphinv now: the clock sets the "
            "parent-death signal inside the program, so setpriv and env are timed only to show "
            "what they cost.", ""]


def share_text(settings):
    """Of which CPUs the study was given, where the page says."""
    allowed = settings.get("allowed_cpus")
    if not allowed:
        return ""
    return (f", the first of the {len(allowed)} CPUs given to the study (CPUs "
            f"{', '.join(map(str, allowed))}, with taskset) of a machine running other work, "
            "whose load is below")


def page(report):
    """The page's Markdown text from the study's report."""
    made = figures_of(report)
    lines = (["# What graphinv-time costs a run", "", headline(made), ""]
             + column_lines(report, made) + [""] + part_lines(made) + [""]
             + settings_lines(report) + ["## Machine", ""] + report["machine"]
             + [report["load_at_end"]]
             + ([f"- Note: {report['note']}"] if report["note"] else []))
    return "\n".join(lines) + "\n"
