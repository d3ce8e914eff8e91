"""graphinv-time's progress on standard error. At a terminal one line,
rewritten in place every second: the runs done of all, the time elapsed and
an estimate of what is left. Off a terminal a line as each graph's runs are
done. Verbose, a line as each run starts and one with its outcome; quiet,
none. The errors and the closing line are written whatever the level. Safe
to call from several threads. A write that fails ends the progress lines,
never the sweep: the report on standard output is what counts."""

import os
import threading
import time

from . import safe_text
from .. import measures
from ..model import disturbance
from ..run import streams

STDERR = 2
TICK_SECONDS = 1.0
CLEAR_LINE = "\r\033[K"
# Every line to standard error is written whole under this lock, from any
# thread, so that lines never mix.
_stderr_lock = threading.RLock()


def message(text, *after):
    """Writes "graphinv-time: `text`" on a line of its own to standard error,
    over the moving line at a terminal, its control characters escaped (a
    name in it is data) and a long number or line shortened, and then the lines `after` of our own words. A
    write that fails is dropped: when even standard error fails there is
    nowhere left to say so."""
    lines = [f"graphinv-time: {safe_text.shortened(safe_text.shown(text))}"] + list(after)
    with _stderr_lock:
        try:
            streams.write_all(STDERR, streams.text_bytes(
                (CLEAR_LINE if os.isatty(STDERR) else "") + "\n".join(lines) + "\n"))
        except OSError:
            pass


def prefixed(command):
    """message() of a subcommand: each line begins "`command`: "."""
    return lambda text, *after: message(f"{command}: {text}", *after)


def clock_text(seconds):
    """m:ss of a number of seconds."""
    whole = int(seconds)
    return f"{whole // 60}:{whole % 60:02d}"


def outcome_text(run):
    """A run's outcome (a records.Run) in its progress line: the words a
    mark on the run (as how it was disturbed) would join."""
    for measure in measures.BY_NAME.values():
        rerun = measure.rerun_seconds and getattr(run, measure.rerun_seconds)
        if run.over_limit and rerun is not None:
            return (f"stopped {measure.rerun_words} after {rerun:.3g} s, beyond its "
                    "allowance over the native run (counted over the limit)")
        if not run.over_limit and rerun is not None:
            return (f"took {run.wall_seconds:.3g} s, {getattr(run, measure.field):,} "
                    f"{measure.word} in {rerun:.3g} s {measure.rerun_words}")
    if run.over_limit:
        return "killed at the limit"
    return f"took {run.wall_seconds:.3g} s" + disturbed_text(run)


def disturbed_text(run):
    """", disturbed: waited 48 % for its CPU" of a run the machine disturbed
    (disturbance.disturbed); nothing otherwise."""
    if not disturbance.disturbed(run):
        return ""
    return (f", {disturbance.WORD}: waited {100 * run.waited_seconds / run.wall_seconds:.0f} %"
            f" for its CPU")


class Steps:
    """Counts the steps of a long task from its start, graphinv-time's runs
    or a study's: the time elapsed, and how a step's line names it."""

    def __init__(self, total, unit=""):
        self.total, self.unit = total, f"{unit} " if unit else ""
        self.start_time = time.monotonic()

    def elapsed(self):
        """The time since the start, as m:ss."""
        return clock_text(time.monotonic() - self.start_time)

    def step_text(self, number, what):
        """"[unit ]i of N, elapsed m:ss: what" of step `number`."""
        return f"{self.unit}{number} of {self.total}, elapsed {self.elapsed()}: {what}"


# What the sweep's progress says besides the errors (--quiet, the default,
# --verbose).
QUIET, GRAPHS, RUNS = "quiet", "graphs", "runs"


def left_text(done, total, elapsed):
    """The estimate of the time left after `done` of `total` runs in
    `elapsed` seconds, at the pace so far; "" before the first run ends."""
    if done == 0 or done >= total:
        return ""
    return f", about {clock_text(elapsed / done * (total - done))} left"


def skipped_text(stopped, passed_over):
    """" (N skipped ...)" of the closing line: the runs skipped after their
    graph was refused or failed, and after their first runs were over the
    limit; nothing where none were."""
    parts = ([f"{stopped} skipped after their graph was refused or failed"] * bool(stopped) +
             [f"{passed_over} skipped after their first runs were over the limit"] *
             bool(passed_over))
    return f" ({'; '.join(parts)})" if parts else ""


class Progress(Steps):
    """Counts the sweep's runs and writes what its level asks."""

    def __init__(self, runs, describe, graph_name, level=GRAPHS, at_terminal=None):
        """`runs` {graph index: how many runs of it are to be made},
        `describe(key)` names a run, `graph_name(index)` a graph;
        `at_terminal` None for whether standard error is one."""
        super().__init__(sum(runs.values()), "run")
        self.describe, self.graph_name, self.level = describe, graph_name, level
        self.left = dict(runs)  # the runs still to end, by graph
        self.started, self.finished, self.skipped = 0, 0, 0
        # Of them, the runs over the limit, and those skipped after their
        # column's first runs were (run.limit_watch).
        self.over_limit, self.passed_over = 0, 0
        self.numbers = {}
        self.lock, self.writing = _stderr_lock, True
        self.at_terminal = os.isatty(STDERR) if at_terminal is None else at_terminal
        self.ticker = None
        if self.at_terminal and level != QUIET:
            self.ticker_stop = threading.Event()
            self.ticker = threading.Thread(target=self._tick, daemon=True)
            self.ticker.start()

    def skip(self, key):
        """Counts the run `key` that will not be made (a stopped graph's)."""
        with self.lock:
            self.skipped += 1
            self._ended(key.graph)

    def skip_over_limit(self, key):
        """Counts the run `key` skipped after its column's first runs were
        over the limit."""
        with self.lock:
            self.passed_over += 1
        self.skip(key)

    def start(self, key):
        """Counts the run `key` starting; verbose, writes its line."""
        with self.lock:
            self.started += 1
            self.numbers[key] = self.started + self.skipped
            if self.level == RUNS:
                self._write(self.step_text(self.numbers[key], self.describe(key)))

    def made(self, run):
        """Counts a run made (a records.Run); verbose, writes its outcome."""
        with self.lock:
            self.over_limit += run.over_limit
        self._result(run.key, outcome_text(run))

    def stopped(self, key, outcome):
        """Counts the run `key` that stopped its graph, by `outcome`
        ("refused", "failed")."""
        self._result(key, outcome)

    def _result(self, key, outcome):
        with self.lock:
            self.finished += 1
            if self.level == RUNS:
                self._write(f"run {self.numbers.get(key, '?')} of {self.total} {outcome}")
            self._ended(key.graph)

    def _ended(self, graph):
        """Off a terminal, the line of a graph whose runs have all ended."""
        self.left[graph] -= 1
        if self.left[graph] == 0 and self.level == GRAPHS and not self.at_terminal:
            done = self.finished + self.skipped
            self._write(f"{self.graph_name(graph)} done ({done} of {self.total} runs), "
                        f"elapsed {self.elapsed()}")

    def finish(self):
        """Writes the closing line: the runs made and skipped, or how far a
        signal let the sweep go, and stops the moving line."""
        if self.ticker is not None:
            self.ticker_stop.set()
            self.ticker.join()
        if self.level == QUIET:
            return
        with self.lock:
            # A run a signal ended is started but never finished.
            counted = self.finished + self.skipped
            summary = (f"done: {counted} of {self.total} runs" if counted == self.total
                       else f"stopped after {self.finished} of {self.total} runs")
            summary += skipped_text(self.skipped - self.passed_over, self.passed_over)
            self._write(f"{summary}, elapsed {self.elapsed()}", moving=False)

    def _tick(self):
        while not self.ticker_stop.wait(TICK_SECONDS):
            with self.lock:
                self._write_bytes(self._moving_line())

    def _moving_line(self):
        done = self.finished + self.skipped
        elapsed = time.monotonic() - self.start_time
        over = f", {self.over_limit} over the limit" if self.over_limit else ""
        return (f"{CLEAR_LINE}graphinv-time: {done} of {self.total} runs done{over}, elapsed "
                f"{clock_text(elapsed)}{left_text(done, self.total, elapsed)}")

    def _write(self, text, moving=True):
        """Writes one line (the lock held); at a terminal it replaces the
        moving line, which is then drawn again below it."""
        line = f"graphinv-time: {safe_text.shown(text)}\n"
        if self.at_terminal:
            line = CLEAR_LINE + line + (self._moving_line() if moving and self.ticker else "")
        self._write_bytes(line)

    def _write_bytes(self, text):
        if not self.writing:
            return
        try:
            streams.write_all(STDERR, streams.text_bytes(text))
        except OSError:
            # Standard error failed, or took nothing for a while after a
            # stopping signal: no more progress, the sweep and its report go on.
            self.writing = False
