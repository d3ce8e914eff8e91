"""One run of graphinv (or of a program built like it) with the preloaded
inversion clock (timing/inversion_clock.cc), GiNaC's hash seeds and CLN's
random state fixed to a slot (timing/seed_slot.cc, timing/cln_random_state.cc)
and a time limit, and its result parsed. The
benchmark suite, the seed study and graphinv-time run graphinv through it;
nothing here needs more than Python's standard library."""

import os
import subprocess
import tempfile
import time

CLOCK_LIBRARY = "libgraphinv_inversion_clock.so"
SEED_LIBRARY = "libgraphinv_seed_slot.so"
RANDOM_STATE_LIBRARY = "libgraphinv_cln_random_state.so"
# graphinv's status for a refused input.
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
# "time_calls N" (N = TIMED_CALLS in a timed run), then "key_seconds S" lines.
CLOCK_LOG_VARIABLE = "GRAPHINV_INVERSION_CLOCK_LOG"
TIME_CALLS_KEY = "time_calls"
TIMED_CALLS = 2
# Among them "inversion_allocations N", the path's fingerprint.
ALLOCATIONS_KEY = "inversion_allocations"


class RunFailure(Exception):
    """A run that neither finished nor met the limit: graphinv (or the seed
    library, or the clock) failed, and the message says how."""


def preload(libraries, environment):
    """LD_PRELOAD holding `libraries` in order, then whatever `environment`
    already preloads."""
    existing = environment.get("LD_PRELOAD", "")
    return " ".join(list(libraries) + ([existing] if existing else []))


def read_clock_log(path):
    """{"inversion", "cpu", "allocations", "before", "after"}: the inversion's
    wall and CPU seconds and its count of allocations (the path's
    fingerprint), and the seconds of the run before and after it, from the
    clock's log. Raises RunFailure unless the clock saw exactly the two
    time() calls around the inversion."""
    try:
        with open(path) as log:
            fields = dict(line.split(None, 1) for line in log.read().splitlines() if " " in line)
    except OSError as error:
        raise RunFailure(f"the inversion clock wrote no log ({error.strerror}); was it preloaded?")
    calls = fields.get(TIME_CALLS_KEY, "").strip()
    if calls != str(TIMED_CALLS):
        raise RunFailure(f"the inversion clock saw {calls or 'no'} time() calls, not the "
                         f"{TIMED_CALLS} around the inversion; its figures would not be the "
                         "inversion's")
    try:
        timed = {key: float(fields[f"{name}_seconds"]) for key, name in CLOCK_SECONDS.items()}
        timed["allocations"] = int(fields[ALLOCATIONS_KEY])
    except (KeyError, ValueError):
        raise RunFailure("the inversion clock's log is incomplete; is the clock library of "
                         "another build?")
    return timed


# The clock log's seconds, by the key each gets in a run's result.
CLOCK_SECONDS = {"inversion": "inversion", "cpu": "inversion_cpu", "before": "before",
                 "after": "after"}


def run(program, graph, libraries, slot=None, limit=60.0, arguments=(), extra_preload=(),
        setarch=False, environment=None, cwd=None):
    """Runs `program` on the edge list `graph` (bytes), the clock preloaded
    from the directory `libraries` and, unless `slot` is None, the seeds fixed
    to `slot`; killed after `limit` seconds. `extra_preload` comes first in
    LD_PRELOAD (it moves every library after it); `setarch` turns address
    randomisation off. Returns {"status": "ok", "whole"} with the clock's
    figures (read_clock_log), {"status": "limit", "whole"} or {"status":
    "refused", "message"}; raises RunFailure for any other end."""
    command = [program] + list(arguments)
    with tempfile.TemporaryDirectory(prefix="graphinv-run-") as scratch:
        environment, logs = slot_environment(libraries, slot, scratch, environment, extra_preload)
        if setarch:
            command = ["setarch", "-R"] + preload_through_env(command, environment)
        start = time.perf_counter()
        try:
            completed = subprocess.run(command, input=graph, capture_output=True,
                                       env=environment, timeout=limit, cwd=cwd)
        except subprocess.TimeoutExpired:
            return {"status": "limit", "whole": time.perf_counter() - start}
        whole = time.perf_counter() - start
        message = last_line(completed.stderr)
        if completed.returncode == REFUSED_STATUS and message.startswith("graphinv: "):
            return {"status": "refused", "message": message}
        if completed.returncode != 0:
            raise RunFailure(message or f"{os.path.basename(program)} ended with status "
                             f"{completed.returncode}")
        timed = read_clock_log(logs["clock"])
        if slot is not None:
            check_pinned(logs["seed"], slot)
        return dict(timed, status="ok", whole=whole)


def slot_environment(libraries, slot, scratch, environment=None, extra_preload=(), clock=True):
    """(environment, logs) for a run of a GiNaC program from the directory
    `libraries`: `environment` (this process's when None) with LD_PRELOAD
    holding `extra_preload` (first: it moves every library after it), then,
    unless `slot` is None, the seed and random-state libraries with the slot
    set, and the inversion clock with `clock`, before whatever it already
    preloads; and each log variable set to a file in the directory `scratch`,
    which the run's own logs are the only writers of. `logs` maps "seed" and
    "clock" to those files, for check_pinned and read_clock_log."""
    environment = dict(os.environ if environment is None else environment)
    preloaded = list(extra_preload)
    if slot is not None:
        preloaded += [os.path.join(libraries, SEED_LIBRARY),
                      os.path.join(libraries, RANDOM_STATE_LIBRARY)]
        environment[SLOT_VARIABLE] = str(slot)
    if clock:
        preloaded.append(os.path.join(libraries, CLOCK_LIBRARY))
    environment["LD_PRELOAD"] = preload(preloaded, environment)
    logs = {"seed": os.path.join(scratch, "seed.log"), "clock": os.path.join(scratch, "clock.log")}
    for variable, key in ((SEED_LOG_VARIABLE, "seed"), (CLOCK_LOG_VARIABLE, "clock")):
        environment[variable] = logs[key]
    return environment, logs


def preload_through_env(command, environment):
    """`command` started through env(1) with the LD_PRELOAD of `environment`,
    which loses it: the seed library ends any process without libginac, so a
    wrapper (setarch, perf, time) must start without it, and env preloads the
    libraries into the program alone."""
    return ["env", f"LD_PRELOAD={environment.pop('LD_PRELOAD', '')}"] + list(command)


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
