"""graphinv-time's commands: the timing command (where graphinv and its
libraries are, the graphs read, the sweep over them and its report on
standard output), and compare, plot and merge dispatched by argparse
subparsers."""

import dataclasses
import os
import re
import shutil

from .. import measures
from ..measures import several
from . import graph_inputs
from . import time_options
from ..model import builds
from . import command_line
from ..run import cpus
from ..run import graphinv_run
from ..run import run_output
from ..model import machine
from ..model import disturbance
from ..report import progress
from ..model import records
from ..run import signals
from ..report import ending
from ..run import streams
from ..run import sweep_runner
from ..run import limit_watch
from ..run import reference_runs
from ..report import exporters
from ..report import over_limit, whole_file
from ..report import summaries
from ..model import versions

Missing = graph_inputs.Missing


def locations(here, in_source_tree):
    """(graphinv, libraries, what to do when one is missing) by default: in
    a source tree the build's (build/graphinv and build/timing/), installed
    the ones beside bin/."""
    if in_source_tree:
        build = os.path.join(os.path.dirname(here), "build")
        return (os.path.join(build, "graphinv"), os.path.join(build, "timing"),
                "build it with make build")
    return (os.path.join(here, "graphinv"),
            os.path.normpath(os.path.join(here, "..", "lib", "graphinv")),
            "reinstall graphinv")


def warn(text):
    """Writes the line "graphinv-time: `text`" to standard error."""
    progress.message(text)


def build_sweep(arguments, graphs, jobs):
    """The records.Sweep the arguments ask for, over the GraphInputs read,
    `jobs` runs at once (fewer than asked where fewer CPUs are allowed)."""
    return records.Sweep(
        slots=arguments.slots, runs_per_slot=arguments.runs,
        timeout_seconds=arguments.timeout, algorithms=list(arguments.algorithm),
        graphs=list(arguments.graphs),
        graph_sha256=[graph.digest() for graph in graphs],
        graphinv=os.path.realpath(arguments.graphinv), shard=arguments.shard,
        shard_by=None if arguments.shard_by == "run" else arguments.shard_by,
        jobs=jobs, builds=[builds.identity(build, time_options.VERSION)
                                     for build in arguments.build] if arguments.build else None,
        measure=arguments.measure[0], functions=arguments.functions or None,
        measures=list(arguments.measure) if len(arguments.measure) > 1 else None,
        **{key: value for measure in chosen_measures(arguments)
           for key, value in measure.sweep_settings().items()})


def chosen_measures(arguments):
    """The Measures of --measure, the primary first."""
    return [measures.BY_NAME[name] for name in arguments.measure]


def run_function(graphs, arguments):
    """run_one(key) for the sweep: one run of graphinv (or of
    graphinv_reference for another algorithm, or of the run's build) in the
    run's slot, as a records.Run, and under instructions one more under
    callgrind where it finished within the limit; GraphStopped where
    graphinv refused or failed."""
    named = {build.name: build for build in arguments.build}
    chosen = chosen_measures(arguments)

    def run_one(key):
        graph = graphs[key.graph]
        reference = key.algorithm != "default"
        program = (os.path.join(arguments.libraries, "graphinv_reference") if reference
                   else named[key.build].graphinv if key.build else arguments.graphinv)
        environment = named[key.build].environment() if key.build else None
        options = [key.algorithm] if reference else []
        output = run_output.REFERENCE_OUTPUT if reference else run_output.GRAPHINV_OUTPUT
        try:
            result = graphinv_run.run(program, graph.data, arguments.libraries, key.slot,
                                      arguments.timeout, options, environment=environment,
                                      output=output)
            made = several.completed_run(chosen, records.Run.made(key, result.clock), result,
                                         program, graph.data, arguments.libraries, options,
                                         environment, functions=bool(arguments.functions))
        except graphinv_run.RunFailure as failure:
            failed = f"build {key.build}: {failure}" if key.build else str(failure)
            warn(f"{graph.label}: {failed}")
            raise sweep_runner.GraphStopped(("failed", failed))
        if result.status == "refused":
            warn(f"{graph.label}: refused: {result.message}")
            raise sweep_runner.GraphStopped(("refused", result.message))
        return made
    return run_one


def describe_run(graphs, several):
    """How a progress line names a run; the algorithm only where several,
    the build where there are builds."""
    def describe(key):
        algorithm = f", {key.algorithm}" if several else ""
        algorithm += f", build {key.build}" if key.build else ""
        return f"{graphs[key.graph].label}{algorithm}, seed slot {key.slot}, run {key.run}"
    return describe


# The note of a report whose statistics a stopping signal cut short.
STATISTICS_STOPPED = "stopped while its statistics were worked out: it holds every run, alone"


def sweep_report(arguments):
    """The report (records.Report) of every graph, and the exit status."""
    # With builds the machine names the first's libraries, the others' are in the settings.
    reference = graph_inputs.read_reference(arguments)
    described = machine.describe(extra=dict(
        versions.describe(arguments.graphinv, time_options.VERSION,
                          arguments.build[0].environment() if arguments.build else None),
        batch_margin_percent=arguments.batch_margin,
        **({"reference": reference.describe()} if reference else {})))
    graphs = [graph_inputs.read_graph_input(path, arguments.libraries)
              for path in arguments.graphs]
    cpus_chosen, note = cpus.choose(arguments.jobs, bind_one=False)
    if note:
        warn(note)
    settings = build_sweep(arguments, graphs, len(cpus_chosen or [None]))
    # The plan is described, not listed: its runs are taken as they are made.
    keys = (key for key in settings.shard_runs() if graphs[key.graph].outcome is None)
    planned = {index: settings.shard_count(index) for index, graph in enumerate(graphs)
               if graph.outcome is None}
    shown = progress.Progress(planned, describe_run(graphs, len(arguments.algorithm) > 1),
                              lambda index: graphs[index].label, arguments.progress)
    run_one = run_function(graphs, arguments)
    if reference:
        run_one = reference_runs.with_reference(run_one, reference_runs.reference_timer(
            reference, arguments.libraries, arguments.timeout))
    watch = limit_watch.LimitWatch(over_limit.teller(
        lambda index: graphs[index].label, len(arguments.algorithm) > 1, arguments.timeout,
        arguments.all_runs), arguments.all_runs)
    made, stopped = sweep_runner.execute(keys, run_one, shown, cpus_chosen, watch)
    made, reruns = sweep_runner.rerun_disturbed(made, run_one, disturbance.worth_making_again,
                                                cpus_chosen)
    if reruns:
        described[disturbance.MADE_AGAIN] = disturbance.made_again(
            reruns, [graph.label for graph in graphs])
        warn(disturbance.made_again_text(described[disturbance.MADE_AGAIN]))
    shown.finish()
    for index, outcome in stopped.items():
        graphs[index].outcome = outcome
    report = records.Report(settings, machine.finish(described), signals.received() is None,
                            [graph.entry() for graph in graphs],
                            [run for run in made if graphs[run.graph].outcome is None],
                            skipped=skipped_runs(watch, settings))
    outcomes = {graph.outcome[0] for graph in graphs if graph.outcome is not None}
    status = ending.exit_status(outcomes, bool(over_limit.no_run_within(report)))
    try:
        with signals.interruptible():
            return summaries.summarised(report), status
    except signals.Interrupted:
        # The runs are kept; the statistics a signal cut short are not.
        return dataclasses.replace(report, complete=False, note=STATISTICS_STOPPED), status


def skipped_runs(watch, settings):
    """The runs the limit watch passed over, as records.SkippedRun in the
    sweep's order."""
    position = settings.position()
    return [records.SkippedRun(**key._asdict()) for key in sorted(watch.skipped, key=position)]


def check_installation(arguments, defaults):
    """`arguments` (TimeOptions) with graphinv and the libraries resolved;
    Missing unless they are where the arguments say, for a default location
    with what to do."""
    graphinv, libraries, remedy = defaults

    def missing(text, default):
        return Missing(text + (f"; {remedy}" if default else ""))

    missing_tool = next(filter(None, (measure.missing_tool()
                                      for measure in chosen_measures(arguments))), None)
    if missing_tool:
        raise Missing(missing_tool)
    given = arguments.graphinv, arguments.libraries
    defaults_taken = given[0] == graphinv, given[1] == libraries
    arguments = resolve_paths(arguments)
    if os.path.isdir(arguments.graphinv):
        raise Missing(f"--graphinv names a directory, not a program: {given[0]}")
    if not (os.path.isfile(arguments.graphinv) and os.access(arguments.graphinv, os.X_OK)):
        raise missing(f"no graphinv to run at {given[0]} (--graphinv)", defaults_taken[0])
    if re.search("[ :]", arguments.libraries):
        raise Missing(f"--libraries cannot name a directory with a space or a colon, at which "
                      f"the loader splits LD_PRELOAD: {given[1]}")
    for name in (graphinv_run.CLOCK_LIBRARY, graphinv_run.SEED_LIBRARY,
                 graphinv_run.RANDOM_STATE_LIBRARY, "graphinv_reference"):
        if not os.path.isfile(os.path.join(arguments.libraries, name)):
            raise missing(f"no {name} in {given[1]} (--libraries)", defaults_taken[1])
    return arguments


def resolve_paths(arguments):
    """`arguments` with --graphinv and --libraries absolute, so that the
    program digested is the program run: a name without a slash is looked
    up on PATH as a shell would; Missing for an empty name or one not found."""
    for option, value in (("--graphinv", arguments.graphinv), ("--libraries",
                                                               arguments.libraries)):
        if not value:
            raise Missing(f"{option} names nothing (an empty name)")
    found = arguments.graphinv
    if "/" not in arguments.graphinv:
        found = shutil.which(arguments.graphinv)
        if found is None:
            raise Missing(f"no graphinv to run: {arguments.graphinv} is not on PATH (--graphinv)")
    for option, value in (("--graphinv", found), ("--libraries", arguments.libraries)):
        if whole_file.lost_name([value]):
            raise Missing(f"{option} {value}: a relative name, and the working directory has "
                          "been removed")
    return dataclasses.replace(arguments, graphinv=os.path.realpath(found),
                               libraries=os.path.realpath(arguments.libraries))


def with_builds(arguments):
    """`arguments` with each --build resolved and checked, the first build's
    graphinv the one the sweep names; Missing for a build not there."""
    if not arguments.build:
        return arguments
    try:
        resolved = tuple(builds.resolved(build) for build in arguments.build)
    except builds.BuildError as error:
        raise Missing(f"--build: {error}")
    return dataclasses.replace(arguments, build=resolved, graphinv=resolved[0].graphinv)


def time_graphs(argv, defaults):
    """The timing command: its exit status for the arguments `argv`."""
    try:
        arguments = check_installation(
            with_builds(time_options.parse_arguments(argv, defaults)), defaults)
    except Missing as error:
        warn(str(error))
        return ending.EXIT_FAILED
    try:
        report, status = sweep_report(arguments)
    except (graphinv_run.RunFailure, Missing) as failure:
        warn(str(failure))
        return ending.EXIT_FAILED
    failed = ending.write_report(exporters.render(report, arguments.format))
    if failed is not None:
        return failed
    if signals.received() is not None:
        warn(f"stopped by {signals.name(signals.received())} " + (
            "after every run was made; the report is whole" if report.complete else
            "while the statistics were worked out; the report holds every run, without them"
            if report.note == STATISTICS_STOPPED else
            "before every run was made; the report holds the runs made"))
        return 128 + signals.received()
    over_limit.say_none_within(report)
    return status


SUBCOMMANDS = ("compare", "plot", "merge", "history")
# The libraries of LD_PRELOAD not there, which the graphinv-time script left out.
PRELOAD_LEFT_OUT = "GRAPHINV_TIME_PRELOAD_LEFT_OUT"


def subcommands():
    """The parser of compare, plot, merge and history, each a subparser of
    its own with its own usage errors, and {name: its subparser}."""
    # Imported here: a sweep never needs them.
    from . import compare, history, merge, plot
    parser = command_line.Parser(prog="graphinv-time")
    commands = parser.add_subparsers()
    for command in (compare, plot, merge, history):
        command.add_parser(commands)
    return parser, commands.choices


def subcommand_arguments(argv):
    """The parsed arguments of a subcommand's `argv`; words it does not take
    are its own usage error, which points to its own help."""
    arguments, extra = subcommands()[0].parse_known_args(argv)
    if extra:
        raise arguments.raises(f"unrecognized arguments: {' '.join(extra)}")
    return arguments


def run_subcommand(arguments, name, libraries):
    """The exit status of compare, plot, merge or history, which a stopping
    signal ends wherever it comes, with 128 + its number; `libraries` is the
    directory of graphinv-time's tools (graphinv_reference)."""
    try:
        with signals.interruptible():
            status = arguments.command(command_line.frozen_options(arguments,
                                                                   libraries=libraries))
    except signals.Interrupted:
        status = None
    if signals.received() is not None:
        warn(f"{name}: stopped by {signals.name(signals.received())}")
        return 128 + signals.received()
    return status


def run_command(argv, defaults):
    """The exit status of the command `argv` names: compare, plot or merge
    by its first word, else the timing command. Help and version go to
    standard output; a usage error is one line (or two) on standard error."""
    try:
        argv = command_line.subcommand_first(argv, subcommands()[1],
                                             time_options.timing_parser(defaults))
        if argv[:1] in [[name] for name in SUBCOMMANDS]:
            return run_subcommand(subcommand_arguments(argv), argv[0], defaults[1])
        meant = command_line.mistyped(argv, SUBCOMMANDS)
        if meant:
            raise command_line.usage_error(f"{{message}}\nTry 'graphinv-time {meant} --help'.")(
                f"{argv[0]} is no subcommand, and what follows it are reports: did you mean "
                f"{meant}?")
        return time_graphs(argv, defaults)
    except command_line.UsageError as error:
        progress.message(*error.lines())
    except command_line.Shown as shown:
        try:
            streams.write_all(1, streams.text_bytes(shown.text))
            return ending.EXIT_TIMED
        except OSError as error:
            warn(f"cannot write standard output: {error.strerror}")
    return ending.EXIT_FAILED


def main(argv, defaults):
    """graphinv-time's exit status for the arguments `argv`, whatever
    happens: every failure is one line on standard error."""
    streams.claim_standard_descriptors()
    signals.install()
    left_out = os.environ.pop(PRELOAD_LEFT_OUT, "")
    if left_out:
        warn(f"LD_PRELOAD names what the loader cannot load, left out: {left_out}")
    try:
        return run_command(argv, defaults)
    except signals.Interrupted as stop:
        warn(f"stopped by {stop} before any run was made")
        return 128 + stop.signum
    except MemoryError:
        warn("out of memory")
        return ending.EXIT_FAILED
    except Exception as error:  # noqa: BLE001 (the last resort: never a traceback)
        warn(f"internal error: {type(error).__name__}: {error}")
        return ending.EXIT_FAILED
