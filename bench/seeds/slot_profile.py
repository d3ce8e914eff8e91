"""The seed study's profile: perf's samples of one run of graphinv in a slot,
each function's own share taken over all of the run's samples."""

import os
import re
import shutil
import subprocess

from common import bench_common
from graphinv_time.run import graphinv_run

PROFILE_FREQUENCY = 499
# Functions below this share of all samples are counted in the total but not
# listed one by one, to keep seeds.json small.
LISTED_PERCENT = 0.5


def record(args, text, slot, scratch):
    """Runs graphinv in `slot` under perf record and /usr/bin/time; the
    path of perf's data, or {"slot", "error"} when the run failed."""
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
    with open(rss) as handle:
        peak = bench_common.parse_keyed_lines(handle.read(), {"max_rss_kb"}).get("max_rss_kb")
    return {"data": data, "max_rss_kb": int(peak) if peak else None}


def own_samples(data):
    """[(function, samples)] of every function in perf's data, by its own
    samples (no percent cut: the total is over all of them)."""
    functions = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                                "-g", "none", "--sort", "symbol", "-F", "sample,symbol"],
                               capture_output=True, text=True)
    samples = []
    for line in functions.stdout.splitlines():
        match = re.match(r"^\s*(\d+)\s+\[.\]\s+(.*\S)", line)
        if match:
            # perf adds two IPC columns, "-" where the machine has no counters.
            samples.append([re.sub(r"(\s+-)+$", "", match.group(2)), int(match.group(1))])
    return samples


def callers(data):
    """perf's report of the functions of 3 % and up with their call chains."""
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children",
                             "--sort", "dso,symbol", "--percent-limit", "3",
                             "-g", "caller,1,callee,function,percent", "--max-stack", "8"],
                            capture_output=True, text=True)
    return [line.rstrip() for line in report.stdout.splitlines()
            if line.strip() and not line.startswith("#")][:300]


def profile(args, text, slot, scratch):
    """One profiled run of graphinv in `slot`: {"slot", "max_rss_kb",
    "report", "frequency", "total_samples", "samples"} with the functions
    of LISTED_PERCENT and up; None where perf or /usr/bin/time is missing."""
    if shutil.which("perf") is None or not os.path.exists("/usr/bin/time"):
        return None
    recorded = record(args, text, slot, scratch)
    if "error" in recorded:
        return recorded
    samples = own_samples(recorded["data"])
    total = sum(count for _, count in samples)
    return {"slot": slot, "max_rss_kb": recorded["max_rss_kb"],
            "report": callers(recorded["data"]), "frequency": PROFILE_FREQUENCY,
            "total_samples": total,
            "samples": [pair for pair in samples if 100 * pair[1] >= LISTED_PERCENT * total]}
