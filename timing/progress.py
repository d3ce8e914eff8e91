"""graphinv-time's progress lines on standard error: "graphinv-time: run i
of N, elapsed m:ss: what" as a run starts, and "graphinv-time: result i of
N, elapsed m:ss: what: S s" (or "killed at the limit") as it ends."""

import sys
import time


class Progress:
    """Counts the sweep's runs and prints one line as each starts and one as
    each ends; with runs side by side the lines of different runs interleave,
    so each names its run."""

    def __init__(self, total, describe):
        """`describe(run)` names a run in its line."""
        self.total, self.done, self.finished = total, 0, 0
        self.start_time = time.monotonic()
        self.describe = describe

    def skip(self, count):
        """Counts `count` runs that will not be made (a stopped graph's)."""
        self.done += count
        self.finished += count

    def start(self, run):
        self.done += 1
        self.line("run", self.done, self.describe(run))

    def finish(self, run, result):
        """The end of `run` with its result ({"status": "ok", "inversion"} or
        {"status": "limit"})."""
        self.finished += 1
        outcome = ("killed at the limit" if result["status"] == "limit"
                   else f"{result['inversion']:.3g} s")
        self.line("result", self.finished, f"{self.describe(run)}: {outcome}")

    def line(self, what, count, text):
        elapsed = int(time.monotonic() - self.start_time)
        print(f"graphinv-time: {what} {count} of {self.total}, elapsed "
              f"{elapsed // 60}:{elapsed % 60:02d}: {text}", file=sys.stderr, flush=True)
