#!/usr/bin/env python3
"""GiNaC builds against Debian's own libginac: the builds `make
ginac-builds` made (their builds.json), each beside Debian's graphinv.
Writes ginac_builds.json (an envelope) and ginac_builds.md
(ginac_builds_report.py) in --results.

Seconds: one graphinv-time process, every build a --build of it, so that
each slot's round runs every build one after the other and compare pairs
them by slot. Instructions: callgrind's count inside the inversion, one
graphinv-time --measure instructions process a build, with the build's
library directory first on LD_LIBRARY_PATH (a count is exact, so needs no
interleaving); each count is checked to be of the libginac the seconds
ran. The graphs are the suite's whose native inversion (whole_program.json's
median) is within each measure's budget. --smoke: one graph, one slot.
graphinv-time's own reports are kept in RESULTS/ginac_builds/ (seconds.json,
then instructions-BUILD.json in the builds' order), and --page names the
history page (graphinv-time history) drawn from them."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

import bench_common
import bench_instructions
import ginac_builds_report
from graphinv_time.model import envelope
from graphinv_time.run import graphinv_run

TOOL = os.path.join(bench_common.TIMING, "graphinv-time")
BASELINE = "debian"
SLOTS = "0-5"
SMOKE_GRAPHS = [("complete", 3)]
# What a seconds comparison keeps of graphinv-time's.
COMPARISON_KEYS = ("build", "old_median_seconds", "new_median_seconds", "ratio",
                   "ratio_interval", "p_adjusted", "verdict", "same_path")
# What each measure's report says of the libraries a build ran.
LIBRARY_KEYS = ("ginac_version", "libginac", "libginac_sha256", "cln_version", "libcln",
                "libcln_sha256")


def chosen_graphs(natives, budget):
    """(family, n) of the suite's graphs whose native median is within
    `budget` seconds."""
    return [graph for graph in bench_instructions.suite_graphs()
            if graph in natives and natives[graph] <= budget]


# graphinv-time's reports the study keeps, in the order the history draws.
REPORTS = "ginac_builds"


def graphinv_time(command, kept, environment=None, cwd=None):
    """graphinv-time's JSON report for `command`, kept as written in the file
    `kept`; exits with its last line where it wrote none."""
    completed = subprocess.run([TOOL] + command, capture_output=True, text=True, cwd=cwd,
                               env=environment)
    try:
        report = json.loads(completed.stdout)
    except ValueError:
        sys.exit("ginac-builds: graphinv-time failed: " +
                 (graphinv_run.last_line(completed.stderr.encode()) or
                  f"status {completed.returncode}"))
    with open(kept, "w", encoding="utf-8") as handle:
        handle.write(completed.stdout)
    return report


def kept_reports(results, names):
    """The paths of the reports the study keeps in `results`: the seconds
    report, then each build's count in `names`' order."""
    directory = os.path.join(results, REPORTS)
    return [os.path.join(directory, "seconds.json")] + [
        os.path.join(directory, f"instructions-{name}.json") for name in names]


def draw_history(results, document, page):
    """Writes the history page `page` of the reports kept in `results`."""
    names = [BASELINE] + [recipe["name"] for recipe in document["settings"]["recipes"]]
    completed = subprocess.run([TOOL, "history"] + kept_reports(results, names) + [page],
                               capture_output=True, text=True)
    if completed.returncode != 0:
        sys.exit("ginac-builds: " + (completed.stderr.strip() or
                                     f"history ended with status {completed.returncode}"))


def written_graphs(build, graphs, directory):
    """The graph files of `graphs` in `directory`, by name."""
    names = []
    for family, nodes in graphs:
        names.append(f"{family}_{nodes}.txt")
        with open(os.path.join(directory, names[-1]), "wb") as handle:
            handle.write(bench_common.generate_graph(build, family, nodes))
    return names


def measure_seconds(args, builds, graphs, directory):
    """{"builds": each build's identity as graphinv-time records it,
    "graphs": per graph its medians and comparisons against Debian's}."""
    values = [f"{BASELINE}={os.path.join(args.build, 'graphinv')}"] + [b["build"] for b in builds]
    command = ["--libraries", bench_common.timing_libraries(args.build), "--slots", args.slots,
               "--runs", str(args.runs), "--jobs", str(args.jobs), "--format", "json"]
    for value in values:
        command += ["--build", value]
    report = graphinv_time(command + written_graphs(args.build, graphs, directory),
                           kept_reports(args.results, [])[0], cwd=directory)
    results, entries = report["results"], []
    for index, (family, nodes) in enumerate(graphs):
        summaries = [summary for summary in results["summaries"] if summary["graph"] == index]
        compared = [{key: comparison.get(key) for key in COMPARISON_KEYS}
                    for comparison in results["comparisons"] if comparison["graph"] == index]
        entries.append({"family": family, "nodes": nodes,
                        "median_seconds": {summary["build"]: summary["median_seconds"]
                                           for summary in summaries},
                        "slot_medians": {summary["build"]: {str(slot["slot"]):
                                                            slot["median_seconds"]
                                                            for slot in summary["slot_medians"]}
                                         for summary in summaries},
                        "comparisons": compared})
    return {"builds": report["settings"]["builds"], "graphs": entries}, report["machine"]


def build_environment(value):
    """This process's environment with the library directory of the --build
    `value` (NAME=GRAPHINV[:LIBDIR]) first on LD_LIBRARY_PATH; its graphinv."""
    program, _, libraries = value.partition("=")[2].rpartition(":")
    if not program:
        return value.partition("=")[2], None
    earlier = os.environ.get("LD_LIBRARY_PATH")
    return program, dict(os.environ, LD_LIBRARY_PATH=libraries + (f":{earlier}" if earlier
                                                                   else ""))


def count_build(args, name, value, names, directory):
    """{"libraries": what the count ran, "slots": [per graph {slot: Ir}]}
    of the build `name` under callgrind."""
    program, environment = build_environment(value)
    report = graphinv_time(["--graphinv", program, "--libraries",
                            bench_common.timing_libraries(args.build), "--measure",
                            "instructions", "--slots", args.slots, "--runs", "1", "--jobs",
                            str(args.jobs), "--format", "json"] + names,
                           kept_reports(args.results, [name])[1], environment, directory)
    machine = report["machine"]
    libraries = {"ginac_version": machine.get("ginac_version"),
                 "libginac": machine.get("ginac_library"),
                 "libginac_sha256": machine.get("ginac_sha256"),
                 "cln_version": machine.get("cln_version"), "libcln": machine.get("cln_library"),
                 "libcln_sha256": machine.get("cln_sha256")}
    counts = [{} for _ in names]
    for run in report["results"]["runs"]:
        if run.get("instructions") is not None:
            counts[run["graph"]][str(run["slot"])] = run["instructions"]
    return {"libraries": libraries, "counts": counts}


def measure_instructions(args, builds, graphs, identities, directory):
    """Per build its counts, each checked to be of the libginac and libcln
    its seconds ran (exits where not)."""
    names = written_graphs(args.build, graphs, directory)
    values = [(BASELINE, f"{BASELINE}={os.path.join(args.build, 'graphinv')}")] + \
        [(build["name"], build["build"]) for build in builds]
    counted = {}
    for (name, value), identity in zip(values, identities):
        counted[name] = count_build(args, name, value, names, directory)
        ran = counted[name]["libraries"]
        for key in ("libginac_sha256", "libcln_sha256"):
            if ran[key] != identity[key]:
                sys.exit(f"ginac-builds: build {name}'s count loaded {ran[key.split('_')[0]]}, "
                         f"not the {identity[key.split('_')[0]]} its seconds ran")
    return {"graphs": [{"family": family, "nodes": nodes} for family, nodes in graphs],
            "builds": counted}


def debian_again(args):
    """Debian's graphinv as a build of its own: what the study compares
    where no builds were made (bench-smoke), which must come out the same."""
    return [{"name": "debian-again", "ginac": "Debian's binary package", "cln": "system",
             "compiler": "Debian's", "flags": "Debian's", "patch": None,
             "build": f"debian-again={os.path.join(args.build, 'graphinv')}"}]


def measure_document(args):
    """The study's envelope, measured and written to ginac_builds.json."""
    if args.builds_json:
        with open(args.builds_json, encoding="utf-8") as handle:
            builds = json.load(handle)
    else:
        builds = debian_again(args)
    natives = bench_instructions.native_medians(args.native)
    seconds_graphs = chosen_graphs(natives, args.budget)
    count_graphs = chosen_graphs(natives, args.instruction_budget)
    if args.smoke:
        seconds_graphs = count_graphs = SMOKE_GRAPHS
        args.slots, args.runs = "0", 1
    settings = {"slots": args.slots, "runs_per_slot": args.runs, "jobs": args.jobs,
                "budget_seconds": args.budget,
                "instruction_budget_seconds": args.instruction_budget,
                "native_source": os.path.basename(args.native), "baseline": BASELINE,
                "recipes": [{key: value for key, value in build.items() if key != "build"}
                            for build in builds], "smoke": args.smoke}
    progress = bench_common.Progress("ginac-builds", 2)
    os.makedirs(os.path.join(args.results, REPORTS), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="graphinv-ginac-builds-") as directory:
        progress.step(f"seconds: {len(builds) + 1} builds interleaved, "
                      f"{len(seconds_graphs)} graphs")
        seconds, machine = measure_seconds(args, builds, seconds_graphs, directory)
        progress.step(f"instructions: {len(builds) + 1} builds, {len(count_graphs)} graphs")
        results = {"seconds": seconds,
                   "instructions": measure_instructions(args, builds, count_graphs,
                                                        seconds["builds"], directory)}
    described = bench_common.describe_machine()
    described["batch"] = machine.get("batch")
    document = envelope.envelope("ginac_builds", settings, described, results, args.note)
    return bench_common.finish_study(document, args.results, "ginac_builds.json", progress,
                                     "ginac-builds")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds-json",
                        help="the builds ginac_builds/make_builds.py made (its builds.json); "
                             "without it, Debian's graphinv against itself")
    parser.add_argument("--slots", default=SLOTS, help=f"seed slots (default {SLOTS})")
    parser.add_argument("--runs", type=int, default=3, help="seconds runs a slot (default 3)")
    parser.add_argument("--budget", type=float, default=1.0,
                        help="time graphs whose native inversion takes at most this many "
                             "seconds (default 1)")
    parser.add_argument("--instruction-budget", type=float, default=0.1,
                        help="count graphs whose native inversion takes at most this many "
                             "seconds (default 0.1: callgrind takes some 60 times as long)")
    parser.add_argument("--native", default=bench_instructions.WHOLE_PROGRAM,
                        help="the suite's whole_program.json the budgets are checked against")
    parser.add_argument("--page", help="the history page of the kept reports to write (HTML)")
    bench_common.add_jobs_argument(parser)
    args, document = bench_common.measure_or_reload(
        parser, lambda results: bench_common.load_results(results, "ginac_builds.json",
                                                          "ginac_builds"),
        measure_document, plot=False)
    with open(os.path.join(args.results, "ginac_builds.md"), "w", encoding="utf-8") as handle:
        handle.write(ginac_builds_report.page(document))
    if args.page:
        draw_history(args.results, document, args.page)
    print(f"ginac-builds: wrote {args.results}/ginac_builds.md and ginac_builds.json"
          + (f", and {args.page}" if args.page else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
