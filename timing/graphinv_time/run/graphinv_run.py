"""One run of graphinv (or of a program built like it) with the preloaded
inversion clock (timing/inversion_clock.cc), GiNaC's hash seeds and CLN's
random state fixed to a slot (timing/seed_slot.cc, timing/cln_random_state.cc)
and a time limit, and its result parsed. The
benchmark suite, the seed study and graphinv-time run graphinv through it;
nothing here needs more than Python's standard library."""

import contextlib
import dataclasses
import os
import secrets
import shutil
import tempfile
import threading
import time
import typing
import weakref

from . import run_output
from .child_process import (DEFAULT_LIMIT_SECONDS, PARENT_VARIABLE, RunFailure, ended_text,
                            run_child)

CLOCK_LIBRARY = "libgraphinv_inversion_clock.so"
# The clock without the malloc wrapper, for runs under callgrind (callgrind.py).
CALLGRIND_CLOCK_LIBRARY = "libgraphinv_callgrind_clock.so"
# The clock that also follows the heap inside the inversion (heap_clock.py).
HEAP_CLOCK_LIBRARY = "libgraphinv_heap_clock.so"
SEED_LIBRARY = "libgraphinv_seed_slot.so"
RANDOM_STATE_LIBRARY = "libgraphinv_cln_random_state.so"
# graphinv's (and graphinv_reference's) status for a refused input.
REFUSED_STATUS = 1

# The preload protocol, as timing/preload_protocol.h names it for the
# libraries: the variables slot_environment sets, and the lines the libraries
# write back. The slot, read by seed_slot.cc and cln_random_state.cc (and set
# by timing/with_seeds too).
SLOT_VARIABLE = "GRAPHINV_SEED_SLOT"
# The seed log: seed_slot.cc writes PINNED_LINE, cln_random_state.cc adds
# RANDOM_STATE_LINE, each with the slot and a newline; check_pinned reads them.
SEED_LOG_VARIABLE = "GRAPHINV_SEED_LOG"
PINNED_LINE = "pinned {slot}"
RANDOM_STATE_LINE = "random state {slot}"
# The clock's log, written by inversion_clock.cc and read by read_clock_log:
# "time_calls N" (N = TIMED_CALLS in a timed run), then "key value" lines,
# named in CLOCK_KEYS.
CLOCK_LOG_VARIABLE = "GRAPHINV_INVERSION_CLOCK_LOG"
TIME_CALLS_KEY = "time_calls"
TIMED_CALLS = 2
# A run's token, which the clock takes from the environment before the
# program starts and writes back as "token T", beside "inverse_calls N":
# the calls of GiNaC's matrix::inverse between the two time() calls.
TOKEN_VARIABLE = "GRAPHINV_CLOCK_TOKEN"
TOKEN_KEY = "token"
INVERSE_CALLS_KEY = "inverse_calls"
TIMED_INVERSES = 1
# The loader's switch that binds every symbol of the program, its libraries
# and its preloads at load.
BIND_NOW_VARIABLE = "LD_BIND_NOW"


@dataclasses.dataclass
class ClockReading:
    """What the clock measured of one run: the inversion's wall and CPU
    seconds and its count of allocations (the path's fingerprint), the
    seconds of the run before and after it, and the inversion's wait on a
    run queue in seconds and its involuntary context switches (None where
    the log has none: an older clock's, or /proc unreadable)."""
    wall_seconds: float
    cpu_seconds: float
    fingerprint: int
    before_seconds: float
    after_seconds: float
    waited_seconds: typing.Optional[float] = None
    involuntary_switches: typing.Optional[int] = None
    # The heap clock's alone: the peak of the heap bytes live inside the
    # inversion above those live at its start.
    heap_peak_bytes: typing.Optional[int] = None


# The clock log's key of each field of ClockReading that every log holds,
# then of those a log may lack.
CLOCK_KEYS = {"wall_seconds": "inversion_seconds", "cpu_seconds": "inversion_cpu_seconds",
              "fingerprint": "inversion_allocations", "before_seconds": "before_seconds",
              "after_seconds": "after_seconds"}
OPTIONAL_CLOCK_KEYS = {"waited_seconds": "inversion_wait_seconds",
                       "involuntary_switches": "inversion_involuntary_switches",
                       "heap_peak_bytes": "inversion_heap_peak_bytes"}
INTEGER_FIELDS = ("fingerprint", "involuntary_switches", "heap_peak_bytes")


@dataclasses.dataclass
class RunResult:
    """How a run ended: "ok" with the clock's reading, "limit" when it was
    killed at the limit, or "refused" with graphinv's message; and the
    seconds of the whole run (None for a refused one)."""
    status: str
    whole_seconds: typing.Optional[float] = None
    clock: typing.Optional[ClockReading] = None
    message: typing.Optional[str] = None


def preload(libraries, environment):
    """LD_PRELOAD holding `libraries` in order, then whatever `environment`
    already preloads."""
    existing = environment.get("LD_PRELOAD", "")
    return " ".join(list(libraries) + ([existing] if existing else []))


def read_clock_log(path, allocations=None, token=None):
    """The ClockReading of the clock's log at `path`, its fingerprint
    `allocations` where given (the callgrind clock counts none). Raises
    RunFailure unless the clock saw exactly the two time() calls around the
    inversion and wrote every figure, and, with `token`, unless the log
    carries that token and one call of GiNaC's matrix::inverse between them."""
    try:
        with open(path, errors="replace") as log:
            # "key value" lines; a line without a space is no field.
            fields = {key: value for key, space, value in
                      (line.partition(" ") for line in log.read().splitlines()) if space}
    except OSError as error:
        raise RunFailure(f"the inversion clock wrote no log ({error.strerror}); was it preloaded?")
    calls = fields.get(TIME_CALLS_KEY, "").strip()
    if calls != str(TIMED_CALLS):
        raise RunFailure(f"the inversion clock saw {calls or 'no'} time() calls, not the "
                         f"{TIMED_CALLS} around the inversion; its figures would not be the "
                         "inversion's")
    if token is not None:
        check_inversion_seen(fields, token)
    if allocations is not None:
        fields[CLOCK_KEYS["fingerprint"]] = str(allocations)
    present = {field: key for field, key in OPTIONAL_CLOCK_KEYS.items() if key in fields}
    try:
        return ClockReading(**{field: (int if field in INTEGER_FIELDS else float)(fields[key])
                               for field, key in dict(CLOCK_KEYS, **present).items()})
    except (KeyError, ValueError):
        raise RunFailure("the inversion clock's log is incomplete; is the clock library of "
                         "another build?")


def check_inversion_seen(fields, token):
    """Raises RunFailure unless the clock log's `fields` hold the run's
    `token` (the clock, not the program, wrote them) and one call of GiNaC's
    matrix::inverse entered and returned between the two time() calls."""
    if fields.get(TOKEN_KEY, "").strip() != token:
        raise RunFailure("the inversion clock's log does not carry this run's token: the clock "
                         "did not write it (was the log written by the program?)")
    inverses = fields.get(INVERSE_CALLS_KEY, "").strip()
    if inverses != str(TIMED_INVERSES):
        raise RunFailure(f"the inversion clock saw {inverses or 'no'} calls of GiNaC's "
                         f"matrix::inverse between the two time() calls, not "
                         f"{TIMED_INVERSES}: what was timed is not the inversion")


def run(program, graph, libraries, slot=None, limit=DEFAULT_LIMIT_SECONDS, arguments=(),
        extra_preload=(), setarch=False, environment=None, cwd=None,
        output=run_output.GRAPHINV_OUTPUT, clock_library=CLOCK_LIBRARY):
    """Runs `program` on the edge list `graph` (bytes), the clock preloaded
    from the directory `libraries` and, unless `slot` is None, the seeds fixed
    to `slot`; killed after `limit` seconds. `extra_preload` comes first in
    LD_PRELOAD (it moves every library after it); `setarch` turns address
    randomisation off; `clock_library` is the clock preloaded. Returns the RunResult of a run that finished (its
    standard output the lines `output`, its clock's log written by the clock
    with GiNaC's inversion seen), met the limit or was refused; raises
    RunFailure for any other end, signals.Interrupted for a stopping signal.
    The child is gone and the thread's scratch directory empty when it
    returns."""
    token = secrets.token_hex(16)
    with scratch_directory() as scratch:
        environment, logs = slot_environment(libraries, slot, scratch, environment, extra_preload,
                                             clock_library=clock_library, token=token)
        command = [program] + list(arguments)
        # The seed library ends any process without libginac, so setarch
        # runs without the preloads and env hands them to the program alone.
        if setarch:
            command = ["setarch", "-R"] + preload_through_env(
                [env_safe(program, scratch)] + list(arguments), environment)
        start = time.perf_counter()
        completed = run_child(command, graph, environment, cwd, limit)
        whole = time.perf_counter() - start
        if completed is None:
            return RunResult("limit", whole)
        returncode, stdout, stderr = completed
        message = last_line(stderr)
        if returncode == REFUSED_STATUS and message.startswith("graphinv: "):
            return RunResult("refused", message=message)
        if returncode != 0:
            raise RunFailure(message or ended_text(os.path.basename(program), returncode))
        wrong = run_output.mismatch(stdout, output, program)
        if wrong is not None:
            raise RunFailure(wrong)
        try:
            clock = read_clock_log(logs["clock"], token=token)
            if slot is not None:
                check_pinned(logs["seed"], slot)
        except RunFailure:
            check_writable(scratch)
            raise
        return RunResult("ok", whole, clock)


def slot_environment(libraries, slot, scratch, environment=None, extra_preload=(), clock=True,
                     clock_library=CLOCK_LIBRARY, token=None):
    """(environment, logs) for a run of a GiNaC program from the directory
    `libraries`: `environment` (this process's when None) with LD_PRELOAD
    holding `extra_preload` (first: it moves every library after it), then,
    unless `slot` is None, the seed and random-state libraries with the slot
    set, and with `clock` the clock `clock_library` (which also sets the
    parent-death signal: PARENT_VARIABLE names this process), before
    whatever it already preloads; LD_BIND_NOW set, so that no symbol is
    bound inside the inversion; and each log variable set to a file in
    the directory `scratch`, which the run's own libraries are the only
    writers of, and TOKEN_VARIABLE to `token` where given (for the clock to
    write back). `logs` maps "seed" and "clock" to those files, for
    check_pinned and read_clock_log."""
    environment = dict(os.environ if environment is None else environment)
    preloaded = list(extra_preload)
    if slot is not None:
        preloaded += [os.path.join(libraries, SEED_LIBRARY),
                      os.path.join(libraries, RANDOM_STATE_LIBRARY)]
        environment[SLOT_VARIABLE] = str(slot)
    if clock:
        preloaded.append(os.path.join(libraries, clock_library))
        environment[PARENT_VARIABLE] = str(os.getpid())
    environment["LD_PRELOAD"] = preload(preloaded, environment)
    # Every symbol bound at load, before the clock starts: lazy binding
    # would put the dynamic linker's work inside the inversion.
    environment[BIND_NOW_VARIABLE] = "1"
    logs = {"seed": os.path.join(scratch, "seed.log"), "clock": os.path.join(scratch, "clock.log")}
    for variable, key in ((SEED_LOG_VARIABLE, "seed"), (CLOCK_LOG_VARIABLE, "clock")):
        environment[variable] = logs[key]
    if token is not None:
        environment[TOKEN_VARIABLE] = token
    return environment, logs


def preload_through_env(command, environment):
    """`command` started through env(1) with the LD_PRELOAD of `environment`,
    which loses it: the seed library ends any process without libginac, so a
    wrapper (setarch, perf, time) must start without it, and env preloads the
    libraries into the program alone."""
    return ["env", f"LD_PRELOAD={environment.pop('LD_PRELOAD', '')}"] + list(command)


def env_safe(program, scratch):
    """A path to `program` that env(1) takes for a program: env reads any
    word holding "=" as a variable, even after --, so such a program is
    reached through a link in the directory `scratch`."""
    if "=" not in program:
        return program
    link = os.path.join(scratch, "graphinv")
    if "=" in link:
        raise RunFailure(f"cannot run {program} from a temporary directory whose path holds "
                         f"'=' as well: {scratch}")
    os.symlink(os.path.abspath(program), link)
    return link


def check_writable(scratch):
    """Raises RunFailure, naming the temporary directory and the system's
    reason, where no file can be written in `scratch` (a file system full
    or out of inodes): the libraries' logs are then missing for that alone."""
    try:
        with tempfile.TemporaryFile(dir=scratch) as probe:
            probe.write(b"\n" * 4096)
            probe.flush()
            os.fsync(probe.fileno())
    except OSError as error:
        raise RunFailure(f"cannot write the run's logs in the temporary directory "
                         f"{os.path.dirname(scratch)}: {error.strerror}")


class _KeptScratch:
    """A directory graphinv-run-XXXX that one thread's runs reuse (making
    and removing one a run cost a fifth of a millisecond), removed with
    what it holds once no thread holds it or the process exits."""

    def __init__(self, path):
        self.path = path
        weakref.finalize(self, shutil.rmtree, path, ignore_errors=True)


# Each thread's _KeptScratch, dropped (and so removed) when the thread ends.
_thread_scratch = threading.local()


@contextlib.contextmanager
def scratch_directory():
    """The calling thread's directory for a run's logs, made where it has
    none (or it has gone) and emptied when the block ends; RunFailure if
    none can be made."""
    kept = getattr(_thread_scratch, "kept", None)
    if kept is None or not os.path.isdir(kept.path):
        kept = _thread_scratch.kept = _KeptScratch(new_scratch())
    try:
        yield kept.path
    finally:
        empty(kept.path)


def empty(directory):
    """Removes the files in `directory` (none of a run's is a directory),
    as far as it can: one that stays, or a directory gone, is met again by
    the next run, whose libraries truncate their logs."""
    with contextlib.suppress(OSError), os.scandir(directory) as entries:
        for entry in entries:
            with contextlib.suppress(OSError):
                os.unlink(entry.path)


def new_scratch():
    """A new directory graphinv-run-XXXX in the temporary directory;
    RunFailure if none can be made."""
    try:
        parent = tempfile.gettempdir()
    except FileNotFoundError:
        raise RunFailure("no usable temporary directory: no file can be written in $TMPDIR, "
                         "/tmp, /var/tmp, /usr/tmp or the working directory")
    try:
        return tempfile.mkdtemp(prefix="graphinv-run-", dir=parent)
    except OSError as error:
        raise RunFailure(f"cannot make a temporary directory in {parent}: {error.strerror}")


def check_pinned(path, slot):
    """Raises RunFailure unless the seed library and the random-state library
    both confirmed slot `slot`: the loader only warns about a preload it
    cannot load, and the run then goes on with GiNaC's own seeds."""
    try:
        with open(path) as log:
            confirmed = log.read()
    except OSError:
        confirmed = ""
    expected = PINNED_LINE.format(slot=slot) + "\n" + RANDOM_STATE_LINE.format(slot=slot) + "\n"
    if confirmed != expected:
        raise RunFailure(f"the seed libraries did not confirm seed slot {slot}; were they loaded?")


def last_line(data):
    """The last non-empty line of a program's standard error, as text."""
    lines = [line for line in data.decode(errors="replace").splitlines() if line.strip()]
    return lines[-1] if lines else ""
