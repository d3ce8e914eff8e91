"""The scale study's fixtures and page: the replicas of one report dealt
into shards hold every run once, each in the shard that makes it, under
names and digests of their own; the page's growth a graph is the step from
one size to the next. Run by ctest with bench/ and timing/ on PYTHONPATH."""

import unittest

from scale import fixtures as scale_fixtures
from scale import page as scale_page
from graphinv_time.model import records

# One report of one graph, 3 slots x 2 runs, as graphinv-time writes it.
BASE = {
    "schema_version": 1, "kind": "graphinv-time report", "note": None, "machine": {},
    "settings": {"slots": [0, 1, 2], "runs_per_slot": 2, "timeout_seconds": 60.0,
                 "algorithms": ["default"], "graphs": ["cycle_4.txt"],
                 "graph_sha256": ["ab"], "graphinv": "/usr/bin/graphinv", "shard": None,
                 "jobs": 1},
    "results": {"complete": True, "graphs": [{"graph": "cycle_4.txt", "n": 4, "edges": 4}],
                "runs": [{"graph": 0, "algorithm": "default", "slot": slot, "run": run,
                          "wall_seconds": 0.001 * (slot + 1), "cpu_seconds": None}
                         for run in (1, 2) for slot in (0, 1, 2)],
                "summaries": [{}], "comparisons": [], "rankings": []},
}


def key(run):
    return records.RunKey(run["graph"], run["algorithm"], run["slot"], run["run"],
                          run.get("build"))


class Fixtures(unittest.TestCase):
    def test_shards_hold_every_replica_run_once_in_its_shard(self):
        for count, shards in ((1, 1), (5, 2), (7, 3)):
            with self.subTest(count=count, shards=shards):
                parts = scale_fixtures.shard_parts(BASE, count, shards, seed=4)
                made = [key(run) for part in parts for run in part["results"]["runs"]]
                self.assertEqual(sorted(made), sorted(
                    records.RunKey(graph, "default", slot, run)
                    for graph in range(count) for slot in (0, 1, 2) for run in (1, 2)))
                for part in parts:
                    in_shard = records.Sweep.from_json(part["settings"]).in_shard()
                    self.assertTrue(all(in_shard(key(run)) for run in part["results"]["runs"]))
                names = parts[0]["settings"]["graphs"]
                self.assertEqual(len(set(names)), count)
                self.assertEqual(len(set(parts[0]["settings"]["graph_sha256"])), count)
                self.assertEqual([entry["graph"] for entry in parts[0]["results"]["graphs"]],
                                 names)

    def test_seconds_are_jittered_alike_for_a_seed(self):
        first, again = (scale_fixtures.replicated_runs(BASE["results"]["runs"], 3, seed=9)
                        for _ in range(2))
        other = scale_fixtures.replicated_runs(BASE["results"]["runs"], 3, seed=10)
        self.assertEqual(first, again)
        self.assertNotEqual(first, other)
        for run, base in zip(first, BASE["results"]["runs"] * 3):
            self.assertGreater(run["wall_seconds"], 0)
            self.assertNotEqual(run["wall_seconds"], base["wall_seconds"])
            self.assertIsNone(run["cpu_seconds"])


def size(graphs, seconds, peak):
    return {"graphs": graphs, "report_mb": graphs / 1000, "commands": {
        name: {"seconds": seconds, "peak_mb": peak} for name in scale_page.COMMAND_WORDS}}


class Page(unittest.TestCase):
    def page(self, sizes):
        report = {"sizes": sizes, "base_runs": 18, "note": "",
                  "settings": {"graph": "examples/cycle_4.txt", "shards": 2, "timed_cpu": 3,
                               "allowed_cpus": [3, 4]},
                  "machine": ["- CPU: Test CPU"], "load_at_end": "- Load average at the end: 1"}
        return scale_page.page(report)

    def test_growth_is_the_step_a_graph(self):
        text = self.page([size(1000, 1.0, 100), size(4000, 4.0, 400)])
        step = " | 1.000 | 102.40"
        self.assertIn("| 1,000 – 4,000" + step * 3 + " |", text)

    def test_the_headline_says_whether_merge_meets_its_goal(self):
        for seconds, verdict in ((59.0, "meets"), (61.0, "misses")):
            with self.subTest(seconds=seconds):
                text = self.page([size(16000, 10.0, 100), size(64000, seconds, 400)])
                self.assertIn(f"Merge {verdict} its goal of 64,000 graphs within 60 s.", text)


if __name__ == "__main__":
    unittest.main()
