"""The job pool of graphinv-time's sweep and of the studies
(pinned_jobs.run_in_order): results in the order of the tasks, each worker
bound to its own CPU, which a process it starts inherits, tasks side by
side, and an error raised once every worker has ended, with no task called
after it. Nothing here depends on how long a task takes."""

import os
import threading
import unittest

from cpu_binding import child_cpus, two_cpus
from graphinv_time.run import pinned_jobs

# Bounds a wait that only a fault in the pool would reach.
WAIT_SECONDS = 60


class RunInOrder(unittest.TestCase):
    def test_one_cpu_takes_the_tasks_in_order_and_binds_their_children(self):
        cpu = sorted(os.sched_getaffinity(0))[-1]
        called = []

        def task(index):
            def call():
                called.append(index)
                return index, child_cpus()
            return call

        made = pinned_jobs.run_in_order([task(index) for index in range(5)], [cpu])
        self.assertEqual(called, list(range(5)))
        self.assertEqual(made, [(index, str(cpu)) for index in range(5)])

    def test_no_cpus_runs_the_tasks_in_this_thread_unbound(self):
        inherited = child_cpus()
        made = pinned_jobs.run_in_order([lambda: (threading.current_thread(), child_cpus())] * 2)
        self.assertEqual(made, [(threading.current_thread(), inherited)] * 2)

    def test_tasks_run_side_by_side_each_on_its_own_cpu(self):
        cpus = two_cpus()
        # Two tasks pass the barrier only together: one worker alone would
        # wait until the barrier's timeout breaks it.
        barrier = threading.Barrier(2, timeout=WAIT_SECONDS)

        def task():
            barrier.wait()
            return child_cpus()

        made = pinned_jobs.run_in_order([task, task], cpus)
        self.assertEqual(sorted(made), sorted(str(cpu) for cpu in cpus))

    def test_an_error_ends_the_taking_and_is_raised(self):
        cpu = sorted(os.sched_getaffinity(0))[-1]
        for cpus in (None, [cpu]):
            with self.subTest(cpus=cpus):
                called = []

                def failing():
                    called.append("failing")
                    raise ValueError("failing")

                with self.assertRaisesRegex(ValueError, "^failing$"):
                    pinned_jobs.run_in_order([lambda: called.append("before"), failing,
                                              lambda: called.append("after")], cpus)
                self.assertEqual(called, ["before", "failing"])

    def test_an_error_is_raised_once_every_worker_has_ended(self):
        cpus = two_cpus()
        failed, called = threading.Event(), []

        def failing():
            self.assertTrue(other_started.wait(WAIT_SECONDS))
            failed.set()
            raise ValueError("failing")

        def other():
            other_started.set()
            self.assertTrue(failed.wait(WAIT_SECONDS))
            called.append("other")

        other_started = threading.Event()
        with self.assertRaisesRegex(ValueError, "^failing$"):
            pinned_jobs.run_in_order([failing, other], cpus)
        self.assertEqual(called, ["other"])


class RunEachOn(unittest.TestCase):
    def test_each_task_runs_on_the_cpu_given_beside_the_others(self):
        for cpus in (two_cpus(), two_cpus()[::-1]):
            with self.subTest(cpus=cpus):
                # Both must be running for either to pass the barrier.
                barrier = threading.Barrier(2, timeout=WAIT_SECONDS)

                def task():
                    barrier.wait()
                    return child_cpus()

                self.assertEqual(pinned_jobs.run_each_on([task, task], cpus),
                                 [str(cpu) for cpu in cpus])

    def test_an_error_is_raised_once_every_task_has_ended(self):
        cpus, called = two_cpus(), []

        def failing():
            raise ValueError("failing")

        with self.assertRaisesRegex(ValueError, "^failing$"):
            pinned_jobs.run_each_on([failing, lambda: called.append("other")], cpus)
        self.assertEqual(called, ["other"])

    def test_a_task_count_other_than_the_cpus_is_refused(self):
        with self.assertRaisesRegex(ValueError, "^1 tasks for 2 CPUs$"):
            pinned_jobs.run_each_on([lambda: None], two_cpus())


if __name__ == "__main__":
    unittest.main()
