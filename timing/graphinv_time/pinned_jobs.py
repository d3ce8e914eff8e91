"""Jobs side by side, each bound to a CPU of its own, taking items from one
list in its order: what graphinv-time's sweep and the studies in bench/ run
their timed processes with. A process started from a job's thread inherits
its CPU binding."""

import os
import threading


class Jobs:
    """The items of one execution and the state its jobs share behind one
    lock: the items not yet taken, the results by index and the first error.
    A subclass may change what is taken (take), how an item is made (make)
    and what an error does (failed)."""

    def __init__(self, items):
        self.pending = list(enumerate(items))
        self.pending.reverse()
        self.lock = threading.Lock()
        self.results, self.error = {}, None

    def take(self):
        """The next (index, item), called with the lock held and no error
        yet; None when none is left."""
        return self.pending.pop() if self.pending else None

    def make(self, index, item):
        """Makes one item, without the lock: by default calls it."""
        self.results[index] = item()

    def failed(self, error):
        """What ended a job, with the lock held: the first error is kept, to
        be raised in the caller's thread."""
        self.error = self.error or error

    def job(self, cpu=None):
        """Makes items until none is left or a job failed, on `cpu` if given."""
        try:
            if cpu is not None:
                os.sched_setaffinity(0, {cpu})
            while True:
                with self.lock:
                    taken = self.take() if self.error is None else None
                if taken is None:
                    return
                self.make(*taken)
        except BaseException as error:  # handed to the caller's thread
            with self.lock:
                self.failed(error)

    def run(self, cpus=None):
        """Makes the items: in this thread, its binding unchanged, for `cpus`
        None, else in one thread a CPU of `cpus`, each bound to its own.
        Returns the results by index; the first error is raised once every
        job has ended."""
        if cpus is None:
            self.job()
        else:
            threads = [threading.Thread(target=self.job, args=(cpu,), daemon=True)
                       for cpu in cpus]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
        if self.error is not None:
            raise self.error
        return self.results
