#!/usr/bin/env python3
"""What running timed jobs side by side costs: graphinv-time --jobs N against
--jobs 1 on the same graphs and slots. Writes jobs.json (an envelope, with the
machine) and jobs.md (jobs/page.py) in --results, and with --readme
rewrites the README's quote of the page's verdict.

Each round times every graph at every N in turn (one graphinv-time process
per graph and N, so that a burst of load meets all N alike); --jobs 1 runs
under taskset on one CPU, so that every run in the comparison is bound to a
CPU and only its neighbours differ."""

import argparse
import os
import sys
import tempfile
import time

from common import bench_common
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus
from jobs import page as jobs_page

GRAPHS = [("complete", 5), ("bidirectional_chain", 10), ("star", 30)]
SMOKE_GRAPHS = [("complete", 3)]
FINGERPRINT = "the inversion's count of allocations (timing/inversion_clock.cc)"


def job_counts(text):
    """--jobs-list: N,N,... with "cores" for this process's allowed CPUs."""
    cores = len(cpus.allowed())
    counts = [cores if item == "cores" else int(item) for item in text.split(",")]
    return sorted(set([1] + counts))


def one_sweep(args, path, jobs):
    """One graphinv-time process over the slots of the graph file `path`:
    {"jobs", "wall_seconds", "runs": [{"slot", "status", "inversion"?,
    "allocations"?}]}."""
    first_cpu = cpus.allowed()[0]
    pinned = ["taskset", "-c", str(first_cpu)] if jobs == 1 else []
    command = ["--graphinv", os.path.join(args.build, "graphinv"),
               "--libraries", os.path.join(args.build, "timing"),
               "--seeds", str(args.slots), "--runs", "1", "--timeout", f"{args.limit:g}",
               "--jobs", str(jobs), "--format", "json", os.path.basename(path)]
    start = time.monotonic()
    report = bench_common.tool_report("jobs", command, os.path.dirname(path), launcher=pinned)
    wall = time.monotonic() - start
    runs = report["results"]["runs"]
    return {"jobs": jobs, "wall_seconds": wall, "runs": [run_entry(run) for run in runs]}


def run_entry(run):
    """A report's run as the page reads it: {"slot", "status": "ok" or
    "limit", "inversion" and "allocations" (its fingerprint) if finished}."""
    if run["over_limit"]:
        return {"slot": run["slot"], "status": "limit"}
    return {"slot": run["slot"], "status": "ok", "inversion": run["wall_seconds"],
            "allocations": run["fingerprint"]}


def measure(args, graphs, counts):
    """Every round of every graph at every N, as the envelope's results."""
    results = {"graphs": [{"graph": f"{family} n={nodes}", "sweeps": []}
                          for family, nodes in graphs]}
    progress = bench_common.Progress("jobs", args.rounds * len(graphs) * len(counts))
    with tempfile.TemporaryDirectory(prefix="graphinv-jobs-") as scratch:
        paths = []
        for family, nodes in graphs:
            paths.append(os.path.join(scratch, f"{family}_{nodes}.txt"))
            with open(paths[-1], "wb") as handle:
                handle.write(bench_common.generate_graph(args.build, family, nodes))
        for round_ in range(1, args.rounds + 1):
            for entry, path in zip(results["graphs"], paths):
                for jobs in counts:
                    progress.step(f"round {round_}, {entry['graph']}, --jobs {jobs}")
                    entry["sweeps"].append(dict(one_sweep(args, path, jobs), round=round_))
    return results


def rewrite_readme(path, quote):
    """Replaces the lines between the README's jobs-quote markers with `quote`."""
    begin, end = "<!-- bench-jobs quote: begin -->", "<!-- bench-jobs quote: end -->"
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    if begin not in text or end not in text:
        sys.exit(f"jobs: {path} has no {begin} ... {end} block to rewrite")
    head, rest = text.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(f"{head}{begin}\n{quote}\n{end}{tail}")


def measure_document(args):
    """The study's envelope, measured and written to jobs.json."""
    graphs, counts = GRAPHS, job_counts(args.jobs_list)
    if args.smoke:
        graphs, counts, args.slots, args.rounds = SMOKE_GRAPHS, [1, 2], 2, 1
    settings = {"graphs": [f"{family} n={nodes}" for family, nodes in graphs],
                "jobs": counts, "slots": args.slots, "limit_seconds": args.limit,
                "rounds": args.rounds, "fingerprint": FINGERPRINT}
    described = machine.describe()
    results = measure(args, graphs, counts)
    document = envelope.envelope("jobs", settings, machine.finish(described),
                                        results, args.note)
    bench_common.write_results(args.results, "jobs.json", document)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    bench_common.add_sweep_arguments(parser, 16, None, 30)
    parser.add_argument("--rounds", type=int, default=2, help="sweeps of every graph and N")
    parser.add_argument("--jobs-list", default="2,4,8,cores",
                        help="the N to compare with 1; 'cores' for the allowed CPUs")
    parser.add_argument("--readme", help="README whose quote of the verdict to rewrite")
    args, document = bench_common.run_study(parser, "jobs", measure_document, jobs_page.page)
    if args.readme:
        rewrite_readme(args.readme, jobs_page.quote(document))
    return 0


if __name__ == "__main__":
    sys.exit(main())
