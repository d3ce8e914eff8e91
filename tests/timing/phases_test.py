"""merge, compare and history say what they are doing at a terminal once
they have taken a few seconds, and clear the line when they end; nothing
off a terminal or before the delay. Run by ctest with GRAPHINV_TIME,
GRAPHINV, GRAPHINV_LIBRARIES and SEED_PROBE in the environment."""

import os
import pty
import subprocess
import tempfile
import time
import unittest

from graphinv_time.report import phases, progress

CLEAR = progress.CLEAR_LINE

# (case, at a terminal, the delay, seconds the command takes, what standard error holds)
CASES = [
    ("past the delay at a terminal", True, 0.05, 0.3,
     lambda text: text.startswith(f"{CLEAR}graphinv-time: merge: reading part 2 of 2, "
                                  "elapsed 0:00") and text.endswith(CLEAR)),
    ("ended before the delay", True, 5.0, 0.05, lambda text: text == ""),
    ("off a terminal", False, 0.05, 0.3, lambda text: text == ""),
]


def widened(document):
    """A report of 400 slots, three runs each, whose comparison takes
    compare several seconds."""
    document["settings"].update(slots=list(range(400)), runs_per_slot=3)
    document["results"]["runs"] = [
        dict(document["results"]["runs"][0], slot=slot, run=run, fingerprint=slot % 7,
             wall_seconds=1 + (slot * 7 + run) % 10 / 10) for run in (1, 2, 3)
        for slot in range(400)]


def standard_error_of(work, at_terminal, delay):
    """What Phases writes to standard error around `work()`."""
    read_end, write_end = os.pipe()
    saved = os.dup(2)
    try:
        os.dup2(write_end, 2)
        with phases.Phases("merge", at_terminal=at_terminal, delay=delay) as shown:
            work(shown)
    finally:
        os.dup2(saved, 2)
        os.close(saved)
        os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        return pipe.read().decode()


class Phases(unittest.TestCase):
    def test_the_moving_line_by_case(self):
        for case, at_terminal, delay, seconds, expected in CASES:
            def work(shown):
                shown.step("reading part 2 of 2")
                time.sleep(seconds)
            text = standard_error_of(work, at_terminal, delay)
            self.assertTrue(expected(text), f"{case}: {text!r}")

    @unittest.skipUnless("GRAPHINV_TIME" in os.environ, "needs graphinv-time built")
    def test_a_long_compare_says_so_at_a_terminal(self):
        from hostile_harness import crafted_report
        with tempfile.TemporaryDirectory() as work:
            crafted_report(work, change=widened)
            report = os.path.join(work, "report.json")
            leader, follower = pty.openpty()
            completed = subprocess.run(
                [os.environ["GRAPHINV_TIME"], "compare", report, report],
                stdout=subprocess.DEVNULL, stderr=follower, timeout=120)
            os.close(follower)
            text = b""
            while True:
                try:
                    chunk = os.read(leader, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                text += chunk
            os.close(leader)
        self.assertEqual(completed.returncode, 0, text)
        self.assertIn(b"graphinv-time: compare: comparing 1 graph, elapsed 0:0", text)
        self.assertTrue(text.endswith(CLEAR.encode()), text[-80:])


if __name__ == "__main__":
    unittest.main()
