"""instructions.md from instructions.json alone (bench/instructions/study.py
writes both)."""


from common import bench_common
from common.instruction_counts import count_text, counted, path_counts, runs_of
from graphinv_time.report import figures
from graphinv_time.run import callgrind
from graphinv_time.stats import instruction_stats, seconds_stats

LEFT_OUT_SLOWDOWN = 50  # said of graphs left out where no graph was counted


def slot_cost(members):
    """(native seconds, callgrind seconds) of one slot's runs: the medians
    over its runs that finished both ways."""
    finished = [run for run in members if not run.over_limit and run.callgrind_seconds]
    if not finished:
        return None
    return (seconds_stats.median([run.wall_seconds for run in finished]),
            seconds_stats.median([run.callgrind_seconds for run in finished]))


def cost(runs):
    """(native s, callgrind s, slowdown): each the median over slots of the
    slot's native inversion, its whole run under callgrind, and their ratio."""
    costs = [found for found in map(slot_cost, seconds_stats.by_slot(runs).values()) if found]
    return (seconds_stats.median([native for native, _ in costs]),
            seconds_stats.median([under for _, under in costs]),
            seconds_stats.median([under / native for native, under in costs]))


def figures_of(entry):
    """A counted graph's figures: {"counts" ({slot: count}), "median",
    "interval" ((low, high, coverage) or None), "paths", "mismatched" (slots
    whose reruns differed), "checked" (whether any slot had reruns),
    "native", "callgrind", "slowdown"}."""
    runs = runs_of(entry)
    counts = instruction_stats.slot_counts(runs)
    native, under, slowdown = cost(runs)
    return {"counts": counts, "median": seconds_stats.median(list(counts.values())),
            "interval": seconds_stats.median_interval(list(counts.values())),
            "paths": path_counts(counts), "mismatched": instruction_stats.mismatched_slots(runs),
            "checked": instruction_stats.reruns_checked(runs),
            "native": native, "callgrind": under, "slowdown": slowdown}


def median_cell(made):
    interval = made["interval"]
    if interval is None:
        return count_text(made["median"])
    return f"{count_text(made['median'])} [{count_text(interval[0])}–{count_text(interval[1])}]"


def slowdown_text(value):
    return "—" if value is None else f"{value:.0f}×"


def table_row(entry, made, slots):
    counts = made["counts"]
    return ([entry["family"], str(entry["nodes"]), median_cell(made), str(len(made["paths"]))]
            + [count_text(counts.get(slot)) for slot in slots]
            + [figures.seconds_text(made["native"]), figures.seconds_text(made["callgrind"]),
               slowdown_text(made["slowdown"])])


def slots_of(document):
    """Every slot any counted graph ran in, in order."""
    return sorted({run["slot"] for entry in counted(document) for run in entry["runs"]})


def slot_list_text(slots):
    """"slot 4" or "slots 0, 1, 2"."""
    return ("slot " if len(slots) == 1 else "slots ") + ", ".join(map(str, slots))


def slots_text(slots):
    if slots == list(range(slots[0], slots[-1] + 1)) and len(slots) > 2:
        return f"{slots[0]}–{slots[-1]}"
    return ", ".join(map(str, slots))


def reruns_sentence(document, made_all):
    """What the page says of reruns: checked and alike, checked and where
    they differed, or one run a slot since reruns count alike."""
    if not any(made["checked"] for made in made_all.values()):
        return ("One run a slot was made: reruns of a slot count the same instructions "
                "(graphinv-time(7), INSTRUCTION COUNTS).")
    differ = [f"{entry['family']} n={entry['nodes']} ({slot_list_text(made['mismatched'])})"
              for entry, made in zip(counted(document), made_all.values()) if made["mismatched"]]
    runs = document["settings"]["runs_per_slot"]
    if differ:
        return f"Reruns ({runs} a slot) DIFFERED in " + "; ".join(differ) + "."
    return f"Checked with {runs} runs a slot: every slot's reruns counted the same instructions."


def left_out(document):
    """The graphs left out over the budget, in the study's order."""
    return [entry for entry in document["results"]["graphs"] if entry.get("left_out")]


def left_out_reason(document, slowdown):
    budget = document["settings"]["budget_seconds"]
    return (f"not counted: its inversion takes over {budget:g} s natively, about "
            f"{slowdown:.0f} times that under callgrind")


# Below this native inversion, valgrind's start-up (about half a second)
# makes most of a run under callgrind, and the slowdown says little of a
# graph left out for its length.
LONG_NATIVE_SECONDS = 0.1


def long_slowdowns(made_all):
    """The slowdowns of the graphs whose native inversion took at least
    LONG_NATIVE_SECONDS."""
    return [made["slowdown"] for made in made_all.values()
            if made["slowdown"] and made["native"] >= LONG_NATIVE_SECONDS]


def batch_slowdown(made_all):
    """The median slowdown of the long graphs (of all where none is long),
    or LEFT_OUT_SLOWDOWN where none was measured."""
    values = long_slowdowns(made_all) or [made["slowdown"] for made in made_all.values()
                                          if made["slowdown"]]
    return seconds_stats.median(values) if values else LEFT_OUT_SLOWDOWN


def interval_words(slots):
    """What the interval of `slots` slots is, for the headline."""
    k, coverage = seconds_stats.interval_rank(slots)
    if k is None:
        return f"no interval ({slots} slots are too few for a distribution-free 95 % one)."
    ends = "the fewest and the most" if k == 1 else f"the {k}th fewest and most"
    return (f"its distribution-free 95 % interval (with {slots} slots {ends}, "
            f"{100 * coverage:.1f} %).")


def headline(document, made_all):
    """The paragraph that says what carries, over what, and what it cost."""
    settings = document["settings"]
    one_path = sum(len(made["paths"]) == 1 for made in made_all.values())
    slowdowns = [made["slowdown"] for made in made_all.values() if made["slowdown"]]
    slots = slots_of(document)
    lines = [f"What carries to another batch, and to another machine running the same build: "
             f"the instructions callgrind counts inside the inversion. {len(made_all)} graphs of "
             f"the suite's families were counted in seed slots {slots_text(slots)}; each slot's "
             "count is below, with the median over the slots and "
             + interval_words(len(slots)) + " " + reruns_sentence(document, made_all),
             f"The paths are the slots' counts grouped, each group every count up to its fewest "
             f"× {1 + seconds_stats.PATH_TOLERANCE:g} ({100 * seconds_stats.PATH_TOLERANCE:g} %): "
             f"{one_path} of {len(made_all)} graphs took one path in every slot.",
             "The counts are GiNaC's own plus the clock's fixed "
             f"{callgrind.CLOCK_INSTRUCTIONS} instructions: unlike those of earlier pages, they "
             "hold none of the clock's malloc wrapper, which added 5 instructions to every "
             "allocation (0.4–0.7 % of a count)."]
    long = long_slowdowns(made_all)
    if slowdowns:
        lines.append(f"The cost: a whole run under callgrind took {min(slowdowns):.0f} to "
                     f"{max(slowdowns):.0f} times the native inversion (the median over a "
                     f"graph's slots; {seconds_stats.median(slowdowns):.0f}× over the graphs)"
                     + (f"; {min(long):.0f} to {max(long):.0f} times (median "
                        f"{seconds_stats.median(long):.0f}×) for the {len(long)} graphs whose "
                        f"native inversion took {LONG_NATIVE_SECONDS:g} s or more, valgrind's "
                        "start-up of about half a second making most of the others'" if long else "")
                     + ". Seconds, native or under callgrind, are this batch's and do not carry; "
                     "the counts and the fingerprints do.")
    if left_out(document):
        lines.append(f"{len(left_out(document))} graphs were left out: their native inversion "
                     f"takes over the budget of {settings['budget_seconds']:g} s (the median in "
                     f"{settings['native_source']}).")
    return "> " + "\n> ".join(lines)


def table(columns, rows):
    return (["| " + " | ".join(columns) + " |", "|" + "---|" * len(columns)]
            + ["| " + " | ".join(row) + " |" for row in rows])


def path_lines(document, made_all):
    """Each graph of more than one path: its paths' fewest counts and slots,
    and how many paths the fingerprints tell apart."""
    lines = []
    for entry, made in zip(counted(document), made_all.values()):
        if len(made["paths"]) > 1:
            groups = "; ".join(f"{count_text(fewest)} ({slot_list_text(members)})"
                               for fewest, members in made["paths"])
            prints = len(seconds_stats.paths(seconds_stats.by_slot(runs_of(entry))))
            lines.append(f"- {entry['family']} n={entry['nodes']}: {groups}; by the "
                         f"fingerprint {prints} path{'s' if prints != 1 else ''}")
    return lines or ["Every graph took one path in every slot."]


def other_lines(document, made_all):
    """The graphs left out or that failed, with why."""
    reason = left_out_reason(document, batch_slowdown(made_all))
    rows = [[entry["family"], str(entry["nodes"]),
             figures.seconds_text(entry["native_summary_seconds"])
             if entry["native_summary_seconds"] is not None else "over its limit", reason]
            for entry in left_out(document)]
    rows += [[entry["family"], str(entry["nodes"]), "—", f"failed: {entry['failed']}"]
             for entry in document["results"]["graphs"] if "failed" in entry]
    if not rows:
        return []
    return (["", "## Graphs not counted", "",
             f"Budget: {document['settings']['budget_seconds']:g} s, against each graph's "
             f"median native inversion in {document['settings']['native_source']} "
             "(`make bench`, another batch).", ""]
            + table(["Family", "n", "Native median s (suite)", "Why"], rows))


def settings_lines(document):
    settings = document["settings"]
    build = document["results"].get("build") or {}
    return ["", "## How it was measured", "",
            f"One `graphinv-time --measure instructions --slots {settings['slots']} --runs "
            f"{settings['runs_per_slot']} --jobs {settings['jobs']} --format json` process a "
            "graph, through the shipped tool: each run natively in its slot, then again under "
            "valgrind's callgrind, instrumented from the inversion clock's first reading to its "
            "second, so that only the inversion is counted, plus the clock's own "
            f"{callgrind.CLOCK_INSTRUCTIONS} instructions in every count (the end of its first "
            "reading, the start of its second) and none per allocation: the clock preloaded "
            "under callgrind has no malloc wrapper, and callgrind's own count of the calls to "
            "malloc stands for the allocations there; the run under callgrind must take the "
            f"native run's path (the fingerprint: {settings['fingerprint']}). Counted with GiNaC "
            f"{build.get('ginac_version')}, CLN {build.get('cln_version')}, graphinv "
            f"{build.get('graphinv_version')} (sha256 {str(build.get('graphinv_sha256'))[:12]}); "
            "another build counts other instructions. Native s: the median over slots of the "
            "native inversion; callgrind s: of the whole run under callgrind, start-up "
            "included; slowdown: the median over slots of the one over the other."
            + (f" The study took {settings['duration']}." if settings.get("duration") else "")]


def page(document):
    """The Markdown page of an instructions.json envelope."""
    made_all = {(entry["family"], entry["nodes"]): figures_of(entry)
                for entry in counted(document)}
    slots = slots_of(document)
    lines = ["# Instructions inside the inversion: what carries to another batch", "",
             "Written by `make bench-instructions` (bench/instructions/study.py, this page by "
             "bench/instructions/page.py from instructions.json alone).", "",
             headline(document, made_all), "", "## Instructions per graph", ""]
    lines += table(["Family", "n", "Median Ir [95 % interval]", "Paths"]
                   + [f"Ir slot {slot}" for slot in slots]
                   + ["Native s (this batch)", "Callgrind s", "Slowdown"],
                   [table_row(entry, made, slots)
                    for entry, made in zip(counted(document), made_all.values())])
    lines += ["", "## Paths by count", ""] + path_lines(document, made_all)
    lines += other_lines(document, made_all) + settings_lines(document)
    lines += ["", "## Machine", ""] + bench_common.machine_lines(document["machine"])
    lines += [bench_common.load_at_end_line(document)]
    lines += [f"- Note: {document['note']}"] if document["note"] else []
    return "\n".join(lines) + "\n"
