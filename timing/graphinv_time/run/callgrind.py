"""A run under valgrind's callgrind, which counts the instructions executed
between the program's two time() calls: the inversion clock starts
callgrind's instrumentation at the first and stops it at the second, so
that reading and building the matrix cost nothing. The seed slot and the
clock's log are as in a native run (graphinv_run), so the slot is confirmed
alike; the clock preloaded here has no malloc wrapper, so that none of its
instructions run per allocation, and the path's fingerprint is callgrind's
own count of the calls to malloc."""

import dataclasses
import os
import re
import shutil
import time
import typing

from . import child_process, graphinv_run

VALGRIND = "valgrind"
# Instrumentation waits for the clock; --trace-children follows env into
# the program, where the preloads take.
OPTIONS = ["--quiet", "--tool=callgrind", "--instr-atstart=no", "--trace-children=yes"]
# callgrind's count of the instrumented instructions. Its "summary:" line
# is 0 when instrumentation starts off, so "totals:" is the one to read.
TOTALS = re.compile(rb"^totals: ([0-9]+)\s*$", re.MULTILINE)
# The output's function lines, "fn=(id) name" or "cfn=(id) name" where an id
# is first named and "cfn=(id)" after, and its call counts, "calls=N ...":
# each counts the calls to the last cfn from the function it stands in.
FUNCTION = re.compile(rb"^(c?)fn=\(([0-9]+)\)(?: (.*))?$")
# callgrind names a function's recursion levels NAME'2, NAME'3...: one
# function's own instructions are summed over them.
RECURSION_LEVEL = re.compile(r"'[0-9]+$")
CALLS = re.compile(rb"^calls=([0-9]+) ")
MALLOC = b"malloc"
# A cost line: a position (a number, +N, -N or *) and the instructions.
COST_START = b"0123456789+-*"
# A run under callgrind took 36 to 82 times its native inversion here, and
# valgrind starts in about half a second; a run that needs more than this
# allowance over its native run is counted over the limit, so that a slot
# slow natively never runs for an hour under callgrind.
SLOWDOWN_ALLOWANCE = 100
# What every count holds of the clock's own: the end of its first time()
# call and the start of its second (g++ 12 -O2; callgrind_annotate shows it
# as `time` in libgraphinv_callgrind_clock.so).
CLOCK_INSTRUCTIONS = 21
STARTUP_ALLOWANCE_SECONDS = 5.0


@dataclasses.dataclass
class CallgrindResult:
    """How a run under callgrind ended: "ok" with the instructions inside
    the inversion and the clock's reading (its seconds callgrind's, not the
    machine's), or "limit"; and the seconds of the whole run."""
    status: str
    whole_seconds: float
    instructions: typing.Optional[int] = None
    clock: typing.Optional[graphinv_run.ClockReading] = None
    functions: typing.Optional[dict] = None


def installed():
    """Whether valgrind can be started from the PATH."""
    return shutil.which(VALGRIND) is not None


def limit_after(native_whole_seconds):
    """The limit of a run under callgrind whose native run took
    `native_whole_seconds` in all."""
    return SLOWDOWN_ALLOWANCE * native_whole_seconds + STARTUP_ALLOWANCE_SECONDS


def read_output(path):
    """(instructions, calls to malloc, {function: its own instructions})
    counted in callgrind's output file `path`; RunFailure where it holds no
    count, as when the run never reached the program."""
    try:
        with open(path, "rb") as output:
            text = output.read()
    except OSError:
        text = b""
    found = TOTALS.findall(text)
    if not found:
        raise graphinv_run.RunFailure("callgrind wrote no instruction count; did valgrind "
                                      "start the program?")
    return sum(int(count) for count in found), malloc_calls(text), self_instructions(text)


def self_instructions(text):
    """{function name: the instructions counted in the function itself}
    from callgrind's output `text`: every cost line of a "fn=" block but the
    one after a "calls=" line, which is the callee's inclusive cost. They
    add up to the output's totals."""
    names, found, current, after_call = {}, {}, None, False
    for line in text.splitlines():
        if line[:1] and line[:1] in COST_START:
            if not after_call and current is not None:
                found[current] = found.get(current, 0) + sum(int(cost) for cost in
                                                             line.split()[1:])
            after_call = False
            continue
        after_call = line.startswith(b"calls=")
        function = FUNCTION.match(line)
        if function:
            caller_line, number, name = function.groups()
            if name is not None:
                names[number] = RECURSION_LEVEL.sub("", name.decode("utf-8", "replace"))
            if not caller_line:
                current = names.get(number)
    return found


def malloc_calls(text):
    """The calls to malloc that callgrind's output `text` counts, from every
    function: while instrumented, the inversion's allocations."""
    names, called, total = {}, None, 0
    for line in text.splitlines():
        function = FUNCTION.match(line)
        if function:
            caller_line, number, name = function.groups()
            if name is not None:
                names[number] = name
            if caller_line:
                called = names.get(number)
            continue
        calls = CALLS.match(line)
        if calls and called == MALLOC:
            total += int(calls.group(1))
    return total


def run(program, graph, libraries, slot, limit, arguments=(), environment=None):
    """Runs `program` on the edge list `graph` (bytes) under callgrind in
    seed slot `slot`, killed after `limit` seconds, in `environment` as a
    native run (its build's LD_LIBRARY_PATH). Returns the
    CallgrindResult of a run that finished or met the limit; raises
    RunFailure for any other end, or where `libraries` has no clock for
    callgrind (the loader would only warn)."""
    if not os.path.exists(os.path.join(libraries, graphinv_run.CALLGRIND_CLOCK_LIBRARY)):
        raise graphinv_run.RunFailure(
            f"no {graphinv_run.CALLGRIND_CLOCK_LIBRARY} in {libraries} (--libraries)")
    with graphinv_run.scratch_directory() as scratch:
        environment, logs = graphinv_run.slot_environment(
            libraries, slot, scratch, environment,
            clock_library=graphinv_run.CALLGRIND_CLOCK_LIBRARY)
        output = os.path.join(scratch, "callgrind.out")
        # Debian's valgrind is a shell script, which the seed library would
        # end: only env's command line carries LD_PRELOAD to the program.
        command = [VALGRIND] + OPTIONS + [f"--callgrind-out-file={output}"] + \
            graphinv_run.preload_through_env([program] + list(arguments), environment)
        start = time.perf_counter()
        completed = child_process.run_child(command, graph, environment, limit=limit)
        whole = time.perf_counter() - start
        if completed is None:
            return CallgrindResult("limit", whole)
        returncode, _, stderr = completed
        if returncode != 0:
            raise graphinv_run.RunFailure(
                "under callgrind: " + (graphinv_run.last_line(stderr) or child_process.ended_text(
                    os.path.basename(program), returncode)))
        instructions, allocations, functions = read_output(output)
        clock = graphinv_run.read_clock_log(logs["clock"], allocations)
        graphinv_run.check_pinned(logs["seed"], slot)
        return CallgrindResult("ok", whole, instructions, clock, functions)


def counted(native, native_whole_seconds, program, graph, libraries, arguments=(),
            environment=None, functions=False):
    """The records.Run `native` (finished, in its slot) with the instructions
    of a run under callgrind in the same slot and `environment`, and that run's seconds, or
    over the limit where it met limit_after(); each function's own
    instructions too where `functions`. RunFailure where it took another
    path than the native run, which would make its count another path's."""
    result = run(program, graph, libraries, native.slot, limit_after(native_whole_seconds),
                 arguments, environment)
    if result.status == "limit":
        return dataclasses.replace(native, wall_seconds=None, cpu_seconds=None,
                                   fingerprint=None, over_limit=True, waited_seconds=None,
                                   involuntary_switches=None,
                                   callgrind_seconds=result.whole_seconds)
    if result.clock.fingerprint != native.fingerprint:
        raise graphinv_run.RunFailure(
            f"seed slot {native.slot} took another path under callgrind "
            f"({result.clock.fingerprint} allocations, natively {native.fingerprint})")
    return dataclasses.replace(native, instructions=result.instructions,
                               callgrind_seconds=result.whole_seconds,
                               functions=result.functions if functions else None)
