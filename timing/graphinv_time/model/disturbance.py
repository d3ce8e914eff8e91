"""Runs the machine disturbed: another process on the run's CPU makes the
inversion wait on a run queue, which doubles its wall seconds and leaves
its CPU seconds alone. A run whose wait exceeds SHARE of its wall seconds
and MIN_WAIT_SECONDS is disturbed; a comparison with disturbed runs on
either side gives no verdict of faster or slower, and says which side, how
many and how long."""

# On quiet pinned CPUs an inversion waits well under 1 % of its wall time;
# beside a busy loop on its CPU about half (bench/results/batches.md). 5 %
# lies far from both, and a wait of 5 % moves a median by at most that.
SHARE = 0.05
# A wait under a millisecond is an interrupt's or a kernel thread's moment;
# another process's slice of the CPU is a millisecond or more.
MIN_WAIT_SECONDS = 0.001
# The rule as the tables state it, after "runs that".
RULE_TEXT = (f"waited for their CPU over {100 * SHARE:g} % of their wall time "
             f"(and {1000 * MIN_WAIT_SECONDS:g} ms)")
WORD = "disturbed"
SIDES = ("old", "new")


def disturbed(run):
    """Whether the run (records.Run) waited for its CPU beyond SHARE of its
    wall seconds and MIN_WAIT_SECONDS; never for a run without a wait or
    over the limit."""
    return (run.waited_seconds is not None and run.wall_seconds is not None and
            run.waited_seconds > max(SHARE * run.wall_seconds, MIN_WAIT_SECONDS))


def side(runs):
    """{"runs", "of", "waited_seconds"}: how many of `runs` were disturbed
    and how long those waited; None where none was."""
    found = [run for run in runs if disturbed(run)]
    if not found:
        return None
    return {"runs": len(found), "of": len(runs),
            "waited_seconds": sum(run.waited_seconds for run in found)}


def sides(old_runs, new_runs):
    """{"old"?, "new"?: side()} of the sides with disturbed runs; empty where
    neither has any."""
    found = {"old": side(old_runs), "new": side(new_runs)}
    return {name: figures for name, figures in found.items() if figures is not None}


def by_slot(runs):
    """[{"slot", "runs", "of"}]: how many of each slot's runs were disturbed,
    only the slots with any, in the runs' order."""
    counts = {}
    for run in runs:
        counts.setdefault(run.slot, [0, 0])
        counts[run.slot][0] += disturbed(run)
        counts[run.slot][1] += 1
    return [{"slot": slot, "runs": found, "of": of}
            for slot, (found, of) in counts.items() if found]


def slots_text(found):
    """"slot 0: 3 of 3, slot 2: 1 of 3" of by_slot's entries."""
    return ", ".join(f"slot {entry['slot']}: {entry['runs']} of {entry['of']}"
                     for entry in found)


def side_text(name, figures):
    """"NEW: 5 of 18 runs waited 0.81 s" of a side's figures."""
    return (f"{name}: {figures['runs']} of {figures['of']} runs waited "
            f"{figures['waited_seconds']:.3g} s")


def row_text(found, names=("OLD", "NEW")):
    """The sides of a comparison's "disturbed" entry, as side_text names
    them, `names` for old and new (the baseline's and the column's)."""
    return "; ".join(side_text(name, found[key]) for key, name in zip(SIDES, names)
                     if key in found)


def run_or_reference_disturbed(run):
    """Whether the run, or the reference timed beside it (--reference),
    waited for its CPU beyond the rule: what makes a slot's round again."""
    if disturbed(run):
        return True
    return (run.reference_seconds is not None and run.reference_waited_seconds is not None and
            run.reference_waited_seconds > max(SHARE * run.reference_seconds, MIN_WAIT_SECONDS))


def worth_making_again(run):
    """Whether a sweep makes the run's slot round again: it, or its
    reference, was disturbed, and it counted no instructions, which a wait
    never moves."""
    return run.instructions is None and run_or_reference_disturbed(run)


# The machine record's key of the runs made again.
MADE_AGAIN = "disturbed_runs_made_again"


def made_again(reruns, labels):
    """The report's record of the runs made again (sweep_runner's reruns),
    each as its graph's label, slot, run, build, the pass, the seconds and
    wait of the disturbed run and of its rerun, and whether the rerun was
    disturbed too; `labels` the graphs' names by index."""
    return [{"graph": labels[old.graph], "algorithm": old.algorithm, "slot": old.slot,
             "run": old.run, "build": old.build, "pass": entry["pass"],
             "wall_seconds": old.wall_seconds, "waited_seconds": old.waited_seconds,
             "rerun_wall_seconds": new.wall_seconds, "rerun_waited_seconds": new.waited_seconds,
             "still_disturbed": run_or_reference_disturbed(new)}
            for entry in reruns for old, new in entry["runs"]]


def made_again_text(record):
    """"made again: 12 runs disturbed, 10 of them quiet when made again" of
    a report's record, or None where none was."""
    if not record:
        return None
    last = {(entry["graph"], entry["algorithm"], entry["slot"], entry["run"], entry["build"]):
            entry for entry in record}
    quiet = sum(not entry["still_disturbed"] for entry in last.values())
    return (f"runs {WORD} and made again at the end of the sweep: {len(last)}, {quiet} of them "
            f"quiet when made again, in {len(record)} reruns")


def quiet(runs, references=False):
    """The runs of `runs` that were not disturbed (nor, with `references`,
    their references)."""
    judged = run_or_reference_disturbed if references else disturbed
    return [run for run in runs if not judged(run)]


def every_slot_quiet(runs, references=False):
    """Whether each slot of `runs` keeps a run that was not disturbed: then
    the disturbed ones are set aside rather than costing the verdict."""
    kept = {run.slot for run in quiet(runs, references)}
    return all(run.slot in kept for run in runs)
