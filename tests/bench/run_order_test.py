"""The studies' rounds (bench_common.run_rounds): every task of a round on
its round's CPU, the rounds dealt to the CPUs by block. The pool beneath is
tested in tests/timing/pinned_jobs_test.py. Run by ctest with bench/ and
tests/timing/ on PYTHONPATH."""

import unittest

from common import bench_common
from cpu_binding import child_cpus, two_cpus


class RunRounds(unittest.TestCase):
    def test_every_task_of_a_round_runs_on_its_round_s_cpu(self):
        cpus = two_cpus()
        block = 2
        rounds = [[lambda r=r, t=t: (r, t, child_cpus()) for t in range(3)] for r in range(6)]
        made = bench_common.run_rounds(rounds, cpus, block)
        self.assertEqual(made, [[(r, t, str(cpus[(r // block) % len(cpus)])) for t in range(3)]
                                for r in range(6)])


if __name__ == "__main__":
    unittest.main()
