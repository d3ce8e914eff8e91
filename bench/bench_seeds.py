#!/usr/bin/env python3
"""The seed-slot study behind `make bench-seeds`.

GiNaC seeds its hashes with the addresses of its type names, so one graph's
inversion time depends on where libginac was loaded. timing/with_seeds fixes
those addresses to a slot K. This runs the unchanged graphinv once in each of
slots 0 to S-1 under full address randomisation, timing the inversion inside
the run (the preloaded clock), each run under a limit. Then the proof: each
graph's slowest and fastest slot rerun under full randomisation, with another
library preloaded first (which moves libginac) and under `setarch -R`; and,
for the first graph, a series of layouts (`setarch -R` and padding preloaded
first) with the seed fixed and with it free. Last, with perf, a profile of
the slowest finished and the fastest slot of the first graph. Writes
seeds.json (a results envelope, timing/result_envelope.py), seeds.md
(bench/seeds_report.py) and the plot. --smoke: the
smallest graph, in 2 slots.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import bench_common
import bench_plot
import graphinv_run
import machine
import report_common
import result_envelope
import seeds_report

# The graphs of the committed bench whose time moves with the seed, from a
# second to a minute.
GRAPHS = [("complete", 5), ("bidirectional_chain", 10), ("random_sparse", 10), ("star", 30),
          ("cycle", 40), ("grid", 9)]
SMOKE_GRAPHS = [("complete", 3)]

PADDING_PAGES = 7919
# What each rerun of a slot changes: (name, pages of padding preloaded first,
# randomisation off).
RERUNS = [("randomised", 0, False), ("randomised", 0, False), ("randomised", 0, False),
          ("another library first", 3 * PADDING_PAGES, False), ("setarch -R", 0, True)]
SMOKE_RERUNS = RERUNS[:1] + RERUNS[3:]
PROFILE_FREQUENCY = 499


def padding_library(build_dir, pages):
    """A library of `pages` uninitialised pages (bench/layout_padding.cc),
    built on first use: preloaded first, it moves every library after it."""
    directory = os.path.join(build_dir, "bench", "padding")
    path = os.path.join(directory, f"padding_{pages}.so")
    if not os.path.exists(path):
        os.makedirs(directory, exist_ok=True)
        partial = tempfile.NamedTemporaryFile(dir=directory, suffix=".so", delete=False).name
        subprocess.run(["c++", "-std=c++17", "-shared", "-fPIC", "-O0",
                        f"-DGRAPHINV_LAYOUT_PAGES={pages}", "-o", partial,
                        os.path.join(bench_common.HERE, "layout_padding.cc")], check=True)
        os.replace(partial, path)
    return path


def one_run(args, text, slot, padding_pages=0, setarch=False):
    """One timed run: {"status", "inversion"?, "allocations"?} with the slot,
    or the seed free when `slot` is None."""
    extra = [padding_library(args.build, padding_pages)] if padding_pages else []
    result = graphinv_run.run(os.path.join(args.build, "graphinv"), text,
                              bench_common.timing_libraries(args.build), slot, args.limit,
                              extra_preload=extra, setarch=setarch)
    if result["status"] == "refused":
        raise graphinv_run.RunFailure(result["message"])
    return {key: result[key] for key in ("status", "inversion", "allocations") if key in result}


def profile(args, text, slot, scratch):
    """perf's report of one run of graphinv in `slot`: the functions by their
    own share of the samples, with their callers, and the run's peak resident
    memory; None where perf or /usr/bin/time is missing."""
    if shutil.which("perf") is None or not os.path.exists("/usr/bin/time"):
        return None
    data = os.path.join(scratch, "perf.data")
    rss = os.path.join(scratch, "rss")
    # The seed libraries alone, no clock: perf and time start first, and env
    # preloads the libraries into graphinv alone.
    environment, logs = graphinv_run.slot_environment(bench_common.timing_libraries(args.build),
                                                      slot, scratch, clock=False)
    command = ["perf", "record", "-q", "-F", str(PROFILE_FREQUENCY), "--call-graph",
               "dwarf,16384", "-o", data, "--", "/usr/bin/time", "-f", "max_rss_kb %M", "-o", rss]
    command += graphinv_run.preload_through_env([os.path.join(args.build, "graphinv")],
                                                environment)
    completed = subprocess.run(command, input=text, capture_output=True, env=environment,
                               timeout=max(120, 4 * args.limit))
    if completed.returncode != 0:
        return {"slot": slot, "error": graphinv_run.last_line(completed.stderr)}
    graphinv_run.check_pinned(logs["seed"], slot)
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                             "--sort", "dso,symbol", "--percent-limit", "3",
                             "-g", "caller,1,callee,function,percent", "--max-stack", "8"],
                            capture_output=True, text=True)
    lines = [line.rstrip() for line in report.stdout.splitlines()
             if line.strip() and not line.startswith("#")]
    functions = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                                "-g", "none", "--sort", "symbol", "-F", "sample,symbol",
                                "--percent-limit", "0.5"], capture_output=True, text=True)
    samples = []
    for line in functions.stdout.splitlines():
        match = re.match(r"^\s*(\d+)\s+\[.\]\s+(.*\S)", line)
        if match:
            # perf adds two IPC columns, "-" where the machine has no counters.
            name = re.sub(r"(\s+-)+$", "", match.group(2))
            samples.append([name, int(match.group(1))])
    with open(rss) as handle:
        peak = bench_common.parse_keyed_lines(handle.read(), {"max_rss_kb"}).get("max_rss_kb")
    return {"slot": slot, "max_rss_kb": int(peak) if peak else None, "report": lines[:300],
            "frequency": PROFILE_FREQUENCY, "samples": samples}


def measure(args):
    graphs, reruns, layouts = GRAPHS, RERUNS, args.layouts
    if args.smoke:
        graphs, reruns, args.slots, layouts = SMOKE_GRAPHS, SMOKE_RERUNS, 2, 2
    if args.graphs:
        graphs = bench_common.parse_graphs(args.graphs)
    total = len(graphs) * (args.slots + 2 * len(reruns)) + 2 * layouts
    progress = bench_common.Progress("seeds", total)
    report = {"graphs": [], "layouts": None, "profiles": []}
    document = result_envelope.envelope(
        "seeds", {"limit_seconds": args.limit, "slots": args.slots, "layouts": layouts,
                  "padding_pages": PADDING_PAGES, "cln_random_state": True,
                  "reruns": [name for name, _, _ in reruns]},
        bench_common.describe_machine([bench_common.COMPILER_PACKAGE]), report, args.note)

    def save():
        bench_common.write_results(args.results, "seeds.json", document)

    texts = {}
    for family, nodes in graphs:
        text = texts[(family, nodes)] = bench_common.graph_bytes(args.build, family, nodes)
        graph = {"family": family, "nodes": nodes, "runs": [], "reruns": []}
        for slot in range(args.slots):
            progress.step(f"{report_common.label(graph)}, slot {slot}")
            graph["runs"].append(dict(one_run(args, text, slot), slot=slot))
        summary = seeds_report.summarise(graph)
        for which in ("slowest", "fastest"):
            for name, pages, setarch in reruns:
                progress.step(f"{report_common.label(graph)}, {which} slot {summary[which]}, "
                              f"{name}")
                rerun = one_run(args, text, summary[which], pages, setarch)
                graph["reruns"].append(dict(rerun, of=which, slot=summary[which], change=name))
        report["graphs"].append(graph)
        save()

    first = report["graphs"][0]
    text = texts[(first["family"], first["nodes"])]
    fixed_slot = seeds_report.summarise(first)["fastest"]
    spread = {"graph": report_common.label(first), "slot": fixed_slot, "fixed": [], "free": []}
    for layout in range(layouts):
        for key, slot in (("fixed", fixed_slot), ("free", None)):
            progress.step(f"{spread['graph']}, layout {layout}, seed {key}")
            run = one_run(args, text, slot, layout * PADDING_PAGES, setarch=True)
            spread[key].append(dict(run, layout=layout))
    report["layouts"] = spread
    save()

    if args.profile:
        with tempfile.TemporaryDirectory() as scratch:
            slowest = seeds_report.summarise(first)["slowest_finished"]
            for slot in dict.fromkeys([slowest, fixed_slot]):
                if slot is None:
                    continue
                print(f"seeds: profiling {spread['graph']} in slot {slot}", flush=True)
                found = profile(args, text, slot, scratch)
                if found:
                    report["profiles"].append(found)
    machine.finish(document["machine"])
    save()
    print(f"seeds: done in {progress.elapsed()}", flush=True)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--slots", type=int, default=16, help="seed slots 0 .. S-1")
    parser.add_argument("--layouts", type=int, default=6,
                        help="layouts for the spread with the seed fixed and free")
    parser.add_argument("--limit", type=float, default=30, help="seconds per run")
    parser.add_argument("--graphs", default="",
                        help="FAMILY:N or edge-list files, comma-separated, instead of the "
                             "committed list")
    parser.add_argument("--no-profile", dest="profile", action="store_false",
                        help="leave out the perf profiles")
    try:
        args, document = bench_common.measure_or_reload(
            parser, lambda results: bench_common.load_results(results, "seeds.json", "seeds"),
            measure)
    except (graphinv_run.RunFailure, result_envelope.EnvelopeError) as failure:
        print(f"bench_seeds: {failure}", file=sys.stderr)
        return 1
    report = bench_common.report_view(document)
    seeds_report.write_markdown(os.path.join(args.results, "seeds.md"), report)
    bench_plot.plot_seeds(args.plot, report)
    print(f"seeds: wrote {args.results}/seeds.md, seeds.json and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
