"""Which CPUs timed processes are bound to, one each: the first of those
this process is allowed, as graphinv-time and the studies choose them."""

import os


class TooFewCpus(Exception):
    """Fewer CPUs are allowed than jobs asked for, where that is refused."""


def allowed():
    """This process's allowed CPUs, in order."""
    return sorted(os.sched_getaffinity(0))


def cpu_list(cpus):
    """CPUs as ranges, as taskset and the kernel write them: [0, 1, 2, 5] as
    "0-2,5"."""
    ranges, start = [], None
    for i, cpu in enumerate(cpus):
        if start is None:
            start = cpu
        if i + 1 == len(cpus) or cpus[i + 1] != cpu + 1:
            ranges.append(str(start) if start == cpu else f"{start}-{cpu}")
            start = None
    return ",".join(ranges)


def choose(jobs, refuse_fewer=False, bind_one=True):
    """(the CPUs to bind one job each to, a note or None): the first `jobs`
    (at least one) of the allowed CPUs. Where fewer are allowed, as many as
    are, with a note saying so, or TooFewCpus with `refuse_fewer`. A single
    CPU is None unless `bind_one`: that one job keeps the affinity it
    inherits, so that several graphinv-time side by side are not all bound
    to one CPU."""
    cpus, note = allowed(), None
    if jobs > len(cpus):
        note = (f"--jobs {jobs}, but only {len(cpus)} "
                f"{'CPU is' if len(cpus) == 1 else 'CPUs are'} allowed "
                f"({cpu_list(cpus)}): running {len(cpus)} at a time")
        if refuse_fewer:
            raise TooFewCpus(f"{jobs} jobs need {jobs} CPUs; this process may use "
                             f"{len(cpus)} ({cpu_list(cpus)})")
    chosen = cpus[:max(1, jobs)]
    return (chosen if bind_one or len(chosen) > 1 else None), note
