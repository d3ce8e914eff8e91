"""graphinv-time's progress lines on standard error: one as each run starts,
"graphinv-time: run i of N, elapsed m:ss: what", one with its outcome, and
one when the sweep ends. At a terminal a last line, rewritten every second,
shows the time elapsed while runs go on. Safe to call from several threads.
A write that fails ends the progress lines, never the sweep: the report on
standard output is what counts."""

import os
import threading
import time

from . import safe_text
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


def clock_text(seconds):
    """m:ss of a number of seconds."""
    whole = int(seconds)
    return f"{whole // 60}:{whole % 60:02d}"


def outcome_text(run):
    """A run's outcome (a records.Run) in its progress line."""
    if run.over_limit:
        return "killed at the limit"
    if run.instructions is not None:
        return (f"took {run.wall_seconds:.3g} s, {run.instructions:,} instructions in "
                f"{run.callgrind_seconds:.3g} s under callgrind")
    return f"took {run.wall_seconds:.3g} s"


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


class Progress(Steps):
    """Counts the sweep's runs and writes their lines."""

    def __init__(self, total, describe):
        """`describe(key)` names a run (its records.RunKey) in its line."""
        super().__init__(total, "run")
        self.describe = describe
        self.started, self.finished, self.skipped = 0, 0, 0
        self.numbers = {}
        self.lock, self.writing = _stderr_lock, True
        self.at_terminal = os.isatty(STDERR)
        self.ticker = None
        if self.at_terminal:
            self.ticker_stop = threading.Event()
            self.ticker = threading.Thread(target=self._tick, daemon=True)
            self.ticker.start()

    def skip(self, count):
        """Counts `count` runs that will not be made (a stopped graph's)."""
        with self.lock:
            self.skipped += count

    def start(self, key):
        """Writes the line of the run `key` starting."""
        with self.lock:
            self.started += 1
            self.numbers[key] = self.started + self.skipped
            self._write(self.step_text(self.numbers[key], self.describe(key)))

    def made(self, run):
        """Writes the line of a run made (a records.Run): its seconds, or
        that it met the limit."""
        self._result(run.key, outcome_text(run))

    def stopped(self, key, outcome):
        """Writes the line of the run `key` that stopped its graph, by
        `outcome` ("refused", "failed")."""
        self._result(key, outcome)

    def _result(self, key, outcome):
        with self.lock:
            self.finished += 1
            self._write(f"run {self.numbers.get(key, '?')} of {self.total} {outcome}")

    def finish(self):
        """Writes the closing line: the runs made and skipped, or how far a
        signal let the sweep go, and stops the moving line."""
        if self.ticker is not None:
            self.ticker_stop.set()
            self.ticker.join()
        with self.lock:
            # A run a signal ended is started but never finished.
            counted = self.finished + self.skipped
            summary = (f"done: {counted} of {self.total} runs" if counted == self.total
                       else f"stopped after {self.finished} of {self.total} runs")
            if self.skipped:
                summary += f" ({self.skipped} skipped after their graph was refused or failed)"
            self._write(f"{summary}, elapsed {self.elapsed()}", moving=False)

    def _tick(self):
        while not self.ticker_stop.wait(TICK_SECONDS):
            with self.lock:
                self._write_bytes(self._moving_line())

    def _moving_line(self):
        going = self.started - self.finished
        return (f"{CLEAR_LINE}graphinv-time: elapsed {self.elapsed()}, "
                f"{going} run{'' if going == 1 else 's'} going")

    def _write(self, text, moving=True):
        """Writes one line (the lock held); at a terminal it replaces the
        moving line, which is then drawn again below it."""
        line = f"graphinv-time: {safe_text.shown(text)}\n"
        if self.at_terminal:
            line = CLEAR_LINE + line + (self._moving_line() if moving else "")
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
