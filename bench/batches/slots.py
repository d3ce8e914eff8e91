"""How well graphinv-time's seed slots stand for the runs a user's graph
meets unpinned: for each study graph, SLOTS slots and as many natural runs
(no seed fixed, each taking whatever path GiNaC's hashes give it) made in
turn on one CPU, and how far the median over the first k slots' medians
lies from the natural runs' median, for several k. Measured for batches.md."""


from graphinv_time.run import graphinv_run
from graphinv_time.stats import seconds_stats

SLOTS, RUNS = 24, 2
SHOWN = (3, 6, 12, 24)
LIMIT_SECONDS = 10.0


def seconds_of(result):
    return result.clock.wall_seconds if result.clock is not None else None


def measure_graph(program, libraries, data, slots=SLOTS, runs=RUNS):
    """{"slots": {slot: [seconds]}, "natural": [seconds]}: each round every
    slot once, each followed by a natural run, so both meet the same load."""
    found = {"slots": {slot: [] for slot in range(slots)}, "natural": []}
    for _ in range(runs):
        for slot in range(slots):
            found["slots"][slot].append(seconds_of(graphinv_run.run(
                program, data, libraries, slot, LIMIT_SECONDS)))
            found["natural"].append(seconds_of(graphinv_run.run(
                program, data, libraries, None, LIMIT_SECONDS)))
    return found


def gap_percent(measured, count):
    """How far the median over the first `count` slots' medians lies from
    the natural runs' median, in percent (signed)."""
    medians = [seconds_stats.median(measured["slots"][slot]) for slot in
               sorted(measured["slots"], key=int)[:count]]
    return 100 * (seconds_stats.median(medians) / seconds_stats.median(measured["natural"]) - 1)


def fewest_within(measured, share=1.0):
    """The fewest first slots whose median lies within `share` percent of
    the natural runs' median, and stays so with every slot more; None if
    the slots measured never settle."""
    total = len(measured["slots"])
    inside = [abs(gap_percent(measured, count)) <= share for count in range(1, total + 1)]
    for count in range(1, total + 1):
        if all(inside[count - 1:]):
            return count
    return None


def page_lines(found, default_slots):
    """The page's section on slots and natural runs."""
    lines = ["| graph | natural runs' median | " +
             " | ".join(f"first {count} slots" for count in SHOWN) +
             " | fewest slots within 1 % |", "|" + "---|" * (len(SHOWN) + 3)]
    for label, measured in found.items():
        cells = [f"{gap_percent(measured, count):+.1f} %" if count <= len(measured["slots"])
                 else "-" for count in SHOWN]
        fewest = fewest_within(measured) or f"not within {len(measured['slots'])}"
        lines.append(f"| {label} | {seconds_stats.median(measured['natural']):.4g} s | "
                     + " | ".join(cells) + f" | {fewest} |")
    worst = [fewest_within(measured) for measured in found.values()]
    known = [count for count in worst if count]
    summary = (f"The default {default_slots} slots lie within 1 % of the natural runs' median "
               f"for {sum(abs(gap_percent(m, default_slots)) <= 1 for m in found.values())} of "
               f"{len(found)} graphs")
    if known and len(known) == len(worst):
        summary += f"; every graph settles within 1 % from {max(known)} slots on."
    else:
        widest = max(abs(gap_percent(m, len(m["slots"]))) for m in found.values())
        summary += (f"; {len(worst) - len(known)} never settled within 1 % in the slots "
                    f"measured, lying {widest:.1f} % off over all of them: an offset between "
                    f"pinned and natural runs that more slots do not remove, so the default "
                    f"stays at {default_slots}.")
    return [summary, ""] + lines
