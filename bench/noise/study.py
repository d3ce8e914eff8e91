#!/usr/bin/env python3
"""The noise benchmark behind `make bench-noise`.

Reruns of one path: the complete graph on 5 nodes in its fastest seed slot
(from the seed study's seeds.json unless --slot), timed on one pinned CPU,
10 runs with the neighbouring CPU idle and 10 beside a burner pinned to it
(a loop that streams 64 MiB through the shared caches and memory), the two
sides in alternating order round by round. Each run keeps its wall and CPU
seconds and its fingerprint. Then, simulated from the measured spread, how
many runs a side graphinv-time's test needs to see a 1.2x difference
(bench/noise/power.py). Writes noise.json (a results envelope) and noise.md
(bench/noise/page.py). --smoke: a tiny graph, few runs.
"""

import argparse
import os
import subprocess
import sys
import time

from common import bench_common
from graphinv_time.model import envelope, machine
from graphinv_time.run import cpus, graphinv_run
from noise import power as noise_power
from noise import page as noise_page
from common import slot_claims
from common import slot_sweep

GRAPH, SMOKE_GRAPH = ("complete", 5), ("complete", 3)
RUNS, SMOKE_RUNS = 10, 3
SIMULATIONS, SMOKE_SIMULATIONS = 200, 20
MOST_RUNS, SMOKE_MOST_RUNS = 20, 4
# The burner: bytes.count walks the whole buffer in C, again and again.
BURNER = "data = bytes(64 << 20)\nwhile True:\n    data.count(1)\n"
BURNER_WARMUP_SECONDS = 1.0
SIDES = ("idle", "busy")


def fastest_slot(results, family, nodes):
    """(slot, how it was chosen) for the graph from the seed study's
    seeds.json in `results`: the slot the page names fastest, else the one
    of lowest median; (0, why) where the study has no such graph."""
    try:
        document = bench_common.load_results(results, "seeds.json", "seeds")
    except envelope.EnvelopeError as error:
        return 0, f"slot 0: no seed study to choose from ({error})"
    graphs = document["results"]["graphs"]
    for index, graph in enumerate(graphs):
        if (graph["family"], graph["nodes"]) == (family, nodes):
            kept = [test["slot"] for test in slot_claims.tests(graphs)
                    if test["graph"] == index and test["end"] == "fastest" and test["confirmed"]]
            if kept:
                return kept[0], "the fastest slot seeds.md names"
            slot = slot_claims.cells(graph["sweep"]["summary"])["fastest"][0]
            return slot, "the slot of lowest median in seeds.md, which names no fastest slot"
    return 0, "slot 0: the seed study has no such graph"


def neighbour(cpu, allowed):
    """(the CPU for the burner, how it relates to `cpu`): a hardware thread
    of the same core where one is allowed, else the next allowed CPU."""
    path = f"/sys/devices/system/cpu/cpu{cpu}/topology/thread_siblings_list"
    try:
        with open(path) as handle:
            siblings = parse_cpu_list(handle.read())
    except OSError:
        siblings = []
    shared = [other for other in siblings if other != cpu and other in allowed]
    if shared:
        return shared[0], "a hardware thread of the same core"
    others = [other for other in allowed if other != cpu]
    if not others:
        raise graphinv_run.RunFailure("the noise benchmark needs two allowed CPUs, one to time "
                                      "on and one for the burner")
    return others[0], "the next allowed CPU; no hardware thread shares its core"


def parse_cpu_list(text):
    """CPUs of a kernel list such as "0-3,8"."""
    cpus = []
    for part in text.strip().split(","):
        first, _, last = part.partition("-")
        cpus += list(range(int(first), int(last or first) + 1))
    return cpus


def start_burner(cpu):
    burner = subprocess.Popen(["taskset", "-c", str(cpu), sys.executable, "-c", BURNER])
    time.sleep(BURNER_WARMUP_SECONDS)
    return burner


def stop_burner(burner):
    burner.kill()
    burner.wait()


def timed_runs(args, text, slot, burner_cpu, runs):
    """`runs` rounds of one idle and one busy run, the order alternating."""
    made = []
    for round_number in range(1, runs + 1):
        for side in SIDES if round_number % 2 else SIDES[::-1]:
            print(f"noise: round {round_number} of {runs}, {side}", flush=True)
            burner = start_burner(burner_cpu) if side == "busy" else None
            try:
                run = slot_sweep.single_run(args, text, slot)
            finally:
                if burner:
                    stop_burner(burner)
            made.append(dict(run, side=side, round=round_number))
    return made


def simulated(made, most_runs, simulations, cpus):
    """The runs a side needed for 1.2x, from each side's wall and CPU noise,
    drawn on `cpus` once the timed runs are over."""
    series = {f"{side}_{figure}": [run[f"{figure}_seconds"] for run in made
                                   if run["side"] == side and not run["over_limit"]]
              for side in SIDES for figure in ("wall", "cpu")}
    os.sched_setaffinity(0, cpus)
    return noise_power.runs_needed({name: values for name, values in series.items() if values},
                                   most_runs, simulations, processes=len(cpus))


def measure(args):
    family, nodes = SMOKE_GRAPH if args.smoke else GRAPH
    runs = SMOKE_RUNS if args.smoke else args.runs
    slot, chosen = ((args.slot, "given with --slot") if args.slot is not None
                    else fastest_slot(args.seeds_results, family, nodes))
    allowed = cpus.allowed()
    timed_cpu = allowed[0]
    burner_cpu, relation = neighbour(timed_cpu, allowed)
    settings = {"graph": {"family": family, "nodes": nodes}, "slot": slot, "slot_chosen": chosen,
                "runs_per_side": runs, "limit_seconds": args.limit, "timed_cpu": timed_cpu,
                "burner_cpu": burner_cpu, "burner_relation": relation, "burner": BURNER,
                "burner_warmup_seconds": BURNER_WARMUP_SECONDS}
    report = {"runs": [], "power": None}
    document = envelope.envelope("noise", settings, bench_common.describe_machine(
        [bench_common.COMPILER_PACKAGE]), report, args.note)
    # Pinned once the machine, with the CPUs this study was given, is described.
    slot_sweep.pin_to(timed_cpu)
    text = bench_common.graph_bytes(args.build, family, nodes)
    report["runs"] = timed_runs(args, text, slot, burner_cpu, runs)
    machine.finish(document["machine"])
    print("noise: simulating the runs a side needed", flush=True)
    report["power"] = simulated(report["runs"],
                                SMOKE_MOST_RUNS if args.smoke else MOST_RUNS,
                                SMOKE_SIMULATIONS if args.smoke else SIMULATIONS, allowed)
    bench_common.write_results(args.results, "noise.json", document)
    return document


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=RUNS, help="runs a side")
    parser.add_argument("--slot", type=int, default=None,
                        help="the seed slot (default: the fastest of the seed study)")
    parser.add_argument("--seeds-results", default="bench/results",
                        help="the directory of the seed study's seeds.json")
    parser.add_argument("--limit", type=float, default=60, help="seconds per run")
    bench_common.run_study(parser, "noise", measure, noise_page.page, view=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
