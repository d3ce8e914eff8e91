"""graphinv_run.slot_environment and the confirmations it is checked by: a
GiNaC program run in its environment is pinned to the slot and timed, and a
pin or a clock that did not take is caught, not taken for one that did.
Run by ctest with timing/ on PYTHONPATH, GRAPHINV_LIBRARIES naming the
build's preloaded libraries and SEED_PROBE the small GiNaC program of the
seed-slot tests."""

import os
import subprocess
import tempfile
import unittest

from graphinv_time.run import graphinv_run

LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]


def run_probe(libraries, slot, scratch, clock=True):
    """The probe run in slot `slot` with the libraries of `libraries`; its logs."""
    environment, logs = graphinv_run.slot_environment(libraries, slot, scratch, clock=clock)
    subprocess.run([PROBE], input=b"", capture_output=True, env=environment, check=True)
    return logs


class SlotEnvironment(unittest.TestCase):
    def test_a_run_in_the_environment_confirms_its_slot_and_is_timed(self):
        for slot in (0, 7):
            with self.subTest(slot=slot), tempfile.TemporaryDirectory() as scratch:
                logs = run_probe(LIBRARIES, slot, scratch)
                graphinv_run.check_pinned(logs["seed"], slot)
                timed = graphinv_run.read_clock_log(logs["clock"])
                self.assertGreaterEqual(timed.wall_seconds, 0)
                with self.assertRaises(graphinv_run.RunFailure):
                    graphinv_run.check_pinned(logs["seed"], slot + 1)

    def test_a_preload_that_did_not_take_is_caught(self):
        # The loader only warns about a library it cannot find, and the
        # program then runs with GiNaC's own seeds and no clock.
        with tempfile.TemporaryDirectory() as scratch:
            logs = run_probe(os.path.join(scratch, "nowhere"), 3, scratch)
            with self.assertRaisesRegex(graphinv_run.RunFailure, "did not confirm seed slot 3"):
                graphinv_run.check_pinned(logs["seed"], 3)
            with self.assertRaisesRegex(graphinv_run.RunFailure, "wrote no log"):
                graphinv_run.read_clock_log(logs["clock"])

    def test_the_clock_log_is_read_with_or_without_its_wait(self):
        timed = ("time_calls 2\nbefore_seconds 0.1\ninversion_seconds 0.5\n"
                 "inversion_cpu_seconds 0.25\n")
        wait = "inversion_wait_seconds 0.125\ninversion_involuntary_switches 7\n"
        cases = [
            ("an older clock's log", timed + "inversion_allocations 9\nafter_seconds 0.2\n",
             None, (9, None, None)),
            ("a log with the wait", timed + "inversion_allocations 9\nafter_seconds 0.2\n" + wait,
             None, (9, 0.125, 7)),
            ("the callgrind clock's log, its allocations counted by callgrind",
             timed + "after_seconds 0.2\n" + wait, 11, (11, 0.125, 7)),
        ]
        for name, text, allocations, expected in cases:
            with self.subTest(name), tempfile.NamedTemporaryFile("w") as log:
                log.write(text)
                log.flush()
                reading = graphinv_run.read_clock_log(log.name, allocations)
                self.assertEqual((reading.fingerprint, reading.waited_seconds,
                                  reading.involuntary_switches), expected)
                self.assertEqual((reading.wall_seconds, reading.cpu_seconds), (0.5, 0.25))

    def test_the_libraries_come_first_and_an_earlier_preload_stays(self):
        cases = [
            ("a slot and the clock", 2, True, {},
             [graphinv_run.SEED_LIBRARY, graphinv_run.RANDOM_STATE_LIBRARY,
              graphinv_run.CLOCK_LIBRARY]),
            ("no slot, the clock before an earlier preload", None, True,
             {"LD_PRELOAD": "/earlier.so"}, [graphinv_run.CLOCK_LIBRARY, "/earlier.so"]),
            ("a slot without the clock", 5, False, {},
             [graphinv_run.SEED_LIBRARY, graphinv_run.RANDOM_STATE_LIBRARY]),
        ]
        for name, slot, clock, base, preloaded in cases:
            with self.subTest(name):
                environment, _ = graphinv_run.slot_environment("/lib", slot, "/scratch", base,
                                                               clock=clock)
                self.assertEqual([os.path.basename(part) if part.startswith("/lib/") else part
                                  for part in environment["LD_PRELOAD"].split(" ")], preloaded)
                self.assertEqual(environment.get(graphinv_run.SLOT_VARIABLE),
                                 None if slot is None else str(slot))


if __name__ == "__main__":
    unittest.main()
