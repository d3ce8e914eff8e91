"""The studies' pinned jobs (bench_common.run_in_order, run_rounds): results
in the order of the tasks, every task of a round on its round's CPU, and
an error raised only once every job has stopped, with no task taken after
it. Nothing here depends on how long a task takes. Run by ctest with
bench/ and tests/timing/ on PYTHONPATH."""

import os
import threading
import unittest

import bench_common
from cpu_binding import child_cpus, two_cpus

# Bounds a wait that only a fault in the jobs would reach.
WAIT_SECONDS = 60


class RunOrder(unittest.TestCase):
    def test_one_cpu_takes_the_tasks_in_order_and_binds_their_children(self):
        cpu = sorted(os.sched_getaffinity(0))[-1]
        called = []

        def task(index):
            def call():
                called.append(index)
                return index, child_cpus()
            return call

        made = bench_common.run_in_order([task(index) for index in range(5)], [cpu])
        self.assertEqual(called, list(range(5)))
        self.assertEqual(made, [(index, str(cpu)) for index in range(5)])

    def test_every_task_of_a_round_runs_on_its_round_s_cpu(self):
        cpus = two_cpus()
        block = 2
        rounds = [[lambda r=r, t=t: (r, t, child_cpus()) for t in range(3)] for r in range(6)]
        made = bench_common.run_rounds(rounds, cpus, block)
        self.assertEqual(made, [[(r, t, str(cpus[(r // block) % len(cpus)])) for t in range(3)]
                                for r in range(6)])

    def test_an_error_ends_the_taking_and_is_raised(self):
        cpu = sorted(os.sched_getaffinity(0))[-1]
        called = []

        def failing():
            called.append("failing")
            raise ValueError("failing")

        with self.assertRaisesRegex(ValueError, "^failing$"):
            bench_common.run_in_order([lambda: called.append("before"), failing,
                                       lambda: called.append("after")], [cpu])
        self.assertEqual(called, ["before", "failing"])

    def test_an_error_stops_every_job_and_is_raised_once_they_have_stopped(self):
        cpus = two_cpus()
        failing_started, other_started = threading.Event(), threading.Event()
        failing_thread, called = [], []

        def failing():
            failing_thread.append(threading.current_thread())
            failing_started.set()
            self.assertTrue(other_started.wait(WAIT_SECONDS))
            raise ValueError("failing")

        def other():
            self.assertTrue(failing_started.wait(WAIT_SECONDS))
            other_started.set()
            # That job ends only once its error is recorded: this one must
            # then take nothing more.
            failing_thread[0].join(WAIT_SECONDS)
            self.assertFalse(failing_thread[0].is_alive())
            called.append("other")

        with self.assertRaisesRegex(ValueError, "^failing$"):
            bench_common.run_in_order([failing, other, lambda: called.append("after")], cpus)
        self.assertEqual(called, ["other"])


if __name__ == "__main__":
    unittest.main()
