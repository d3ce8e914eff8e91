"""Which runs of a sweep are not worth waiting for: a column (a graph under
one algorithm and build) whose first runs ended over the limit takes no more,
unless every run is asked for. Two runs, in two seed slots where the sweep
has two, rather than one: a slot's path can be slower than another's, and a
run near the limit may cross it once."""

import threading

# The runs of a column, ended over the limit and none within it, that stop it.
FIRST_RUNS = 2


def column(key):
    """The column of the run `key` (records.RunKey): graph, algorithm, build."""
    return key.graph, key.algorithm, key.build


class LimitWatch:
    """Watches the runs ended, column by column, and passes over the runs of
    a column stopped by its first runs over the limit; `said(key, count,
    stopped)` is told of a column's first run over the limit (count 1) and
    of the run that stops it (count FIRST_RUNS), `stopped` whether its other
    runs are passed over (False under `all_runs`). Safe from several threads."""

    def __init__(self, said, all_runs=False):
        self.said, self.all_runs = said, all_runs
        self.lock = threading.Lock()
        self.ended = {}  # column: [runs ended, of them over the limit]
        self.stopped = set()
        self.skipped = []  # the keys passed over, in the order met

    def passes_over(self, key):
        """Whether the run `key` is not to be made; kept among the skipped
        if so."""
        with self.lock:
            if column(key) not in self.stopped:
                return False
            self.skipped.append(key)
            return True

    def ended_run(self, run):
        """Counts the run made (records.Run) in its column; tells `said` when
        it is the column's first over the limit, or the one that stops it."""
        with self.lock:
            counts = self.ended.setdefault(column(run.key), [0, 0])
            counts[0] += 1
            counts[1] += run.over_limit
            if not run.over_limit or counts != [counts[1]] * 2 or counts[1] > FIRST_RUNS:
                return
            if counts[1] == FIRST_RUNS and not self.all_runs:
                self.stopped.add(column(run.key))
        self.said(run.key, counts[1], not self.all_runs and counts[1] == FIRST_RUNS)
