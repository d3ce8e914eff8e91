"""Tasks side by side, one worker thread a CPU, each worker bound to its own
CPU, the tasks taken in the order given: what graphinv-time's sweep and the
studies in bench/ run their timed processes with; or one task a CPU, each
on the CPU it is given. A process started from a worker inherits its CPU
binding."""

import collections
import concurrent.futures
import os
import queue
import threading


def bind_to_next(free_cpus):
    """A worker's initializer: binds the worker's thread to the next CPU of
    the queue `free_cpus`."""
    os.sched_setaffinity(0, {free_cpus.get_nowait()})


class _Halting:
    """Calls tasks until one fails: the first error is kept, and every task
    called after it is skipped."""

    def __init__(self):
        self.lock, self.error = threading.Lock(), None

    def call(self, task):
        """task() or, once a task has failed, None without calling it."""
        with self.lock:
            if self.error is not None:
                return None
        try:
            return task()
        except BaseException as error:  # handed to the caller's thread
            with self.lock:
                self.error = self.error or error
            return None


def run_in_order(tasks, cpus=None):
    """The results of calling each of `tasks` (callables, an iterable that
    may be long: taken as the workers free up, never listed), in their
    order: in this thread, its binding unchanged, for `cpus` None, else one
    worker thread a CPU of `cpus`, each bound to its own and taking the
    tasks in the order given. No task is called once one has failed; the
    first error is raised once every worker has ended."""
    halting = _Halting()
    if cpus is None:
        results = [halting.call(task) for task in tasks]
    else:
        results = []
        free = queue.SimpleQueue()
        for cpu in cpus:
            free.put(cpu)
        with concurrent.futures.ThreadPoolExecutor(
                max_workers=len(cpus), initializer=bind_to_next, initargs=(free,)) as pool:
            pending = collections.deque()
            for task in tasks:
                pending.append(pool.submit(halting.call, task))
                # A few tasks queued a worker, so that none waits for the next.
                while len(pending) > 2 * len(cpus) or pending and pending[0].done():
                    results.append(pending.popleft().result())
            results += [future.result() for future in pending]
    if halting.error is not None:
        raise halting.error
    return results


def run_each_on(tasks, cpus):
    """The results of tasks[k]() (a list as long as `cpus`), each called at
    once on a thread of its own bound to cpus[k]: which task runs where is
    given, not left to whichever worker is free first. Once every thread
    has ended, the error of the first task (by index) that failed is raised."""
    if len(tasks) != len(cpus):
        raise ValueError(f"{len(tasks)} tasks for {len(cpus)} CPUs")
    results, errors = [None] * len(tasks), [None] * len(tasks)

    def call(index):
        try:
            os.sched_setaffinity(0, {cpus[index]})
            results[index] = tasks[index]()
        except BaseException as error:  # handed to the caller's thread
            errors[index] = error
    threads = [threading.Thread(target=call, args=(index,)) for index in range(len(tasks))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    first = next((error for error in errors if error is not None), None)
    if first is not None:
        raise first
    return results
