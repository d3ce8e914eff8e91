"""A sweep's slots in a report: long runs of consecutive slots written as
[first, last] and read back as a range, short lists as they always were,
and a range that cannot be refused naming its item."""

import unittest

from graphinv_time.model import records, schema, slot_ranges

SHORTEST = slot_ranges.SLOT_RANGE_SHORTEST
# (case, the slots, as the report holds them)
ROUND_TRIPS = [
    ("the default six slots", range(6), [0, 1, 2, 3, 4, 5]),
    ("one slot", range(7, 8), [7]),
    ("every slot", range(schema.MAX_SLOT + 1), [[0, schema.MAX_SLOT]]),
    ("a list of slots", [2, 6, 8], [2, 6, 8]),
    ("a long run between single slots", [1] + list(range(10, 10 + SHORTEST)) + [3],
     [1, [10, 9 + SHORTEST], 3]),
    ("a run one short of a range", list(range(SHORTEST - 1)) + [99],
     list(range(SHORTEST - 1)) + [99]),
    ("two ranges out of order", list(range(100, 100 + SHORTEST)) + list(range(SHORTEST)),
     [[100, 99 + SHORTEST], [0, SHORTEST - 1]]),
]
# (case, a report's slots that no sweep could have)
REFUSED = [
    ("a range of one slot", [[4, 4]], "settings.slots[0]"),
    ("a range backwards", [1, [9, 2]], "settings.slots[1]"),
    ("a range of three numbers", [[1, 2, 3]], "settings.slots[0]"),
    ("a range beyond the highest slot", [[0, schema.MAX_SLOT + 1]], "settings.slots[0][1]"),
    ("a range below slot 0", [[-1, 5]], "settings.slots[0][0]"),
    ("a range of names", [["a", "b"]], "settings.slots[0][0]"),
]


def sweep_data(slots):
    """A sweep's settings as a report holds them, with `slots`."""
    return {"slots": slots, "runs_per_slot": 1, "timeout_seconds": 60.0,
            "algorithms": ["default"], "graphs": ["g.txt"], "graph_sha256": [None],
            "graphinv": "/usr/bin/graphinv", "shard": None, "jobs": 1}


class SlotRanges(unittest.TestCase):
    def test_slots_written_and_read_back(self):
        for case, slots, written in ROUND_TRIPS:
            sweep = records.Sweep.from_json(sweep_data(written))
            self.assertEqual(list(sweep.slots), list(slots), case)
            self.assertEqual(sweep.to_json()["slots"], written, case)
            self.assertEqual(slot_ranges.slots_to_json(slots), written, case)

    def test_one_run_of_slots_is_read_as_a_range(self):
        sweep = records.Sweep.from_json(sweep_data([[0, schema.MAX_SLOT]]))
        self.assertIsInstance(sweep.slots, range)
        position = sweep.position()
        key = records.RunKey(0, "default", schema.MAX_SLOT, 1)
        self.assertEqual(position(key), schema.MAX_SLOT)

    def test_a_range_no_sweep_could_have_is_refused(self):
        for case, slots, field in REFUSED:
            with self.assertRaises(schema.Invalid, msg=case) as raised:
                records.Sweep.from_json(sweep_data(slots))
            self.assertIn(field, str(raised.exception), case)


if __name__ == "__main__":
    unittest.main()
