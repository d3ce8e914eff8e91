"""What every study shares: generating graphs, running graphinv-time and
keeping its reports, progress lines, the machine, the results files, the
options and the command that measures or reloads a study and writes its
page."""

import json
import os
import re
import subprocess
import sys

from graphinv_time.model import envelope, machine
from graphinv_time.report import progress
from graphinv_time.run import cpus, graph_description, graphinv_run, pinned_jobs

# bench/, which holds every study's folder and the committed results.
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# graphinv-time, through whose own pipeline the studies time graphinv.
TIMING = os.path.join(os.path.dirname(HERE), "timing")
TOOL = os.path.join(TIMING, "graphinv-time")


def timing_libraries(build_dir):
    """The directory of a build's preloaded libraries and graphinv_reference."""
    return os.path.join(build_dir, "timing")


def tool_report(prefix, arguments, cwd=None, environment=None, any_status=False,
                launcher=(), kept=None):
    """graphinv-time run with `arguments` (under the command `launcher`, such
    as taskset, where given): its JSON report, kept as the tool wrote it in
    the file `kept` where given (its directory made), so that the tool's own
    commands (compare, plot, history) read what the study read. Exits with "PREFIX: graphinv-time failed: "
    and the tool's last line where it wrote no report, or (unless
    `any_status`, for reports that name their failed graphs) where it ended
    with a status other than 0."""
    completed = subprocess.run(list(launcher) + [TOOL] + list(arguments), capture_output=True,
                               text=True, cwd=cwd, env=environment)
    try:
        if completed.returncode == 0 or any_status:
            report = json.loads(completed.stdout)
            if kept:
                os.makedirs(os.path.dirname(kept), exist_ok=True)
                with open(kept, "w", encoding="utf-8") as handle:
                    handle.write(completed.stdout)
            return report
    except ValueError:
        pass
    sys.exit(f"{prefix}: graphinv-time failed: " +
             (graphinv_run.last_line(completed.stderr.encode()) or
              f"status {completed.returncode}"))


def generate_graph(build_dir, family, nodes, seed=1):
    """The edge list of `family` on `nodes` nodes, as bytes."""
    program = os.path.join(build_dir, "bench", "graphinv_generate_graph")
    return subprocess.run([program, family, str(nodes), str(seed)],
                          check=True, capture_output=True).stdout


def graph_bytes(build_dir, family, nodes):
    """The edge list of a --graphs entry: a generated family, or the file
    `nodes` when `family` is "file"."""
    if family == "file":
        with open(nodes, "rb") as handle:
            return handle.read()
    return generate_graph(build_dir, family, nodes)


class Progress(progress.Steps):
    """A study's progress lines on standard output: "prefix: [unit ]i of N,
    elapsed m:ss: what"."""

    def __init__(self, prefix, total, unit=""):
        super().__init__(total, unit)
        self.prefix, self.done = prefix, 0

    def step(self, what, advance=True):
        """Prints a line for the next of the N steps, or with advance=False
        another line for the current one."""
        self.done += 1 if advance else 0
        print(f"{self.prefix}: {self.step_text(self.done, what)}", flush=True)


def parse_graphs(text):
    """--graphs: FAMILY:N entries, or paths of edge-list files ("file", path),
    separated by commas."""
    graphs = []
    for entry in text.split(","):
        family, _, nodes = entry.partition(":")
        graphs.append((family, int(nodes)) if nodes.isdigit() else ("file", entry))
    return graphs


def load_results(results, name, kind):
    """The envelope of `kind` in the file `name` of the directory `results`."""
    return envelope.load(os.path.join(results, name), kind)


def write_results(results, name, document):
    """Writes the envelope `document` to the file `name` in `results`."""
    with open(os.path.join(results, name), "w", encoding="utf-8") as handle:
        handle.write(envelope.dumps(document))


def report_view(document):
    """What a report module reads from an envelope: its results, with the
    settings, the note, the machine's Markdown lines and the line of the
    load at the end beside them."""
    return dict(document["results"], settings=document["settings"], note=document["note"],
                machine=machine_lines(document["machine"]),
                load_at_end=load_at_end_line(document))


def measure_or_reload(parser, reload, measure, plot=True):
    """Adds the options every measuring script shares (--plot only where it
    draws a `plot`), parses them, and returns (args, report): with
    --report-only what `reload(RESULTS)` reads from the JSON there, else
    what `measure(args)` makes."""
    parser.add_argument("--build", help="build tree with the benchmarks")
    parser.add_argument("--results", required=True, help="directory for the results")
    if plot:
        parser.add_argument("--plot", required=True, help="path of the plot (PNG)")
    parser.add_argument("--note", default="", help="a line about the conditions of the run")
    parser.add_argument("--smoke", action="store_true",
                        help="the smallest cases only, for CI's smoke pass")
    parser.add_argument("--report-only", action="store_true",
                        help="rewrite the page and the plot from the JSON in RESULTS")
    args = parser.parse_args()
    os.makedirs(args.results, exist_ok=True)
    if args.report_only:
        return args, reload(args.results)
    if not args.build:
        parser.error("--build is needed unless --report-only")
    args.build = os.path.abspath(args.build)
    return args, measure(args)


# What ends a study's run or reload with one line on standard error: a run
# or a graph refused, a results file unreadable, a tool that failed.
STUDY_FAILURES = (graphinv_run.RunFailure, envelope.EnvelopeError, OSError, RuntimeError,
                  subprocess.CalledProcessError, graph_description.GraphRefused,
                  graph_description.DescriptionFailure)


def run_study(parser, name, measure, page, view=False, plot=False, kind=None):
    """A study's command: the shared options parsed, its envelope measured
    (or with --report-only read from NAME.json in RESULTS, of `kind`, NAME
    by default), and NAME.md written there from `page(report)`, the report
    the envelope's report_view where `view`. Returns (args, document);
    exits with status 1 and one line on standard error where that failed."""
    try:
        args, document = measure_or_reload(
            parser, lambda results: load_results(results, f"{name}.json", kind or name),
            measure, plot=plot)
    except STUDY_FAILURES as failure:
        sys.exit(f"bench {name}: {failure}")
    write_page(args.results, f"{name}.md", page(report_view(document) if view else document))
    print(f"{name}: wrote {args.results}/{name}.md and {name}.json", flush=True)
    return args, document


def write_page(results, name, text):
    """Writes the page `name` (Markdown text) in the directory `results`."""
    with open(os.path.join(results, name), "w", encoding="utf-8") as handle:
        handle.write(text)


def compiler_version():
    """The first line of `g++ --version`, or None."""
    try:
        result = subprocess.run(["g++", "--version"], capture_output=True, text=True)
    except OSError:
        return None
    return result.stdout.splitlines()[0] if result.returncode == 0 else None


# Beside GiNaC's (graphinv_time.model.machine), every page names the compiler's package.
COMPILER_PACKAGE = "g++-12"


def describe_machine(packages=()):
    """The machine as data (graphinv_time.model.machine), with the compiler that built
    the programs and the versions of its package and of `packages`."""
    return machine.describe(packages, {"compiler": compiler_version()})


def parse_keyed_lines(text, keys):
    """The values of lines "key value" for each of `keys` found in `text`."""
    found = {}
    for line in text.splitlines():
        match = re.match(r"^\s*(\w+)\s+(\S+)\s*$", line)
        if match and match.group(1) in keys:
            found[match.group(1)] = match.group(2)
    return found


def add_jobs_argument(parser):
    """--jobs: how many timed processes at once, one on each allowed CPU."""
    parser.add_argument("--jobs", type=int, default=1,
                        help="timed processes at once, each pinned to its own allowed CPU "
                             "(default 1; at most the CPUs this process may use)")


def add_sweep_arguments(parser, slots, runs, limit, runs_help="runs a slot"):
    """--slots (seed slots 0 .. S-1), --runs (`runs_help`; none where `runs`
    is None) and --limit (seconds per run): a sweep's size, with defaults."""
    parser.add_argument("--slots", type=int, default=slots,
                        help=f"seed slots 0 .. S-1 (default {slots})")
    if runs is not None:
        parser.add_argument("--runs", type=int, default=runs,
                            help=f"{runs_help} (default {runs})")
    parser.add_argument("--limit", type=float, default=limit,
                        help=f"seconds per run (default {limit:g})")


def add_graphs_argument(parser):
    """--graphs: other graphs than the study's committed list."""
    parser.add_argument("--graphs", default="",
                        help="FAMILY:N or edge-list files, comma-separated, instead of the "
                             "committed list")


def jobs_settings(chosen):
    """How a study's runs were spread, for its settings and its page."""
    return {"jobs": len(chosen), "cpus": list(chosen), "allowed_cpus": cpus.allowed()}


def clock_figures(result):
    """A finished run's figures (a graphinv_run.RunResult) as the studies'
    results files name them, in their order; none for another."""
    clock = result.clock
    if clock is None:
        return {}
    return {"inversion": clock.wall_seconds, "cpu": clock.cpu_seconds,
            "allocations": clock.fingerprint, "before": clock.before_seconds,
            "after": clock.after_seconds, "whole": result.whole_seconds}


def run_rounds(rounds, cpus, block=1):
    """Calls the tasks of `rounds` (a list of lists of callables) and
    returns their results, round by round: round r on the CPU
    cpus[(r // block) % len(cpus)], one thread a CPU pinned to it, each CPU
    taking its rounds in order. So every task of a round runs on the same
    CPU, and with `block` the slot count (run r in slot r mod block) every
    slot meets every CPU alike: virtual CPUs of one machine can differ in
    speed by half or more at one moment, and a comparison must not meet
    that as a difference between columns or slots."""
    shares = [[index for index in range(len(rounds)) if (index // block) % len(cpus) == k]
              for k in range(len(cpus))]
    tasks = [lambda share=share: [[task() for task in rounds[index]] for index in share]
             for share in shares]
    results = [None] * len(rounds)
    for share, made in zip(shares, pinned_jobs.run_each_on(tasks, list(cpus))):
        for index, round_results in zip(share, made):
            results[index] = round_results
    return results


def load_text(load):
    """A load average as the pages give it: "0.12 / 0.34 / 0.56"."""
    return " / ".join(f"{value:.2f}" for value in load) if load else "unknown"


def machine_lines(machine):
    """The machine as the results pages show it: Markdown bullet lines for
    the CPU and the load at the start, the system, the compiler (when the
    machine names one) and the packages' versions."""
    debian = (machine.get("distribution") or {}).get("debian_version")
    lines = [f"- CPU: {machine.get('cpu_model') or 'unknown'}, {machine.get('logical_cpus')} "
             f"logical CPUs visible, load average {load_text(machine.get('load_at_start'))} "
             "at the start",
             f"- System: Debian {debian or 'unknown'}, Linux {machine.get('kernel')}"]
    if "compiler" in machine:
        lines.append(f"- Compiler: {machine['compiler'] or 'unknown'}")
    versions = ", ".join(f"{name} {version or 'not installed'}"
                         for name, version in machine.get("packages", {}).items())
    lines.append(f"- Packages: {versions}")
    return lines


def load_at_end_line(document):
    """The Markdown line of the load average at the end of an envelope's
    run, beside the one at its start that the machine's lines give."""
    return f"- Load average at the end: {load_text(document['machine'].get('load_at_end'))}"


def finish_study(document, results, name, counter, prefix):
    """Ends a study's run: the load at the end and the duration (from the
    Progress `counter`) recorded, the envelope written to `name` in
    `results`, and a last progress line; returns the document."""
    machine.finish(document["machine"])
    document["settings"]["duration"] = counter.elapsed()
    write_results(results, name, document)
    print(f"{prefix}: done in {counter.elapsed()}", flush=True)
    return document
