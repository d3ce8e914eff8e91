"""A child process run to its end or to a time limit: its standard input
fed, its output read, one select sleeping on the pipes and a descriptor of
the child; the child in a process group of its own, dying with the thread
that started it, with a CPU-time limit as a backstop, and stopped and
resumed with graphinv-time (signals)."""

import contextlib
import math
import os
import resource
import select
import selectors
import signal
import subprocess
import time

from . import signals

# How long a run may take before it is killed and counted over the limit.
DEFAULT_LIMIT_SECONDS = 60.0
# In front of a child without the clock: the kernel kills it when the
# thread that started it ends, so that no run outlives graphinv-time,
# whatever ends it. The clock does the same inside a child whose
# environment names its parent in PARENT_VARIABLE, at no extra exec.
PARENT_DEATH = ["setpriv", "--pdeathsig", "KILL", "--"]
PARENT_VARIABLE = "GRAPHINV_PARENT_PID"
# The most one read of a child's output takes.
READ_BYTES = 1 << 16
WAIT_STEP_SECONDS = 1000.0
# A CPU limit this high is no limit (and would not fit in an rlim_t).
CPU_LIMIT_CEILING = 2 ** 62


class RunFailure(Exception):
    """A run that neither finished nor met the limit: graphinv (or the seed
    library, or the clock) failed, and the message says how."""


def run_child(command, data, environment, cwd=None, limit=DEFAULT_LIMIT_SECONDS):
    """(status, standard output, standard error) of `command` run with
    `data` on its standard input, or None if it was killed after `limit`
    seconds. The child leads a process group of its own, dies with the
    calling thread (which waits for it here; setpriv sees to that unless the
    clock does, PARENT_VARIABLE in `environment`) and has a CPU-time limit a
    little above `limit` as a backstop. Raises RunFailure if it cannot
    start, signals.Interrupted if a stopping signal ended it."""
    signals.check()
    if environment is None or PARENT_VARIABLE not in environment:
        command = PARENT_DEATH + list(command)
    try:
        process = subprocess.Popen(list(command), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=environment, cwd=cwd, process_group=0)
    except OSError as error:
        raise RunFailure(f"cannot run {command[0]}: {error.strerror}")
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
    """What run_child returns, once the child has ended and closed its
    output, or `limit` passed. One select over the pipes and a descriptor of
    the child (pidfd) sleeps until one of them is ready: nothing polls."""
    # The time graphinv-time (and the child with it) was stopped by Ctrl-Z
    # is not counted.
    deadline = time.monotonic() + limit - signals.paused_seconds()
    output = {process.stdout.fileno(): [], process.stderr.fileno(): []}
    pending = memoryview(data or b"")
    child = os.pidfd_open(process.pid)
    try:
        with selectors.DefaultSelector() as selector:
            for fd in list(output) + [child]:
                selector.register(fd, selectors.EVENT_READ)
            if pending:
                selector.register(process.stdin.fileno(), selectors.EVENT_WRITE)
            else:
                process.stdin.close()
            while selector.get_map():
                # One select cannot wait longer than about 24 days, so wait in steps.
                left = deadline + signals.paused_seconds() - time.monotonic()
                if left <= 0:
                    return None
                for key, _ in selector.select(min(left, WAIT_STEP_SECONDS)):
                    if key.fd in output:
                        read_some(key.fd, output[key.fd], selector)
                    elif key.fd == child:
                        selector.unregister(child)
                    else:
                        pending = feed_some(process, pending, selector)
    finally:
        os.close(child)
    stdout, stderr = (b"".join(chunks) for chunks in output.values())
    return process.wait(), stdout, stderr


def read_some(fd, chunks, selector):
    """Adds what the pipe `fd` holds to `chunks`; at its end, stops
    watching it."""
    chunk = os.read(fd, READ_BYTES)
    if chunk:
        chunks.append(chunk)
    else:
        selector.unregister(fd)


def feed_some(process, pending, selector):
    """Writes to the child's standard input what the pipe takes of `pending`
    (at most PIPE_BUF bytes, which never block) and returns the rest; closes
    it once all is written or the child has closed its end."""
    try:
        pending = pending[os.write(process.stdin.fileno(), pending[:select.PIPE_BUF]):]
    except BrokenPipeError:
        pending = pending[:0]
    if not pending:
        selector.unregister(process.stdin.fileno())
        process.stdin.close()
    return pending


def end_child(process):
    """Kills the child's process group unless the child has ended, waits
    for the child and closes the pipes to it."""
    if process.returncode is None:
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
    for stream in (process.stdin, process.stdout, process.stderr):
        stream.close()


def ended_text(program, returncode):
    """How `program` ended, from its exit status (negative: a signal)."""
    if returncode < 0:
        return f"{program} was killed by {signal.Signals(-returncode).name}"
    return f"{program} ended with status {returncode}"
