#!/usr/bin/env python3
"""The study behind `make bench-batches`: how to compare two batches (two
graphinv-time processes made at different times) on a machine whose speed
drifts. Batches of five graphs (bench/batches/graphs) alternate with
batches of the same five each grown by a pendant edge under the same names,
spread over --minutes on each CPU given, every batch timing the reference
graph beside each run (--reference), so that every method compare offers
is weighed on the same batches: every pair of base batches and of grown
batches is identical work, every base batch against every grown one a real
change, whose true ratio batches side by side measure (each grown graph
timed with its base graph as the reference beside every run). Batches
beside a busy loop on their CPU, for part of the batch or all of it, show
the disturbed runs made again. Writes batches.json (every batch, its runs
alone) and batches.md (batches/page.py); and how far the default seed
slots lie from natural runs (batches/slots.py). --smoke: a short run."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from batches import page as batches_page
from batches import slots as batches_slots
from common import bench_common
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus, pinned_jobs

GRAPH_DIRECTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "graphs")
# Five graphs no test or other study times, each with a grown twin
# NAME_pendant.txt: one more node hanging off by one edge.
GRAPHS = ["wheel", "florentine", "davis", "twocycles", "random"]
REFERENCE = "reference_cycle_30.txt"
MINUTES, SPACING_SECONDS = 24.0, 40.0
# Batches beside a busy loop on their CPU: for its first BUSY_SECONDS, and
# for the whole batch.
BUSY_SECONDS = 1.5
BUSY_LOOP = ["sh", "-c", "while :; do :; done"]


def scratch_graphs(scratch):
    """Copies the graphs into `scratch`: base/NAME.txt, grown/NAME.txt (the
    grown twin under the base's name) and the reference."""
    for kind in ("base", "grown"):
        os.makedirs(os.path.join(scratch, kind))
        for name in GRAPHS:
            source = name + ("_pendant" if kind == "grown" else "") + ".txt"
            shutil.copy(os.path.join(GRAPH_DIRECTORY, source),
                        os.path.join(scratch, kind, name + ".txt"))
    shutil.copy(os.path.join(GRAPH_DIRECTORY, REFERENCE), os.path.join(scratch, REFERENCE))


def stripped(report):
    """A graphinv-time JSON report without the statistics, which compare
    works out again from the runs."""
    results = dict(report["results"], summaries=[], comparisons=[], rankings=[])
    return dict(report, results=results)


def one_batch(args, cwd, graphs, options=()):
    """One graphinv-time process over `graphs` (paths under `cwd`) with
    `options`, in this thread's CPU binding: its report, stripped."""
    command = ["--libraries", os.path.join(args.build, "timing"), "--format", "json",
               "--graphinv", os.path.join(args.build, "graphinv"), "--quiet"] + list(options)
    if args.smoke:
        command += ["--slots", "0-5", "--runs", "2"]
    return stripped(bench_common.tool_report("batches", command + ["--"] + graphs, cwd))


def drift_batches(args, scratch, cpu_index, cpu, saved):
    """This CPU's batches, base and grown in turn (the CPUs starting on
    different kinds), one every SPACING_SECONDS for --minutes: each
    {"kind", "cpu", "started", "report"}, also handed to saved()."""
    made, start = [], time.time()
    count = max(2, int(args.minutes * 60 // args.spacing))
    for index in range(count):
        kind = ("base", "grown")[(index + cpu_index) % 2]
        started = time.time()
        report = one_batch(args, scratch, [f"{kind}/{name}.txt" for name in GRAPHS],
                           ["--reference", REFERENCE])
        made.append({"kind": kind, "cpu": cpu, "started": started - start, "report": report})
        saved(made[-1])
        time.sleep(max(0.0, start + (index + 1) * args.spacing - time.time()))
    return made


def true_batches(args, scratch):
    """Each grown graph timed beside its base graph (--reference), run by
    run, and the base graph beside itself, which measures what the two
    programs (graphinv, graphinv_reference) differ in: the change's true
    ratio within one batch is the quotient of the two ratios."""
    return [{"graph": name, "report": one_batch(args, scratch,
                                                [f"grown/{name}.txt", f"base/{name}.txt"],
                                                ["--reference", f"base/{name}.txt"])}
            for name in GRAPHS]


def busy_batch(args, scratch, cpu, busy_for):
    """A batch of the first graph beside a busy loop pinned to `cpu`, for
    `busy_for` seconds (None: the whole batch), which is stopped by its PID."""
    busy = subprocess.Popen(["taskset", "-c", str(cpu)] + BUSY_LOOP)
    timer = threading.Timer(busy_for, busy.kill) if busy_for else None
    try:
        if timer:
            timer.start()
        return one_batch(args, scratch, [f"base/{GRAPHS[0]}.txt"], ["--reference", REFERENCE])
    finally:
        if timer:
            timer.cancel()
        busy.kill()
        busy.wait()


def loaded_batches(args, scratch, cpu):
    """A quiet batch, one busy for its first BUSY_SECONDS, one busy all
    through, on `cpu`."""
    def made():
        quiet = one_batch(args, scratch, [f"base/{GRAPHS[0]}.txt"], ["--reference", REFERENCE])
        return {"quiet": quiet, "busy_start": busy_batch(args, scratch, cpu, BUSY_SECONDS),
                "busy_all": busy_batch(args, scratch, cpu, None), "cpu": cpu,
                "busy_seconds": BUSY_SECONDS}
    return pinned_jobs.run_each_on([made], [cpu])[0]


def slot_figures(args):
    """batches_slots' measure of every study graph on this thread's CPU."""
    program, libraries = os.path.join(args.build, "graphinv"), os.path.join(args.build, "timing")
    slots = 6 if args.smoke else batches_slots.SLOTS
    found = {}
    for name in GRAPHS:
        with open(os.path.join(GRAPH_DIRECTORY, name + ".txt"), "rb") as handle:
            found[name + ".txt"] = batches_slots.measure_graph(program, libraries, handle.read(),
                                                               slots)
    return found


def add_slots(args):
    """The committed batches.json with the slots section measured again."""
    document = bench_common.load_results(args.results, "batches.json", "batches")
    chosen, _ = cpus.choose(args.jobs, refuse_fewer=True)
    document["results"]["slots"] = pinned_jobs.run_each_on([lambda: slot_figures(args)],
                                                           chosen[:1])[0]
    bench_common.write_results(args.results, "batches.json", document)
    return document


def add_true_batches(args):
    """The committed batches.json with its true ratios measured again."""
    document = bench_common.load_results(args.results, "batches.json", "batches")
    chosen, _ = cpus.choose(args.jobs, refuse_fewer=True)
    with tempfile.TemporaryDirectory(prefix="graphinv-batches-") as scratch:
        scratch_graphs(scratch)
        document["results"]["true_batches"] = pinned_jobs.run_each_on(
            [lambda: true_batches(args, scratch) + true_batches(args, scratch)], chosen[:1])[0]
    bench_common.write_results(args.results, "batches.json", document)
    return document


def measure(args):
    """Every batch of the study, the drift batches on all CPUs given at once."""
    chosen, note = cpus.choose(args.jobs, refuse_fewer=True)
    lock, partial = threading.Lock(), []

    def saved(batch):
        with lock:
            partial.append(batch)
            bench_common.write_results(args.results, "batches.partial.json",
                                       {"drift_batches": partial})
            print(f"batches: {len(partial)} drift batches made", file=sys.stderr, flush=True)
    with tempfile.TemporaryDirectory(prefix="graphinv-batches-") as scratch:
        scratch_graphs(scratch)
        first = pinned_jobs.run_each_on([lambda: true_batches(args, scratch)], chosen[:1])[0]
        drift = pinned_jobs.run_each_on(
            [lambda index=index, cpu=cpu: drift_batches(args, scratch, index, cpu, saved)
             for index, cpu in enumerate(chosen)], chosen)
        last = pinned_jobs.run_each_on([lambda: true_batches(args, scratch)], chosen[-1:])[0]
        loaded = loaded_batches(args, scratch, chosen[-1])
        slots = pinned_jobs.run_each_on([lambda: slot_figures(args)], chosen[:1])[0]
    batches = sorted((batch for made in drift for batch in made), key=lambda b: b["started"])
    return ({"drift_batches": batches, "true_batches": first + last, "loaded": loaded,
             "slots": slots},
            bench_common.jobs_settings(chosen), note)


def measure_document(args):
    """The study's envelope, measured and written to batches.json."""
    if args.smoke:
        args.minutes, args.spacing = 1.0, 20.0
    described = machine.describe()
    results, spread, note = measure(args)
    settings = dict({"graphs": [name + ".txt" for name in GRAPHS], "reference": REFERENCE,
                     "minutes": args.minutes, "spacing_seconds": args.spacing}, **spread)
    document = envelope.envelope("batches", settings, machine.finish(described), results,
                                 " ".join(filter(None, [args.note, note])))
    bench_common.write_results(args.results, "batches.json", document)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--minutes", type=float, default=MINUTES,
                        help="how long each CPU makes batches of the drift study")
    parser.add_argument("--spacing", type=float, default=SPACING_SECONDS,
                        help="seconds from the start of one batch to the next on a CPU")
    parser.add_argument("--slots-only", action="store_true",
                        help="measure the slots against natural runs again, into the "
                             "batches.json in RESULTS")
    parser.add_argument("--true-only", action="store_true",
                        help="measure the changes' true ratios again, into the batches.json "
                             "in RESULTS")
    bench_common.add_jobs_argument(parser)
    bench_common.run_study(
        parser, "batches",
        lambda args: (add_slots(args) if args.slots_only else
                      add_true_batches(args) if args.true_only else measure_document(args)),
        batches_page.page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
