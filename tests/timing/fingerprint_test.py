"""The inversion clock's path fingerprint: the allocations between
graphinv's two time() calls. Reruns of one slot give one count whether or not
the seed libraries write their confirmations, in a one-digit and a two-digit
slot; two slots of complete 5 that take different paths give two counts. The
counts are compared with each other, never with a figure, and no assertion
depends on how long an inversion takes.

Run by ctest with GRAPHINV, GRAPHINV_LIBRARIES, WITH_SEEDS and EXAMPLES in
the environment."""

import itertools
import os
import subprocess
import tempfile
import unittest

GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
WITH_SEEDS = os.environ["WITH_SEEDS"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
COMPLETE_5 = "".join(f"{a} {b}\n" for a, b in itertools.permutations("abcde", 2)).encode()


def clock_figures(graph, slot, seed_log, command=(GRAPHINV,)):
    """The clock log's "key value" pairs of one run of `command` (graphinv)
    on `graph` (bytes) in `slot`, the seed libraries confirming to a log if
    `seed_log`."""
    with tempfile.TemporaryDirectory() as scratch:
        clock_log = os.path.join(scratch, "clock.log")
        environment = dict(os.environ, GRAPHINV_SEED_LIBRARY=os.path.join(
            LIBRARIES, "libgraphinv_seed_slot.so"), GRAPHINV_INVERSION_CLOCK_LOG=clock_log,
            LD_PRELOAD=os.path.join(LIBRARIES, "libgraphinv_inversion_clock.so"))
        environment.pop("GRAPHINV_SEED_LOG", None)
        if seed_log:
            environment["GRAPHINV_SEED_LOG"] = os.path.join(scratch, "seed.log")
        completed = subprocess.run([WITH_SEEDS, str(slot), "--", *command], input=graph,
                                   capture_output=True, env=environment, timeout=120)
        if completed.returncode != 0:
            raise AssertionError(completed.stderr.decode())
        with open(clock_log) as log:
            return dict(line.split() for line in log)


def fingerprint(graph, slot, seed_log=True, command=(GRAPHINV,)):
    return int(clock_figures(graph, slot, seed_log, command)["inversion_allocations"])


class Fingerprint(unittest.TestCase):
    def test_reruns_of_a_slot_give_one_count_with_and_without_the_logs(self):
        with open(CYCLE_4, "rb") as handle:
            graph = handle.read()
        for slot in (9, 10):
            with self.subTest(slot=slot):
                counts = [fingerprint(graph, slot, seed_log) for seed_log in (True, False, True)]
                self.assertGreater(counts[0], 0)
                self.assertEqual(len(set(counts)), 1, counts)

    def test_two_slots_of_complete_5_that_take_different_paths_differ(self):
        # Slots 2 and 13 are two of complete 5's quickest, on two paths.
        self.assertNotEqual(fingerprint(COMPLETE_5, 2), fingerprint(COMPLETE_5, 13))

    def test_the_reference_inversion_s_default_takes_graphinv_s_path(self):
        reference = (os.path.join(LIBRARIES, "graphinv_reference"), "default")
        with open(CYCLE_4, "rb") as handle:
            graph = handle.read()
        self.assertEqual(fingerprint(graph, 3), fingerprint(graph, 3, command=reference))

    def test_the_clock_gives_wall_and_cpu_seconds_in_nanosecond_digits(self):
        with open(CYCLE_4, "rb") as handle:
            figures = clock_figures(handle.read(), 0, True)
        for key in ("inversion_seconds", "inversion_cpu_seconds"):
            with self.subTest(key):
                self.assertRegex(figures[key], r"^\d+\.\d{9}$")
                self.assertGreater(float(figures[key]), 0)


if __name__ == "__main__":
    unittest.main()
