"""graphinv-time's signals: every signal that would end it (SIGINT, SIGTERM,
SIGHUP, SIGQUIT, SIGUSR1, SIGALRM and the rest) stops the sweep without
losing it. The handler records the first signal and kills every
child still running (each in a process group of its own); the thread that
started a child then sees it end, removes its scratch files and raises
Interrupted, so the runs finished so far can still be reported. Only where
the main thread could block for good (reading a graph) or computes alone
(the statistics, merge, compare, plot) does the handler raise Interrupted
itself; a write waiting for its reader sees the signal within a step.

The launchers hold every named stopping signal from their first instruction
(graphinv_time_launcher.cc; env(1) on the graphinv-time script's first
line), so that none acts before take_charge() lets them through; one that
came meanwhile is handled then. finish() holds them again for the exit."""

import contextlib
import os
import signal
import threading
import time

# Every asynchronous signal whose default action ends the process (some
# with a core file); a fault's own signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE)
# is left to end it as it would.
STOPPING = tuple(getattr(signal, name) for name in (
    "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT", "SIGABRT", "SIGUSR1", "SIGUSR2", "SIGALRM",
    "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGIO", "SIGPWR", "SIGSTKFLT") if hasattr(signal, name)) + \
    tuple(range(signal.SIGRTMIN, signal.SIGRTMAX + 1))

_received = None
# Process groups of the children running now, each led by the child itself.
_children = set()
_children_lock = threading.Lock()
# How deep the main thread is in interruptible() sections; only it changes it.
_interruptible_depth = 0
# (Seconds graphinv-time was stopped by SIGTSTP, when a stop going on
# began or None), replaced whole by the main thread alone.
_pause = (0.0, None)
# Stops by Ctrl-Z begun and ended so far, odd while the children are to be
# stopped: a child counted meanwhile follows it (add_child).
_stop_count = 0
# Whether a stop is stopping the children: a SIGTSTP then joins it.
_stopping = False


class Interrupted(Exception):
    """The sweep was stopped by `signum`."""

    def __init__(self, signum):
        super().__init__(name(signum))
        self.signum = signum


def install():
    """Handles every stopping signal from now on (main thread only), but for
    one ignored at start (nohup's SIGHUP), which stays ignored; and SIGTSTP
    (Ctrl-Z), which stops the children too."""
    for signum in STOPPING + (signal.SIGTSTP,):
        if signal.getsignal(signum) is not signal.SIG_IGN:
            signal.signal(signum, _suspend if signum == signal.SIGTSTP else _handle)


def take_charge():
    """Installs the handlers, then lets through the stopping signals held
    since the launcher started: one that came meanwhile is handled now."""
    install()
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)


def finish(status):
    """(The exit status, the name of the signal to tell of or None) of a
    command that ended with `status` (None: it never began). Held from
    here, a stopping signal comes too late to change it; one that came
    before makes it 128 + its number, told where `status` does not say so."""
    signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
    if _received is None or status == 128 + _received:
        return status, None
    return 128 + _received, name(_received)


def _suspend(signum, frame):
    # The children lead process groups of their own, which the terminal's
    # Ctrl-Z does not reach: they stop and go on with graphinv-time, and the
    # time stopped is not counted against their limit. The kernel's list
    # holds a child not yet counted, a child counted from now follows the
    # count, and a SIGTSTP while the children are being stopped joins this stop.
    global _pause, _stop_count, _stopping
    if _stopping:
        return
    _stopping, _stop_count = True, _stop_count + 1
    _pause = (_pause[0], time.monotonic())
    stopped = set()
    try:
        stopped = _signal_each(set(_children) | _kernel_children(), signal.SIGSTOP)
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTSTP)  # stopped here until SIGCONT
    finally:
        _pause = (_pause[0] + time.monotonic() - _pause[1], None)
        _stopping, _stop_count = False, _stop_count + 1
        # From here a SIGTSTP is a stop of its own, which resumes what it stops.
        signal.signal(signal.SIGTSTP, _suspend)
        _signal_each(stopped | set(_children), signal.SIGCONT)


def _kernel_children():
    # Every child of every thread, a child just forked and not yet counted
    # among them.
    found = set()
    with contextlib.suppress(OSError):
        for task in os.listdir("/proc/self/task"):
            with contextlib.suppress(OSError), open(f"/proc/self/task/{task}/children",
                                                    "rb") as listed:
                found.update(int(pid) for pid in listed.read().split())
    return found


def _signal_each(pids, signum):
    # The group each child leads once it has started, or the child alone
    # before it has made its group; `pids` back.
    for pid in pids:
        _signal_group(pid, signum)
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.kill(pid, signum)
    return pids


def _signal_group(group, signum):
    with contextlib.suppress(ProcessLookupError, PermissionError):
        os.killpg(group, signum)


def paused_seconds():
    """How long graphinv-time has been stopped by Ctrl-Z so far, a stop
    going on included: a thread that wakes with the process sees its limit
    moved before the handler has ended."""
    seconds, since = _pause
    return seconds + (0.0 if since is None else time.monotonic() - since)


def received():
    """The number of the first stopping signal received, or None."""
    return _received


def name(signum):
    """"SIGTERM" for signal.SIGTERM, "SIGRTMIN+3" for a real-time signal."""
    if signal.SIGRTMIN < signum < signal.SIGRTMAX:
        return f"SIGRTMIN+{signum - signal.SIGRTMIN}"
    return signal.Signals(signum).name


def _handle(signum, frame):
    # Runs in the main thread between two bytecodes: it takes no lock that
    # the interrupted code might hold, and raises only where that is safe.
    global _received
    if _received is None:
        _received = signum
    end_children()
    if _interruptible_depth:
        raise Interrupted(_received)


def end_children():
    """Kills the process group of every child still running."""
    _signal_children(signal.SIGKILL)


def _signal_children(signum):
    # tuple() of a set is one step for the interpreter: no lock needed, and
    # a child added meanwhile checks received() after adding itself.
    for group in tuple(_children):
        _signal_group(group, signum)


def add_child(pid):
    """Counts the child `pid` (leader of its process group) as running, and
    kills it at once if a stopping signal came before it was counted."""
    with _children_lock:
        _children.add(pid)
    if _received is not None:
        end_children()
    _follow_stops(pid)


def _follow_stops(group):
    # A stop by Ctrl-Z whose handler took its list before the child was
    # counted: the child is stopped here, and goes on when the count says the
    # stop has ended (the handler's SIGCONT may have come before this SIGSTOP).
    followed = 0  # even: going on, as a child starts
    while (count := _stop_count) % 2 != followed % 2:
        followed = count
        _signal_group(group, signal.SIGSTOP if count % 2 else signal.SIGCONT)


def remove_child(pid):
    """The child `pid` has ended and been waited for."""
    with _children_lock:
        _children.discard(pid)


def check():
    """Raises Interrupted if a stopping signal has been received."""
    if _received is not None:
        raise Interrupted(_received)


@contextlib.contextmanager
def interruptible():
    """A section of the main thread (a read or a write that may block for
    good) where a stopping signal raises Interrupted; elsewhere it does not."""
    global _interruptible_depth
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    _interruptible_depth += 1
    try:
        yield
    finally:
        _interruptible_depth -= 1
