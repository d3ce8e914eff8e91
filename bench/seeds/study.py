#!/usr/bin/env python3
"""The seed-slot study behind `make bench-seeds`.

GiNaC seeds its hashes with the addresses of its type names, so one graph's
inversion time depends on where libginac was loaded; timing/with_seeds fixes
those addresses to a slot K. For each graph this runs the shipped
timing/graphinv-time over slots 0 to S-1 with R runs a slot (interleaved
rounds), which gives the paths (fingerprints), the median over slots with
its interval, the within-path noise and the slot test. Then the reruns: the
two slots at each end by median, rerun through graphinv-time, which test a
fastest or slowest slot (bench/common/slot_claims.py) and show the fingerprint
under new layouts; the slots at the ends once more with another library
preloaded first and under `setarch -R`. For the first graph, a series of
layouts with the seed fixed and free, and perf profiles of its fastest and
slowest finished slot. Writes seeds.json (a results envelope), seeds.md
(bench/seeds/page.py) and the plot. --smoke: tiny graphs, few runs.
"""

import argparse
import sys
import tempfile
import time

from common import bench_common
from common import bench_plot
from graphinv_time.model import envelope, machine
from common import report_common
from common import slot_claims
from seeds import slot_profile
from seeds import page as seeds_page
from common import slot_sweep

# The graphs of the committed bench whose time moves with the seed, from
# half a second to the limit, and the one left out, as the page says.
GRAPHS = [("complete", 5), ("bidirectional_chain", 10), ("random_sparse", 10), ("star", 30),
          ("cycle", 40)]
LEFT_OUT = ("The 9×9 grid of the earlier page is left out: over the 30 s limit in 15 of its 16 "
            "slots, its three runs a slot would be 24 minutes of one core spent showing the "
            "limit.")
SMOKE_GRAPHS = [("complete", 3), ("cycle", 4)]
# What the single reruns of a slot change: (name, pages of padding
# preloaded first, randomisation off).
CHANGES = [("another library first", 3 * slot_sweep.PADDING_PAGES, False),
           ("setarch -R", 0, True)]
# The slots the one-job check reruns when the sweep ran several jobs.
JOBS_CHECK_SLOTS = 4


def sweep_graph(args, family, nodes, cpus, progress):
    """One graph's sweep over the slots, its reruns through graphinv-time and
    the single runs of the slots at its ends, as seeds.json keeps them; and
    graphinv-time's settings."""
    text = bench_common.graph_bytes(args.build, family, nodes)
    graph = {"family": family, "nodes": nodes}
    progress.step(f"{report_common.label(graph)}: {len(args.slot_list)} slots × {args.runs} runs")
    document = slot_sweep.time_tool(args, text, args.slot_list, args.runs, cpus)
    graph["sweep"] = slot_sweep.sweep_of(document)
    summary = graph["sweep"]["summary"]
    slots = slot_claims.rerun_slots(summary)
    progress.step(f"{report_common.label(graph)}: reruns of slots {slots}")
    graph["reruns"] = slot_sweep.sweep_of(slot_sweep.time_tool(args, text, slots, args.reruns,
                                                                  cpus))
    graph["reruns"]["slots"] = slots
    graph["changes"] = []
    for end, cell in slot_claims.cells(summary).items():
        for name, pages, setarch in CHANGES if cell else []:
            run = slot_sweep.single_run(args, text, cell[0], pages, setarch)
            graph["changes"].append(dict(run, end=end, slot=cell[0], change=name))
    return graph, text, slot_sweep.tool_settings(document)


def jobs_check(args, graph, text):
    """The first slots of `graph` rerun in one job on the first CPU: their
    fingerprints, to set beside those of the sweep's several jobs."""
    slots = args.slot_list[:JOBS_CHECK_SLOTS]
    document = slot_sweep.time_tool(args, text, slots, 1, args.cpus[:1])
    return {"graph": report_common.label(graph), "slots": slots,
            "runs": slot_sweep.sweep_of(document)["runs"]}


def layout_series(args, graph, text, layouts, progress):
    """The first graph in `layouts` layouts (setarch -R, padding preloaded
    first), with the seed fixed to its fastest slot by median and free."""
    slot = slot_claims.cells(graph["sweep"]["summary"])["fastest"][0]
    spread = {"graph": report_common.label(graph), "slot": slot, "fixed": [], "free": []}
    for layout in range(layouts):
        progress.step(f"{spread['graph']}, layout {layout}, seed fixed and free")
        for key, seed in (("fixed", slot), ("free", None)):
            run = slot_sweep.single_run(args, text, seed, layout * slot_sweep.PADDING_PAGES,
                                         setarch=True)
            spread[key].append(dict(run, layout=layout))
    return spread


def profiles(args, graph, text):
    """perf profiles of the first graph's fastest and slowest finished slot."""
    found = []
    ends = slot_claims.cells(graph["sweep"]["summary"])
    with tempfile.TemporaryDirectory() as scratch:
        for slot in dict.fromkeys(cell[0] for cell in (ends["slowest"], ends["fastest"]) if cell):
            print(f"seeds: profiling {report_common.label(graph)} in slot {slot}", flush=True)
            profiled = slot_profile.profile(args, text, slot, scratch)
            if profiled:
                found.append(profiled)
    return found


def settings_of(args, graphs, layouts):
    return {"limit_seconds": args.limit, "slots": args.slot_list, "runs_per_slot": args.runs,
            "reruns_per_slot": args.reruns, "layouts": layouts,
            "padding_pages": slot_sweep.PADDING_PAGES, "cln_random_state": True,
            "graphs": [report_common.label({"family": f, "nodes": n}) for f, n in graphs],
            "changes": [name for name, _, _ in CHANGES], "jobs": len(args.cpus),
            "cpus": args.cpus, "allowed_cpus": args.allowed, "smoke": args.smoke,
            "left_out": LEFT_OUT if graphs is GRAPHS else None}


def measure(args):
    graphs, layouts = GRAPHS, args.layouts
    if args.smoke:
        graphs, args.slots, args.runs, args.reruns, layouts = SMOKE_GRAPHS, 6, 2, 3, 2
    if args.graphs:
        graphs = bench_common.parse_graphs(args.graphs)
    args.slot_list = list(range(args.slots))
    args.cpus, args.allowed = slot_sweep.choose_cpus(args.jobs)
    progress = bench_common.Progress("seeds", 2 * len(graphs) + layouts)
    report = {"graphs": [], "jobs_check": None, "layouts": None, "profiles": [], "seconds": None}
    # The machine is described before the pin, so that its affinity is the
    # CPUs the study was given.
    document = envelope.envelope(
        "seeds", settings_of(args, graphs, layouts),
        bench_common.describe_machine([bench_common.COMPILER_PACKAGE]), report, args.note)
    # The single runs are timed on the first CPU, one at a time.
    slot_sweep.pin_to(args.cpus[0])
    started = time.monotonic()

    def save():
        report["seconds"] = round(time.monotonic() - started)
        bench_common.write_results(args.results, "seeds.json", document)

    texts = []
    for family, nodes in graphs:
        graph, text, document["settings"]["tool"] = sweep_graph(args, family, nodes, args.cpus,
                                                                 progress)
        report["graphs"].append(graph)
        texts.append(text)
        save()
    first, text = report["graphs"][0], texts[0]
    if len(args.cpus) > 1:
        report["jobs_check"] = jobs_check(args, first, text)
    report["layouts"] = layout_series(args, first, text, layouts, progress)
    save()
    if args.profile:
        report["profiles"] = profiles(args, first, text)
    machine.finish(document["machine"])
    save()
    print(f"seeds: done in {progress.elapsed()}", flush=True)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    bench_common.add_sweep_arguments(parser, 16, 3, 30, "runs a slot in the sweep")
    parser.add_argument("--reruns", type=int, default=6,
                        help="runs a slot in the reruns of the slots at each end")
    bench_common.add_jobs_argument(parser)
    parser.add_argument("--layouts", type=int, default=6,
                        help="layouts for the spread with the seed fixed and free")
    bench_common.add_graphs_argument(parser)
    parser.add_argument("--no-profile", dest="profile", action="store_false",
                        help="leave out the perf profiles")
    args, document = bench_common.run_study(parser, "seeds", measure, seeds_page.page,
                                            view=True, plot=True)
    bench_plot.plot_seeds(args.plot, bench_common.report_view(document))
    print(f"seeds: drew {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
