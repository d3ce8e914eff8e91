"""What merge, compare and history are doing, for a user at a terminal: once
a command has taken DELAY_SECONDS, a line on standard error naming its
step and the time elapsed, rewritten in place every second and cleared when
the command ends. Off a terminal nothing, as the sweep's progress writes no
moving line there. The steps are our own words and counts, never a name
from outside."""

import os
import threading
import time

from . import progress
from ..run import streams

# How long a command runs before it says what it is doing.
DELAY_SECONDS = 3.0


class Phases:
    """The moving line of the command `command` (merge, compare, history),
    drawn by a thread of its own at a terminal; a context manager, cleared
    at its end whatever ends it."""

    def __init__(self, command, at_terminal=None, delay=DELAY_SECONDS):
        self.command, self.delay, self.now = command, delay, "starting"
        self.at_terminal = os.isatty(progress.STDERR) if at_terminal is None else at_terminal
        self.start_time = time.monotonic()
        self.stopping, self.shown = threading.Event(), False
        self.thread = threading.Thread(target=self._draw, daemon=True)

    def __enter__(self):
        if self.at_terminal:
            self.thread.start()
        return self

    def __exit__(self, *ended):
        self.stopping.set()
        if self.thread.is_alive():
            self.thread.join()
        if self.shown:
            self._write(progress.CLEAR_LINE)

    def step(self, text):
        """Names the step the command is in now."""
        self.now = text

    def _draw(self):
        if self.stopping.wait(self.delay):
            return
        while True:
            elapsed = progress.clock_text(time.monotonic() - self.start_time)
            self.shown = self._write(f"{progress.CLEAR_LINE}graphinv-time: {self.command}: "
                                     f"{self.now}, elapsed {elapsed}")
            if not self.shown or self.stopping.wait(progress.TICK_SECONDS):
                return

    def _write(self, text):
        """Whether `text` went to standard error, under the lock its other
        lines are written under."""
        with progress._stderr_lock:
            try:
                streams.write_all(progress.STDERR, streams.text_bytes(text))
            except OSError:
                return False
        return True
