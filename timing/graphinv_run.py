"""One run of graphinv (or of a program built like it) with the preloaded
inversion clock (timing/inversion_clock.cc), GiNaC's hash seeds and CLN's
random state fixed to a slot (timing/seed_slot.cc, timing/cln_random_state.cc)
and a time limit, and its result parsed. The
benchmark suite, the seed study and graphinv-time run graphinv through it;
nothing here needs more than Python's standard library."""

import contextlib
import math
import os
import resource
import shutil
import signal
import subprocess
import tempfile
import time

import signals

CLOCK_LIBRARY = "libgraphinv_inversion_clock.so"
SEED_LIBRARY = "libgraphinv_seed_slot.so"
RANDOM_STATE_LIBRARY = "libgraphinv_cln_random_state.so"
ALLOCATION_LIBRARY = "libgraphinv_allocation_count.so"
# graphinv's status for a refused input.
REFUSED_STATUS = 1
# In front of every child: the kernel kills it when the thread that started
# it ends, so that no run outlives graphinv-time, whatever ends it.
PARENT_DEATH = ["setpriv", "--pdeathsig", "KILL", "--"]
WAIT_STEP_SECONDS = 1000.0
# A CPU limit this high is no limit (and would not fit in an rlim_t).
CPU_LIMIT_CEILING = 2 ** 62


class RunFailure(Exception):
    """A run that neither finished nor met the limit: graphinv (or the seed
    library, or the clock) failed, and the message says how."""


def preload(libraries, environment):
    """LD_PRELOAD holding `libraries` in order, then whatever `environment`
    already preloads."""
    existing = environment.get("LD_PRELOAD", "")
    return " ".join(list(libraries) + ([existing] if existing else []))


def read_clock_log(path):
    """{"inversion", "before", "after"}: the seconds of the inversion and of the
    run before and after it, from the clock's log. Raises RunFailure unless
    the clock saw exactly the two time() calls around the inversion."""
    try:
        with open(path) as log:
            fields = dict(line.split(None, 1) for line in log.read().splitlines() if " " in line)
    except OSError as error:
        raise RunFailure(f"the inversion clock wrote no log ({error.strerror}); was it preloaded?")
    calls = fields.get("time_calls", "").strip()
    if calls != "2":
        raise RunFailure(f"the inversion clock saw {calls or 'no'} time() calls, not the 2 around "
                         "the inversion; its figures would not be the inversion's")
    return {key: float(fields[f"{key}_seconds"]) for key in ("inversion", "before", "after")}


def run(program, graph, libraries, slot=None, limit=60.0, arguments=(), extra_preload=(),
        setarch=False, environment=None, cwd=None, reports_seconds=False,
        count_allocations=False):
    """Runs `program` on the edge list `graph` (bytes), the clock preloaded
    from the directory `libraries` and, unless `slot` is None, the seeds fixed
    to `slot`; killed after `limit` seconds. `extra_preload` comes first in
    LD_PRELOAD (it moves every library after it); `setarch` turns address
    randomisation off. A program that `reports_seconds` itself ("seconds S",
    as graphinv_reference does) runs without the clock. With
    `count_allocations`, a finished run also gives "allocations", the count of
    malloc calls (timing/allocation_count.cc). Returns {"status": "ok",
    "inversion", "whole"} (with the clock, also "before" and "after"),
    {"status": "limit", "whole"} or {"status": "refused", "message"}; raises
    RunFailure for any other end, signals.Interrupted for a stopping signal.
    The scratch directory and the child are gone when it returns."""
    environment = dict(os.environ if environment is None else environment)
    preloaded = list(extra_preload)
    if slot is not None:
        preloaded += [os.path.join(libraries, SEED_LIBRARY),
                      os.path.join(libraries, RANDOM_STATE_LIBRARY)]
        environment["GRAPHINV_SEED_SLOT"] = str(slot)
    if not reports_seconds:
        preloaded.append(os.path.join(libraries, CLOCK_LIBRARY))
    if count_allocations:
        preloaded.append(os.path.join(libraries, ALLOCATION_LIBRARY))
    # The seed library ends any process without libginac, so the wrappers
    # in front of the program (setpriv, setarch) run without the preloads
    # and env hands them to the program alone.
    command = ["env", f"LD_PRELOAD={preload(preloaded, environment)}", program] + list(arguments)
    environment.pop("LD_PRELOAD", None)
    if setarch:
        command = ["setarch", "-R"] + command
    with scratch_directory() as scratch:
        log_path = os.path.join(scratch, "clock.log")
        environment["GRAPHINV_INVERSION_CLOCK_LOG"] = log_path
        seed_path = os.path.join(scratch, "seed.log")
        environment["GRAPHINV_SEED_LOG"] = seed_path
        allocation_path = os.path.join(scratch, "allocations.log")
        environment["GRAPHINV_ALLOCATION_LOG"] = allocation_path
        start = time.perf_counter()
        completed = run_child(command, graph, environment, cwd, limit)
        whole = time.perf_counter() - start
        if completed is None:
            return {"status": "limit", "whole": whole}
        returncode, stdout, stderr = completed
        message = last_line(stderr)
        if returncode == REFUSED_STATUS and message.startswith("graphinv: "):
            return {"status": "refused", "message": message}
        if returncode != 0:
            raise RunFailure(message or ended_text(os.path.basename(program), returncode))
        timed = ({"inversion": reported_seconds(stdout)} if reports_seconds
                 else read_clock_log(log_path))
        if slot is not None:
            check_pinned(seed_path, slot)
        result = dict(timed, status="ok", whole=whole)
        if count_allocations:
            result["allocations"] = read_allocation_log(allocation_path)
        return result


@contextlib.contextmanager
def scratch_directory():
    """A new directory graphinv-run-XXXX for a run's logs, removed with what
    it holds when the block ends; RunFailure if none can be made."""
    try:
        parent = tempfile.gettempdir()
    except FileNotFoundError:
        raise RunFailure("no usable temporary directory: no file can be written in $TMPDIR, "
                         "/tmp, /var/tmp, /usr/tmp or the working directory")
    try:
        scratch = tempfile.mkdtemp(prefix="graphinv-run-", dir=parent)
    except OSError as error:
        raise RunFailure(f"cannot make a temporary directory in {parent}: {error.strerror}")
    try:
        yield scratch
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run_child(command, data, environment, cwd=None, limit=60.0):
    """(status, standard output, standard error) of `command` run with
    `data` on its standard input, or None if it was killed after `limit`
    seconds. The child leads a process group of its own, dies with the
    calling thread (which waits for it here) and has a CPU-time limit a
    little above `limit` as a backstop. Raises RunFailure if it cannot
    start, signals.Interrupted if a stopping signal ended it."""
    signals.check()
    try:
        process = subprocess.Popen(PARENT_DEATH + list(command), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment, cwd=cwd, process_group=0)
    except OSError as error:
        raise RunFailure(f"cannot run {PARENT_DEATH[0]}: {error.strerror}")
    signals.add_child(process.pid)
    try:
        limit_cpu(process.pid, limit)
        completed = wait_for_child(process, data, limit)
    finally:
        end_child(process)
        signals.remove_child(process.pid)
    if signals.received() is not None and (completed is None or completed[0] < 0):
        raise signals.Interrupted(signals.received())
    return completed


def limit_cpu(pid, limit):
    """Gives the child `pid` a CPU-time limit a little above `limit`
    seconds: were the wall-clock limit not enforced (graphinv-time killed
    at once, before the child's parent-death signal was set), the kernel
    still ends a busy child. Left as it is where ours is already lower."""
    wanted = math.ceil(limit) + 1
    _, hard = resource.getrlimit(resource.RLIMIT_CPU)
    if wanted >= CPU_LIMIT_CEILING or (hard != resource.RLIM_INFINITY and hard <= wanted):
        return
    with contextlib.suppress(ProcessLookupError):
        resource.prlimit(pid, resource.RLIMIT_CPU, (wanted, wanted + 1))


def wait_for_child(process, data, limit):
    """What run_child returns, once the child has ended or `limit` passed."""
    deadline = time.monotonic() + limit
    pending = data
    while True:
        # One poll() cannot wait longer than about 24 days, so wait in steps.
        step = max(0.0, min(deadline - time.monotonic(), WAIT_STEP_SECONDS))
        try:
            stdout, stderr = process.communicate(pending, timeout=step)
            return process.returncode, stdout, stderr
        except subprocess.TimeoutExpired:
            pending = None
            if time.monotonic() >= deadline:
                return None


def end_child(process):
    """Kills the child's process group unless the child has ended, and waits
    for the child."""
    if process.returncode is None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(process.pid, signal.SIGKILL)
        process.communicate()


def ended_text(program, returncode):
    """How `program` ended, from its exit status (negative: a signal)."""
    if returncode < 0:
        return f"{program} was killed by {signal.Signals(-returncode).name}"
    return f"{program} ended with status {returncode}"


def check_pinned(path, slot):
    """Raises RunFailure unless the seed library and the random-state library
    both confirmed slot `slot`: the loader only warns about a preload it
    cannot load, and the run then goes on with GiNaC's own seeds."""
    try:
        with open(path) as log:
            confirmed = log.read()
    except OSError:
        confirmed = ""
    if confirmed != f"pinned {slot}\nrandom state {slot}\n":
        raise RunFailure(f"the seed libraries did not confirm seed slot {slot}; were they loaded?")


def read_allocation_log(path):
    """The count of allocations from timing/allocation_count.cc's log."""
    try:
        with open(path) as log:
            key, _, value = log.read().partition(" ")
    except OSError as error:
        raise RunFailure(f"the allocation count wrote no log ({error.strerror}); was it preloaded?")
    if key != "allocations" or not value.strip().isdigit():
        raise RunFailure("the allocation count's log holds no count")
    return int(value)


def reported_seconds(output):
    """S from the line "seconds S" of a program's standard output."""
    for line in output.decode(errors="replace").splitlines():
        key, _, value = line.partition(" ")
        if key == "seconds":
            return float(value)
    raise RunFailure("the program reported no \"seconds\" line")


def last_line(data):
    """The last non-empty line of a program's standard error, as text."""
    lines = [line for line in data.decode(errors="replace").splitlines() if line.strip()]
    return lines[-1] if lines else ""
