#!/usr/bin/env python3
"""The scale study behind `make bench-scale`.

How merge, compare and history grow with the graphs of a report: at each
size (1,000 to 64,000 graphs of the default 6 slots x 3 runs), the two
shards of a sweep merged, two merged reports compared, and three drawn as a
history page, each command one graphinv-time process pinned to one CPU,
its wall seconds and peak resident memory taken as it is reaped. The
reports come from one report of examples/cycle_4.txt timed by graphinv-time
itself, replicated (scale/fixtures.py). Writes scale.json (a results
envelope) and scale.md (bench/scale/page.py). --smoke: 100 and 200 graphs.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

from common import bench_common
from scale import fixtures as scale_fixtures
from scale import page as scale_page
from graphinv_time.model import envelope
from graphinv_time.run import cpus

GRAPH = os.path.join(os.path.dirname(bench_common.HERE), "examples", "cycle_4.txt")
SIZES, SMOKE_SIZES = (1000, 4000, 16000, 64000), (100, 200)
SHARDS = 2
# Jitter seeds of the three reports a size: compare takes the first two,
# history all three.
SEEDS = (1, 2, 3)


def timed(command, cpu, cwd, output=os.devnull):
    """(wall seconds, peak resident MB) of `command` run to its end on the
    CPU `cpu` alone, its standard output written to `output`; RuntimeError
    naming it unless it ends with status 0."""
    with open(output, "wb") as written:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, stdout=written, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
        errors = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"{' '.join(command[1:3])}: {errors.decode(errors='replace')[-300:]}")
    return seconds, usage.ru_maxrss / 1024


def write_json(path, document):
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(document, handle)


def measure_size(base, count, cpu, scratch):
    """{command: {"seconds", "peak_mb"}} at `count` graphs, and the size in
    MB of one merged report."""
    merged = []
    found = {}
    for seed in SEEDS:
        parts = [os.path.join(scratch, f"part{index}.json") for index in range(1, SHARDS + 1)]
        for path, part in zip(parts, scale_fixtures.shard_parts(base, count, SHARDS, seed)):
            write_json(path, part)
        merged.append(os.path.join(scratch, f"report{seed}.json"))
        seconds, peak = timed([bench_common.TOOL, "merge", "--format", "json"] + parts, cpu,
                              scratch, merged[-1])
        if seed == SEEDS[0]:
            found["merge"] = {"seconds": seconds, "peak_mb": peak}
    seconds, peak = timed([bench_common.TOOL, "compare", merged[0], merged[1]], cpu, scratch)
    found["compare"] = {"seconds": seconds, "peak_mb": peak}
    page = os.path.join(scratch, "history.html")
    seconds, peak = timed([bench_common.TOOL, "history"] + merged + [page], cpu, scratch)
    found["history"] = {"seconds": seconds, "peak_mb": peak}
    return found, os.path.getsize(merged[0]) / 1e6


def measure(args):
    sizes = SMOKE_SIZES if args.smoke else args.sizes
    cpu = cpus.allowed()[0]
    settings = {"graph": os.path.relpath(GRAPH, os.path.dirname(bench_common.HERE)),
                "sizes": list(sizes), "shards": SHARDS, "timed_cpu": cpu,
                "allowed_cpus": cpus.allowed(), "smoke": args.smoke,
                "commands": scale_page.COMMAND_WORDS}
    document = envelope.envelope("scale", settings, bench_common.describe_machine(
        [bench_common.COMPILER_PACKAGE]), {"sizes": []}, args.note)
    base = scale_fixtures.timed_report(bench_common.TOOL, args.build, GRAPH)
    document["results"]["base_runs"] = len(base["results"]["runs"])
    progress = bench_common.Progress("scale", len(sizes), "size ")
    with tempfile.TemporaryDirectory(prefix="graphinv-scale-") as scratch:
        for count in sizes:
            progress.step(f"{count} graphs")
            found, report_mb = measure_size(base, count, cpu, scratch)
            document["results"]["sizes"].append({"graphs": count, "report_mb": report_mb,
                                                 "commands": found})
    return bench_common.finish_study(document, args.results, "scale.json", progress, "scale")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=lambda text: [int(part) for part in text.split(",")],
                        default=list(SIZES), help="graphs a report, comma-separated")
    bench_common.run_study(parser, "scale", measure, scale_page.page, view=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
