#!/usr/bin/env python3
"""The layout runs behind `make bench-layouts`.

GiNaC's hashes follow the libraries' load addresses, so one graph's
inversion time depends on the address-space layout of the run. This runs
the unchanged graphinv executable once in each of N layouts (bench/in_layout
K, K = 0 .. N-1), timing the inversion inside the run with the preloaded
clock (bench/inversion_clock.cc), each run under a limit. Then, per graph,
it reruns the slowest and the fastest layout as they were, with 100 KB more
environment, from another working directory, and without the clock (whole
run, wall clock outside): if the padding is what decides, each rerun lands
where its layout did. Writes layouts.json, layouts.md (median over layouts,
spread, share over the limit, slowest and fastest layout) and the plot.
"""

import argparse
import json
import os
import statistics
import sys
import tempfile

import bench_common
import bench_plot

# A few graphs of the committed bench whose time moves with the layout, from
# a second to a minute.
GRAPHS = [("complete", 5), ("bidirectional_chain", 10), ("random_sparse", 10), ("star", 30),
          ("cycle", 40), ("grid", 9)]
SMOKE_GRAPHS = [("complete", 3)]

# What each rerun changes: (name, extra environment, working directory, clock).
RERUNS = [("as before", {}, None, True),
          ("100 KB more environment", {"GRAPHINV_LAYOUT_FILLER": "x" * 100_000}, None, True),
          ("working directory /", {}, "/", True),
          ("without the clock, whole run", {}, None, False)]


def run_in_layout(build_dir, graph_text, layout, limit, scratch, extra_env=None, cwd=None,
                  clock=True):
    """One run of graphinv in `layout`: {"status": "ok"|"limit", "inversion"
    (with the clock) or "whole" (without), "layout"}."""
    env = dict(os.environ, **(extra_env or {}))
    log_path = os.path.join(scratch, "inversion_clock.log")
    if clock:
        env["LD_PRELOAD"] = os.path.join(build_dir, "bench", "libgraphinv_inversion_clock.so")
        env["GRAPHINV_INVERSION_CLOCK_LOG"] = log_path
        if os.path.exists(log_path):
            os.remove(log_path)
    command = bench_common.in_layout(layout, [os.path.join(build_dir, "graphinv")])
    whole, completed = bench_common.run_limited(command, limit, graph_text, env, cwd)
    if completed is None:
        return {"status": "limit", "layout": layout}
    if completed.returncode != 0:
        raise RuntimeError(f"graphinv failed in layout {layout}: "
                           f"{completed.stderr.decode().strip()}")
    if not clock:
        return {"status": "ok", "layout": layout, "whole": whole}
    timing = bench_common.read_inversion_clock(log_path)
    return {"status": "ok", "layout": layout, "inversion": timing["inversion"], "whole": whole}


def ordered(runs):
    """The runs from fastest to slowest, those over the limit last."""
    return sorted(runs, key=lambda run: (run["status"] != "ok", run.get("inversion", 0)))


def summarise(graph):
    runs = graph["runs"]
    times = [run["inversion"] for run in runs if run["status"] == "ok"]
    by_speed = ordered(runs)
    median = statistics.median_low([run.get("inversion", float("inf")) for run in by_speed])
    over = [run["layout"] for run in runs if run["status"] != "ok"]
    return {"median": median, "min": min(times, default=None), "max": max(times, default=None),
            "over": len(over), "over_layouts": over, "fastest": by_speed[0]["layout"],
            "slowest": by_speed[-1]["layout"]}


def measure(args):
    graphs = GRAPHS
    if args.smoke:
        graphs, args.layouts = SMOKE_GRAPHS, 2
    if args.graphs:
        graphs = bench_common.parse_graphs(args.graphs)
    total = len(graphs) * (args.layouts + 2 * len(RERUNS))
    progress = bench_common.Progress("layouts", total)
    report = {"settings": {"limit_seconds": args.limit, "layouts": args.layouts,
                           "note": args.note},
              "machine": bench_common.machine_lines(["libginac11", "libcln6", "g++-12"]),
              "graphs": []}
    with tempfile.TemporaryDirectory() as scratch:
        for family, nodes in graphs:
            text = bench_common.graph_bytes(args.build, family, nodes)
            graph = {"family": family, "nodes": nodes, "runs": [], "reruns": []}
            for layout in range(args.layouts):
                progress.step(f"{label(graph)}, layout {layout}")
                graph["runs"].append(run_in_layout(args.build, text, layout, args.limit, scratch))
            summary = summarise(graph)
            for which in ("slowest", "fastest"):
                for name, extra_env, cwd, clock in RERUNS:
                    progress.step(f"{label(graph)}, {which} layout {summary[which]}, {name}")
                    rerun = run_in_layout(args.build, text, summary[which], args.limit, scratch,
                                          extra_env, cwd, clock)
                    rerun.update({"of": which, "change": name})
                    graph["reruns"].append(rerun)
            report["graphs"].append(graph)
            with open(os.path.join(args.results, "layouts.json"), "w") as handle:
                json.dump(report, handle, indent=1)
    print(f"layouts: done in {progress.elapsed()}", flush=True)
    return report


def label(graph):
    if graph["family"] == "file":
        return graph["nodes"]
    return f"{graph['family']} n={graph['nodes']}"


def rerun_text(rerun):
    if rerun["status"] == "limit":
        return "> limit"
    seconds = rerun.get("inversion", rerun["whole"])
    return bench_common.seconds_text(seconds)


def write_markdown(path, report):
    settings = report["settings"]
    lines = ["# The inversion in one address-space layout after another", "",
             "Written by `make bench-layouts` (bench/bench_layouts.py); raw figures in "
             "layouts.json, plot in docs/layouts.png. Each graph is run once in each of "
             f"layouts 0 to {settings['layouts'] - 1} (`bench/in_layout K -- "
             "build-bench/graphinv < graph`: randomisation off, K × 7,919 pages of padding "
             "preloaded before the libraries); the time is the inversion's inside the run "
             f"(the preloaded clock); limit {settings['limit_seconds']:g} s per run. The median "
             "counts a run over the limit as longer than any time.", "", "## Machine", ""]
    lines += report["machine"]
    if settings.get("note"):
        lines.append(f"- Note: {settings['note']}")
    lines += ["", "## Per graph", "",
              "| Graph | Layouts | Median s | Fastest–slowest finished s | Over the limit | "
              "Fastest layout | Slowest layout (rerun below) | Layouts over the limit |",
              "|---|---|---|---|---|---|---|---|"]
    for graph in report["graphs"]:
        summary = summarise(graph)
        median = ("> limit" if summary["median"] == float("inf")
                  else bench_common.seconds_text(summary["median"]))
        lines.append(f"| {label(graph)} | {len(graph['runs'])} | {median} | "
                     f"{bench_common.seconds_text(summary['min'])}–"
                     f"{bench_common.seconds_text(summary['max'])} | "
                     f"{summary['over']} of {len(graph['runs'])} | {summary['fastest']} | "
                     f"{summary['slowest']} | "
                     f"{', '.join(map(str, summary['over_layouts'])) or '—'} |")
    lines += ["", "## Reruns of the slowest and the fastest layout", "",
              "Each rerun changes one thing that is not the padding; the first run is the one "
              "in the table above. Seconds are the inversion's, except without the clock, "
              "where they are the whole run's.", "",
              "| Graph | Layout | First run | " + " | ".join(name for name, _, _, _ in RERUNS) +
              " |", "|---|---|---|" + "---|" * len(RERUNS)]
    for graph in report["graphs"]:
        for which in ("slowest", "fastest"):
            reruns = [rerun for rerun in graph["reruns"] if rerun["of"] == which]
            if not reruns:
                continue
            layout = reruns[0]["layout"]
            first = next(run for run in graph["runs"] if run["layout"] == layout)
            lines.append(f"| {label(graph)} | {which}, {layout} | "
                         f"{rerun_text(first)} | " +
                         " | ".join(rerun_text(rerun) for rerun in reruns) + " |")
    lines += ["", "## Every run", "",
              "| Graph | " + " | ".join(f"{k}" for k in range(settings["layouts"])) + " |",
              "|---|" + "---|" * settings["layouts"]]
    for graph in report["graphs"]:
        lines.append(f"| {label(graph)} | " +
                     " | ".join(rerun_text(run) for run in graph["runs"]) + " |")
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layouts", type=int, default=24, help="layouts 0 .. N-1")
    parser.add_argument("--limit", type=float, default=30, help="seconds per run")
    parser.add_argument("--graphs", default="",
                        help="FAMILY:N or edge-list files, comma-separated, instead of the "
                             "committed list")
    parser.add_argument("--smoke", action="store_true",
                        help="the smallest graph only, in 2 layouts (for CI)")
    args, report = bench_common.measure_or_reload(parser, "layouts.json", measure)
    write_markdown(os.path.join(args.results, "layouts.md"), report)
    bench_plot.plot_layouts(args.plot, report)
    print(f"layouts: wrote {args.results}/layouts.md, layouts.json and {args.plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
