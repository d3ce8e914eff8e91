"""graphinv-time's progress lines on standard error: "graphinv-time: run i
of N, elapsed m:ss: what"."""

import sys
import time


class Progress:
    """Counts the sweep's runs and prints one line as each starts."""

    def __init__(self, total, describe):
        """`describe(run)` names a run in its line."""
        self.total, self.done, self.start_time = total, 0, time.monotonic()
        self.describe = describe

    def skip(self, count):
        """Counts `count` runs that will not be made (a stopped graph's)."""
        self.done += count

    def start(self, run):
        self.done += 1
        elapsed = int(time.monotonic() - self.start_time)
        print(f"graphinv-time: run {self.done} of {self.total}, elapsed "
              f"{elapsed // 60}:{elapsed % 60:02d}: {self.describe(run)}", file=sys.stderr,
              flush=True)
