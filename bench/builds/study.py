#!/usr/bin/env python3
"""GiNaC builds in control pairs: the builds `make ginac-builds` made (their
builds.json) and Debian's graphinv, each effect read from a pair of builds
that differ in one thing (CONTROLS) by graphinv-time's own comparison.
Writes ginac_builds.json (an envelope) and ginac_builds.md
(builds/page.py) in --results.

Seconds: one graphinv-time process a control, the control and the builds
paired with it each a --build of it, so that each slot's round runs them
one after the other and graphinv-time compares each with the control by
slot. Instructions: callgrind's count inside the inversion, one
graphinv-time --measure instructions process a build, with the build's
library directory first on LD_LIBRARY_PATH (a count is exact, so needs no
interleaving), checked to be of the libginac the seconds ran; each pair
then by graphinv-time compare. The graphs are the suite's whose native
inversion (whole_program.json's median) is within each measure's budget.
--smoke: one graph, one slot. graphinv-time's own reports are kept in
RESULTS/ginac_builds/ (seconds-CONTROL.json, then instructions-BUILD.json),
and --page names the history page (graphinv-time history) drawn from them."""

import argparse
import json
import os
import subprocess
import sys
import tempfile

from common import bench_common
from common import suite_graphs
from builds import page as builds_page
from graphinv_time.model import envelope

BASELINE = "debian"
SLOTS = "0-5"
SMOKE_GRAPHS = [("complete", 3)]
# What a seconds comparison keeps of graphinv-time's.
COMPARISON_KEYS = ("build", "old_median_seconds", "new_median_seconds", "ratio",
                   "ratio_interval", "p_adjusted", "verdict", "same_path")
# The control pairs, (control, build): each pair's recipes differ in one
# field (Debian's binary against its own source built here in several),
# so that its comparison is the effect of that one thing. A pair whose
# builds were not made is left out.
CONTROLS = [
    ("1.8.6", "1.8.8"),
    ("1.8.6-debian-flags", "1.8.8-debian-flags"),
    ("1.8.6", "1.8.6-debian-flags"),
    ("1.8.8", "1.8.8-debian-flags"),
    ("1.8.6-debian-flags-no-stack-protector", "1.8.6-debian-flags"),
    ("1.8.6", "1.8.6-debian-flags-no-stack-protector"),
    ("1.8.8-cln-1.3.6", "1.8.8-cln-1.3.7"),
    ("1.8.8", "1.8.8-cln-1.3.6"),
    ("1.8.8-dwarf-4", "1.8.8-clang"),
    ("1.8.8", "1.8.8-dwarf-4"),
    ("1.8.8", "1.8.8-normal-probe"),
    (BASELINE, "1.8.6-debian-flags"),
    (BASELINE, "debian-again"),
]
RECIPE_FIELDS = ("ginac", "cln", "compiler", "flags", "patch")
BASELINE_RECIPE = {"name": BASELINE, "ginac": "Debian's binary package", "cln": "system",
                   "compiler": "Debian's", "flags": "Debian's", "patch": None}
# What an instruction comparison keeps of graphinv-time compare's rows.
COMPARE_KEYS = ("graph", "old_median_instructions", "new_median_instructions", "ratio",
                "ratio_interval", "verdict", "same_path", "paired")


def chosen_graphs(natives, budget):
    """(family, n) of the suite's graphs whose native median is within
    `budget` seconds."""
    return [graph for graph in suite_graphs.suite_graphs()
            if graph in natives and natives[graph] <= budget]


# graphinv-time's reports the study keeps, in the order the history draws.
REPORTS = "ginac_builds"


def control_pairs(builds):
    """The CONTROLS whose builds are all here, each {"control", "build",
    "factor": the one recipe field they differ in ("built here" for
    Debian's binary against a build, "none" where nothing differs)}; exits
    where a pair of builds made here differs in more than one field."""
    recipes = {BASELINE: BASELINE_RECIPE, **{build["name"]: build for build in builds}}
    pairs = []
    for control, build in CONTROLS:
        if control not in recipes or build not in recipes:
            continue
        differing = [field for field in RECIPE_FIELDS
                     if recipes[control].get(field) != recipes[build].get(field)]
        if len(differing) > 1 and control != BASELINE:
            sys.exit(f"ginac-builds: {control} and {build} differ in {', '.join(differing)}: "
                     "a control pair differs in one thing")
        factor = (differing[0] if len(differing) == 1 else
                  "built here" if differing else "none")
        pairs.append({"control": control, "build": build, "factor": factor})
    return pairs


def graphinv_time(command, kept=None, environment=None, cwd=None):
    """graphinv-time's JSON document for `command`, kept as written in the
    file `kept` where given; exits with its last line where it wrote none."""
    return bench_common.tool_report("ginac-builds", command, cwd, environment,
                                    any_status=True, kept=kept)


def controls_of(pairs):
    """The pairs' controls in their first order, each with its builds."""
    grouped = {}
    for pair in pairs:
        grouped.setdefault(pair["control"], []).append(pair["build"])
    return grouped


def kept_path(results, kind, name):
    return os.path.join(results, REPORTS, f"{kind}-{name}.json")


def seconds_kind(batch):
    """The kept seconds report's kind of the control's batch `batch` (from 1)."""
    return "seconds" if batch == 1 else f"seconds-{batch}"


def kept_reports(results, document):
    """The paths of the reports the study keeps in `results`: each
    control's seconds, then each build's count, in the settings' order."""
    settings = document["settings"]
    pairs, names = settings["controls"], settings["counted"]
    return [kept_path(results, seconds_kind(batch), control)
            for batch in range(1, settings.get("seconds_batches", 1) + 1)
            for control in controls_of(pairs)] + [
        kept_path(results, "instructions", name) for name in names]


def draw_history(results, document, page):
    """Writes the history page `page` of the reports kept in `results`."""
    completed = subprocess.run([bench_common.TOOL, "history"]
                               + kept_reports(results, document) + [page],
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


def seconds_batch(args, control, builds, values, graphs, directory, batch):
    """The graphinv-time batch `batch` of `control` and its `builds`
    (--build values by name): (each build's identity, per graph each
    build's comparison with the control, the machine)."""
    command = ["--libraries", bench_common.timing_libraries(args.build), "--slots", args.slots,
               "--runs", str(args.runs), "--jobs", str(args.jobs), "--format", "json"]
    for name in [control] + builds:
        command += ["--build", values[name]]
    report = graphinv_time(command + written_graphs(args.build, graphs, directory),
                           kept_path(args.results, seconds_kind(batch), control),
                           cwd=directory)
    compared = [[{key: comparison.get(key) for key in COMPARISON_KEYS}
                 for comparison in report["results"]["comparisons"]
                 if comparison["graph"] == index] for index in range(len(graphs))]
    return report["settings"]["builds"], compared, report["machine"]


def measure_seconds(args, pairs, values, graphs, directory, progress):
    """Every control's batches, --seconds-batches rounds of one batch a
    control, so that a control's batches lie minutes apart: ({name:
    identity}, per pair its comparisons per graph in each batch, the
    batches' names)."""
    identities, by_pair, batches = {}, {}, []
    for batch in range(1, args.seconds_batches + 1):
        for control, builds in controls_of(pairs).items():
            progress.step(f"seconds, batch {batch}: {control} and {', '.join(builds)} "
                          f"interleaved, {len(graphs)} graphs")
            ran, compared, machine = seconds_batch(args, control, builds, values, graphs,
                                                   directory, batch)
            batches.append(machine.get("batch"))
            for identity in ran:
                earlier = identities.setdefault(identity["name"], identity)
                if earlier["libginac_sha256"] != identity["libginac_sha256"]:
                    sys.exit(f"ginac-builds: build {identity['name']} loaded another libginac "
                             "in another batch")
            for build in builds:
                by_pair.setdefault((control, build), []).append(
                    [next(row for row in rows if row["build"] == build) for rows in compared])
    return identities, by_pair, batches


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
    """{"libraries": what the count ran, "counts": [per graph {slot: Ir}]}
    of the build `name` under callgrind."""
    program, environment = build_environment(value)
    report = graphinv_time(["--graphinv", program, "--libraries",
                            bench_common.timing_libraries(args.build), "--measure",
                            "instructions", "--slots", args.slots, "--runs", "1", "--jobs",
                            str(args.jobs), "--format", "json"] + names,
                           kept_path(args.results, "instructions", name), environment,
                           directory)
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


def measure_instructions(args, names, values, graphs, identities, directory):
    """Per build its counts, each checked to be of the libginac and libcln
    its seconds ran (exits where not)."""
    files = written_graphs(args.build, graphs, directory)
    counted = {}
    for name in names:
        counted[name] = count_build(args, name, values[name], files, directory)
        ran = counted[name]["libraries"]
        for key in ("libginac_sha256", "libcln_sha256"):
            if ran[key] != identities[name][key]:
                sys.exit(f"ginac-builds: build {name}'s count loaded {ran[key.split('_')[0]]}, "
                         f"not the {identities[name][key.split('_')[0]]} its seconds ran")
    return {"graphs": [{"family": family, "nodes": nodes} for family, nodes in graphs],
            "builds": counted}


def compared_counts(results, pair):
    """graphinv-time compare's rows of the pair's two counts, graph by graph."""
    document = graphinv_time(["compare", kept_path(results, "instructions", pair["control"]),
                              kept_path(results, "instructions", pair["build"]),
                              "--format", "json"])
    return [{key: row.get(key) for key in COMPARE_KEYS}
            for row in document["results"]["comparisons"]]


def debian_again(args):
    """Debian's graphinv as a build of its own: what the study compares
    where no builds were made (bench-smoke), which must come out the same."""
    return [dict(BASELINE_RECIPE, name="debian-again",
                 build=f"debian-again={os.path.join(args.build, 'graphinv')}")]


def study_settings(args, builds, pairs):
    """The study's settings: its sweep, its recipes and its control pairs."""
    return {"slots": args.slots, "runs_per_slot": args.runs, "jobs": args.jobs,
            "budget_seconds": args.budget,
            "instruction_budget_seconds": args.instruction_budget,
            "native_source": os.path.basename(args.native), "baseline": BASELINE,
            "recipes": [{key: value for key, value in build.items() if key != "build"}
                        for build in builds], "controls": pairs,
            "seconds_batches": args.seconds_batches,
            "counted": list(dict.fromkeys(name for pair in pairs
                                          for name in (pair["control"], pair["build"]))),
            "smoke": args.smoke}


def measure_document(args):
    """The study's envelope, measured and written to ginac_builds.json."""
    if args.builds_json:
        with open(args.builds_json, encoding="utf-8") as handle:
            builds = json.load(handle)
    else:
        builds = debian_again(args)
    natives = suite_graphs.native_medians(args.native)
    seconds_graphs = chosen_graphs(natives, args.budget)
    count_graphs = chosen_graphs(natives, args.instruction_budget)
    if args.smoke:
        seconds_graphs = count_graphs = SMOKE_GRAPHS
        args.slots, args.runs, args.seconds_batches = "0", 1, 1
    pairs = control_pairs(builds)
    if not pairs:
        sys.exit(f"ginac-builds: no control pair among the builds "
                 f"{', '.join(build['name'] for build in builds)}: each effect is read from "
                 f"a pair differing in one thing (CONTROLS in {os.path.basename(__file__)})")
    settings = study_settings(args, builds, pairs)
    values = {BASELINE: f"{BASELINE}={os.path.join(args.build, 'graphinv')}",
              **{build["name"]: build["build"] for build in builds}}
    described = bench_common.describe_machine()
    progress = bench_common.Progress("ginac-builds",
                                     args.seconds_batches * len(controls_of(pairs)) + 1)
    os.makedirs(os.path.join(args.results, REPORTS), exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="graphinv-ginac-builds-") as directory:
        identities, seconds, batches = measure_seconds(args, pairs, values, seconds_graphs,
                                                       directory, progress)
        progress.step(f"instructions: {len(settings['counted'])} builds, "
                      f"{len(count_graphs)} graphs")
        counted = measure_instructions(args, settings["counted"], values, count_graphs,
                                       identities, directory)
    effects = [dict(pair, seconds=seconds[(pair["control"], pair["build"])][0],
                    seconds_again=seconds[(pair["control"], pair["build"])][1:],
                    instructions=compared_counts(args.results, pair)) for pair in pairs]
    results = {"builds": [identities[name] for name in settings["counted"]],
               "seconds_graphs": [{"family": family, "nodes": nodes}
                                  for family, nodes in seconds_graphs],
               "instructions": counted, "effects": effects}
    described["batches"] = batches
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
    parser.add_argument("--seconds-batches", type=int, default=2,
                        help="seconds batches of each control, one round of every control's "
                             "after another (default 2: a seconds effect is credible where "
                             "it survives another batch)")
    parser.add_argument("--budget", type=float, default=1.0,
                        help="time graphs whose native inversion takes at most this many "
                             "seconds (default 1)")
    parser.add_argument("--instruction-budget", type=float, default=0.1,
                        help="count graphs whose native inversion takes at most this many "
                             "seconds (default 0.1: callgrind takes some 60 times as long)")
    parser.add_argument("--native", default=suite_graphs.WHOLE_PROGRAM,
                        help="the suite's whole_program.json the budgets are checked against")
    parser.add_argument("--page", help="the history page of the kept reports to write (HTML)")
    bench_common.add_jobs_argument(parser)
    args, document = bench_common.run_study(parser, "ginac_builds", measure_document,
                                            builds_page.page)
    if args.page:
        draw_history(args.results, document, args.page)
        print(f"ginac-builds: drew {args.page}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
