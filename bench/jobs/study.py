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
import json
import os
import subprocess
import sys
import tempfile
import time

from common import bench_common
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus, graphinv_run
from jobs import page as jobs_page

TOOL = os.path.join(bench_common.TIMING, "graphinv-time")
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
    command = pinned + [TOOL, "--graphinv", os.path.join(args.build, "graphinv"),
                        "--libraries", os.path.join(args.build, "timing"),
                        "--seeds", str(args.slots), "--runs", "1", "--timeout", f"{args.limit:g}",
                        "--jobs", str(jobs), "--format", "json", os.path.basename(path)]
    start = time.monotonic()
    completed = subprocess.run(command, capture_output=True, text=True,
                               cwd=os.path.dirname(path))
    wall = time.monotonic() - start
    if completed.returncode != 0:
        sys.exit("jobs: graphinv-time failed: " +
                 (graphinv_run.last_line(completed.stderr.encode()) or
                  f"status {completed.returncode}"))
    runs = json.loads(completed.stdout)["results"]["runs"]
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
    parser.add_argument("--slots", type=int, default=16, help="seed slots 0 .. S-1")
    parser.add_argument("--limit", type=float, default=30, help="seconds per run")
    parser.add_argument("--rounds", type=int, default=2, help="sweeps of every graph and N")
    parser.add_argument("--jobs-list", default="2,4,8,cores",
                        help="the N to compare with 1; 'cores' for the allowed CPUs")
    parser.add_argument("--readme", help="README whose quote of the verdict to rewrite")
    args, document = bench_common.measure_or_reload(
        parser, lambda results: bench_common.load_results(results, "jobs.json", "jobs"),
        measure_document, plot=False)
    with open(os.path.join(args.results, "jobs.md"), "w", encoding="utf-8") as handle:
        handle.write(jobs_page.page(document))
    if args.readme:
        rewrite_readme(args.readme, jobs_page.quote(document))
    print(f"jobs: wrote {args.results}/jobs.md and jobs.json")
    return 0


if __name__ == "__main__":
    sys.exit(main())
