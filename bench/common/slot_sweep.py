"""The seed study's runs: each graph's sweep over seed slots and the reruns of
chosen slots through the shipped timing tool (timing/graphinv-time, its
JSON report), and the single runs that graphinv-time cannot make (another
library preloaded first, `setarch -R`, a free seed) through its runner,
graphinv_time.run.graphinv_run. Every run here is pinned: graphinv-time to the
study's CPUs, the single runs to the first of them."""

import json
import os
import subprocess
import tempfile

from common import bench_common
from graphinv_time.run import cpus, graphinv_run

PADDING_PAGES = 7919


def choose_cpus(jobs):
    """(the study's CPUs, this process's allowed CPUs): the first `jobs` of
    the allowed ones, for graphinv-time; raises RunFailure when fewer are
    allowed, as one timed process per CPU is the rule."""
    try:
        return cpus.choose(jobs, refuse_fewer=True)[0], cpus.allowed()
    except cpus.TooFewCpus as refusal:
        raise graphinv_run.RunFailure(str(refusal))


def pin_to(cpu):
    """Pins this process, and so every single run it starts, to `cpu`."""
    os.sched_setaffinity(0, {cpu})


def time_tool(args, text, slots, runs, chosen):
    """graphinv-time's report (the envelope) of the edge list `text` in
    `slots` with `runs` runs a slot, under `taskset -c` the CPUs `chosen`,
    with --jobs when several. Its progress lines pass through to standard error."""
    with tempfile.TemporaryDirectory(prefix="bench-seeds-") as scratch:
        path = os.path.join(scratch, "graph.txt")
        with open(path, "wb") as handle:
            handle.write(text)
        jobs = ["--jobs", str(len(chosen))] if len(chosen) > 1 else []
        command = (["taskset", "-c", cpus.cpu_list(chosen), bench_common.TOOL] + jobs +
                   ["--graphinv", os.path.join(args.build, "graphinv"),
                    "--libraries", bench_common.timing_libraries(args.build),
                    "--slots", ",".join(map(str, slots)), "--runs", str(runs),
                    "--timeout", f"{args.limit:g}", "--format", "json", path])
        completed = subprocess.run(command, stdout=subprocess.PIPE)
    if completed.returncode != 0:
        raise graphinv_run.RunFailure(f"graphinv-time ended with status {completed.returncode} "
                                      "(its message above)")
    return json.loads(completed.stdout)


def sweep_of(document):
    """The one graph's part of a graphinv-time report: {"runs", "summary"},
    the runs as the report keeps them (slot, run, wall and CPU seconds,
    fingerprint, over the limit)."""
    results = document["results"]
    keep = ("slot", "run", "wall_seconds", "cpu_seconds", "fingerprint", "over_limit")
    return {"runs": [{key: run[key] for key in keep} for run in results["runs"]],
            "summary": results["summaries"][0] if results["summaries"] else None}


def tool_settings(document):
    """What a study page says of the graphinv-time it ran: its settings but
    the scratch graph's path, and the versions it recorded."""
    settings = {key: value for key, value in document["settings"].items() if key != "graphs"}
    versions = {key: document["machine"].get(key)
                for key in ("ginac_version", "cln_version", "graphinv_version")}
    return dict(settings, **versions)


def padding_library(build_dir, pages):
    """A library of `pages` uninitialised pages (bench/common/layout_padding.cc),
    built on first use: preloaded first, it moves every library after it."""
    directory = os.path.join(build_dir, "bench", "padding")
    path = os.path.join(directory, f"padding_{pages}.so")
    if not os.path.exists(path):
        os.makedirs(directory, exist_ok=True)
        partial = tempfile.NamedTemporaryFile(dir=directory, suffix=".so", delete=False).name
        subprocess.run(["c++", "-std=c++17", "-shared", "-fPIC", "-O0",
                        f"-DGRAPHINV_LAYOUT_PAGES={pages}", "-o", partial,
                        os.path.join(bench_common.HERE, "common", "layout_padding.cc")], check=True)
        os.replace(partial, path)
    return path


def single_run(args, text, slot, padding_pages=0, setarch=False):
    """One run of graphinv that graphinv-time cannot make: in `slot` (the
    seed free when None), `padding_pages` preloaded first, address
    randomisation off with `setarch`. As graphinv-time keeps a run:
    {"wall_seconds", "cpu_seconds", "fingerprint", "over_limit"}."""
    extra = [padding_library(args.build, padding_pages)] if padding_pages else []
    result = graphinv_run.run(os.path.join(args.build, "graphinv"), text,
                              bench_common.timing_libraries(args.build), slot, args.limit,
                              extra_preload=extra, setarch=setarch)
    if result.status == "refused":
        raise graphinv_run.RunFailure(result.message)
    if result.clock is None:
        return {"wall_seconds": None, "cpu_seconds": None, "fingerprint": None,
                "over_limit": True}
    return {"wall_seconds": result.clock.wall_seconds, "cpu_seconds": result.clock.cpu_seconds,
            "fingerprint": result.clock.fingerprint, "over_limit": False}
