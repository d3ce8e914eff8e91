#!/usr/bin/env python3
"""What carries to another batch: the instructions callgrind counts inside
the inversion, for the benchmark suite's graph families and sizes. Writes
instructions.json (an envelope, with the machine) and instructions.md
(instructions/page.py) in --results.

Each graph is one graphinv-time process, `--measure instructions` over the
seed slots: every run natively in its slot, then again under callgrind. A
graph whose native inversion (the median over slots in the suite's
whole_program.json) takes longer than --budget seconds is left out, with the
reason kept for the page: under callgrind it would take dozens of times that.
graphinv-time's own report of each graph is kept in RESULTS/instructions/
(FAMILY_N.json), for its compare, plot and history."""

import argparse
import math
import os
import sys
import tempfile
import time

from common import bench_common
from common import suite_graphs
from instructions import page as instructions_page
from graphinv_time.model import envelope

SLOTS = "0-5"
SMOKE_GRAPHS = [("chain", 3), ("complete", 3)]
SMOKE_SLOTS = "0-1"
FINGERPRINT = "the inversion's count of allocations (timing/inversion_clock.cc)"


def compact_run(run):
    """A report's run as instructions.json keeps it; "over_limit" only where
    it was, with no instructions."""
    kept = {key: run.get(key) for key in ("slot", "run", "wall_seconds", "instructions",
                                          "callgrind_seconds", "fingerprint")}
    return dict(kept, over_limit=True) if run["over_limit"] else kept


def count_graph(args, path):
    """One graphinv-time process over the slots of the graph file `path`,
    its report kept in RESULTS/instructions/ under the graph's name:
    ({"edges", "wall_seconds", "runs"}, or {"failed": message} where the
    tool could not count it; the build's identity as the tool reports it)."""
    command = ["--graphinv", os.path.join(args.build, "graphinv"),
               "--libraries", bench_common.timing_libraries(args.build),
               "--measure", "instructions", "--slots", args.slots, "--runs", str(args.runs),
               "--jobs", str(args.jobs), "--format", "json", os.path.basename(path)]
    start = time.monotonic()
    kept = os.path.join(args.results, "instructions",
                        os.path.splitext(os.path.basename(path))[0] + ".json")
    document = bench_common.tool_report("instructions", command, os.path.dirname(path),
                                        any_status=True, kept=kept)
    wall = time.monotonic() - start
    report, identity = document["results"], {key: document["machine"].get(key)
                                             for key in IDENTITY_KEYS}
    graph = report["graphs"][0]
    if "n" not in graph:
        return {"failed": graph.get("failed") or graph.get("refused")}, identity
    return {"edges": graph["edges"], "wall_seconds": wall,
            "runs": [compact_run(run) for run in report["runs"]]}, identity


# What the counts are of, from the tool's report of its machine.
IDENTITY_KEYS = ("ginac_version", "ginac_sha256", "cln_version", "cln_sha256",
                 "graphinv_version", "graphinv_sha256")


def measure(args, graphs, natives):
    """Every graph counted or left out, as the envelope's results (with the
    build counted), and the Progress that timed it."""
    entries, identity = [], None
    for family, nodes in graphs:
        native = natives.get((family, nodes))
        entry = {"family": family, "nodes": nodes, "native_summary_seconds":
                 None if native is None or math.isinf(native) else native}
        if native is not None and native > args.budget:
            entry["left_out"] = "budget"
        entries.append(entry)
    counted = [entry for entry in entries if "left_out" not in entry]
    progress = bench_common.Progress("instructions", len(counted))
    with tempfile.TemporaryDirectory(prefix="graphinv-instructions-") as scratch:
        for entry in counted:
            path = os.path.join(scratch, f"{entry['family']}_{entry['nodes']}.txt")
            with open(path, "wb") as handle:
                handle.write(bench_common.generate_graph(args.build, entry["family"],
                                                         entry["nodes"]))
            progress.step(f"{entry['family']} n={entry['nodes']}")
            made, identity = count_graph(args, path)
            entry.update(made)
    return {"build": identity, "graphs": entries}, progress


def measure_document(args):
    """The study's envelope, measured and written to instructions.json."""
    graphs = suite_graphs.suite_graphs()
    if args.smoke:
        graphs, args.slots = SMOKE_GRAPHS, SMOKE_SLOTS
    natives = suite_graphs.native_medians(args.native)
    settings = {"slots": args.slots, "runs_per_slot": args.runs, "jobs": args.jobs,
                "budget_seconds": args.budget,
                "native_source": os.path.basename(args.native),
                "fingerprint": FINGERPRINT, "smoke": args.smoke}
    described = bench_common.describe_machine()
    results, progress = measure(args, graphs, natives)
    document = envelope.envelope("instructions", settings, described, results,
                                        args.note)
    return bench_common.finish_study(document, args.results, "instructions.json", progress,
                                     "instructions")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--slots", default=SLOTS, help=f"seed slots (default {SLOTS})")
    parser.add_argument("--runs", type=int, default=1,
                        help="runs a slot (default 1: reruns of a slot count alike)")
    parser.add_argument("--budget", type=float, default=1.0,
                        help="count only graphs whose native inversion takes at most this "
                             "many seconds (default 1)")
    parser.add_argument("--native", default=suite_graphs.WHOLE_PROGRAM,
                        help="the suite's whole_program.json whose medians the budget is "
                             "checked against")
    bench_common.add_jobs_argument(parser)
    bench_common.run_study(parser, "instructions", measure_document, instructions_page.page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
