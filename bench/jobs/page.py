"""jobs.md, and the README's quote of its verdict, from jobs.json alone
(bench/jobs/study.py writes both)."""


from graphinv_time.report import figures
from common import report_common
from graphinv_time.stats import seconds_stats


def finished(runs):
    return [run["inversion"] for run in runs if run["status"] == "ok"]


def median_text(runs, limit):
    """The median of runs, one over the limit counting as longer than any."""
    median = report_common.median_over_limit(finished(runs), len(runs) - len(finished(runs)))
    return figures.median_text(median, None, limit)


def runs_by(graph, jobs):
    """{slot: [runs]} of a graph at `jobs`, over every round."""
    slots = {}
    for sweep in graph["sweeps"]:
        if sweep["jobs"] == jobs:
            for run in sweep["runs"]:
                slots.setdefault(run["slot"], []).append(run)
    return slots


def slot_ratios(graph, jobs):
    """Per slot finished in every run at both, its median seconds at `jobs`
    over its median at 1: the slowdown of the same path beside neighbours."""
    alone, beside = runs_by(graph, 1), runs_by(graph, jobs)
    ratios = []
    for slot, runs in beside.items():
        base = alone.get(slot, [])
        if runs and base and len(finished(runs)) == len(runs) and len(finished(base)) == len(base):
            ratios.append(seconds_stats.median(finished(runs))
                          / seconds_stats.median(finished(base)))
    return ratios


def wall(graph, jobs):
    """The median wall seconds of a graph's sweeps at `jobs`."""
    return seconds_stats.median([sweep["wall_seconds"] for sweep in graph["sweeps"]
                                 if sweep["jobs"] == jobs])


def fingerprints(graph):
    """(slots whose finished runs did not all count the same, distinct counts
    over the slots): the same path at every N means the first is empty."""
    counts = {}
    for sweep in graph["sweeps"]:
        for run in sweep["runs"]:
            if "allocations" in run:
                counts.setdefault(run["slot"], set()).add(run["allocations"])
    differing = sorted(slot for slot, seen in counts.items() if len(seen) > 1)
    return differing, len({count for seen in counts.values() for count in seen})


def percent(ratio):
    return f"{int(round((ratio - 1) * 100)):+d} %"


def penalty_text(ratios):
    if not ratios:
        return "—"
    middle, low, high = (percent(value) for value in (seconds_stats.median(ratios), min(ratios),
                                                      max(ratios)))
    return f"{middle} ({low} to {high})"


def quote(document):
    """The verdict: the penalty at each N over every graph's slots, the wall
    time of the first graph's sweep, and whether the fingerprints held."""
    settings, graphs = document["settings"], document["results"]["graphs"]
    beside = [jobs for jobs in settings["jobs"] if jobs > 1]
    pooled = [f"{percent(seconds_stats.median(ratios))} at --jobs {jobs}"
              for jobs in beside if (ratios := [r for g in graphs for r in slot_ratios(g, jobs)])]
    first = graphs[0]
    walls = [f"{wall(first, jobs) / wall(first, 1):.2f} at --jobs {jobs}" for jobs in beside]
    held = all(not fingerprints(graph)[0] for graph in graphs)
    return (f"> On this machine ({document['machine']['logical_cpus']} CPUs, "
            f"{document['machine']['cpu_model']}), a slot's inversion made beside others took "
            f"{', '.join(pooled)} against the same slot alone (the median over every graph's "
            f"finished slots). graphinv-time's sweep of {first['graph']} over "
            f"{settings['slots']} slots took {', '.join(walls)} of its --jobs 1 wall time "
            f"({figures.seconds_text(wall(first, 1))} s in this batch). "
            + ("Every slot's fingerprint was the same at every N." if held else
               "Some slots' fingerprints differed between N: see the page."))


def fingerprint_text(graph):
    differing, paths = fingerprints(graph)
    where = ("same in every slot" if not differing
             else "differ in slots " + ", ".join(map(str, differing)))
    return f"{where} ({paths} paths)"


def wall_text(graph, jobs):
    text = f"{figures.seconds_text(wall(graph, jobs))} s"
    return text if jobs == 1 else f"{text} ({wall(graph, jobs) / wall(graph, 1):.2f})"


def table(title, text, columns, rows):
    """A section of the page: its heading, a paragraph, and a table of
    `rows` (lists of cells) under `columns`."""
    return (["", f"## {title}", "", text, "", "| " + " | ".join(columns) + " |",
             "|" + "---|" * len(columns)] + ["| " + " | ".join(row) + " |" for row in rows])


def machine_lines(document):
    found = document["machine"]
    packages = ", ".join(f"{name} {version}" for name, version in found["packages"].items())
    lines = ["", "## Machine", "",
             f"- {found['cpu_model']}, {found['logical_cpus']} logical CPUs, this run allowed "
             f"{len(found['affinity'] or [])} of them",
             f"- load average (1, 5, 15 min) {found['load_at_start']} at the start, "
             f"{found['load_at_end']} at the end",
             f"- {found['distribution']['name']} ({found['distribution']['debian_version']}), "
             f"Linux {found['kernel']}, {packages}",
             f"- {found['date']}"]
    return lines + ([f"- {document['note']}"] if document["note"] else [])


def page(document):
    settings, graphs = document["settings"], document["results"]["graphs"]
    counts = settings["jobs"]
    beside = [jobs for jobs in counts if jobs > 1]
    lines = ["# Runs side by side: what --jobs costs", "", quote(document), "",
             "What carries to another batch: the ratios above, each slot at --jobs N over the "
             "same slot alone, the values of N interleaved in every round of one batch, and the "
             f"fingerprints. {report_common.BATCH_SECONDS}", "",
             "Written by `make bench-jobs` (bench/jobs/study.py, this page by bench/jobs/page.py "
             "from jobs.json alone).", "",
             "## How it was measured", "",
             f"Each graph in seed slots 0 to {settings['slots'] - 1}, one run a slot, limit "
             f"{settings['limit_seconds']:g} s, by `graphinv-time --jobs N` for N = "
             f"{', '.join(map(str, counts))}; {settings['rounds']} rounds, each round every graph "
             "at every N in turn, one graphinv-time process each. With N > 1 each run is bound to "
             "its own CPU, the first N the process may use; --jobs 1 runs under `taskset` on the "
             "first of them, so that every run is bound and only its neighbours differ. The "
             f"fingerprint: {settings['fingerprint']}."]
    lines += table("Median inversion seconds (this batch), and the fingerprints",
                   "Over every slot and round; a run over the limit counts as longer than any.",
                   ["graph"] + [f"--jobs {jobs}" for jobs in counts] + ["fingerprints"],
                   [[graph["graph"]]
                    + [median_text([run for runs in runs_by(graph, jobs).values() for run in runs],
                                   settings["limit_seconds"]) for jobs in counts] + [fingerprint_text(graph)] for graph in graphs])
    lines += table("The penalty, paired by slot",
                   "Per slot that finished in every run: its median seconds at N over its median "
                   "at --jobs 1; the median of those, and their range.",
                   ["graph"] + [f"--jobs {jobs}" for jobs in beside],
                   [[graph["graph"]] + [penalty_text(slot_ratios(graph, jobs)) for jobs in beside]
                    for graph in graphs])
    lines += table("Wall time of the sweep (this batch)",
                   "Median over the rounds of graphinv-time's whole run, start-up included; in "
                   "brackets the fraction of --jobs 1's.",
                   ["graph"] + [f"--jobs {jobs}" for jobs in counts],
                   [[graph["graph"]] + [wall_text(graph, jobs) for jobs in counts]
                    for graph in graphs])
    return "\n".join(lines + machine_lines(document)) + "\n"
