"""The recheck of the peer page's claims runs what it claims to: given a
peers.json with one GiNaC column called slower than graphinv, it reruns
exactly that cell beside graphinv, in the page's slots, and writes the
claim's rounds and verdict to peers_recheck.json and its page. Nothing
here depends on how long an inversion takes. Run by ctest with bench/ on
PYTHONPATH and GRAPHINV_BUILD naming a build tree with the benchmarks."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from graphinv_time.model import envelope
from peers import recheck

BUILD = os.environ["GRAPHINV_BUILD"]
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(recheck.__file__)), "..",
                      "peers/recheck_study.py")
SLOTS = 4


def cell(seconds, fingerprint):
    """A GiNaC cell: two runs in each of SLOTS slots, slot K's fingerprint
    `fingerprint` + K."""
    return {"runs": [{"status": "ok", "seconds": seconds, "check": "1/2",
                      "cpu_seconds": seconds, "fingerprint": fingerprint + r % SLOTS,
                      "slot": r % SLOTS, "round": r} for r in range(2 * SLOTS)]}


def peers_document():
    """chain 3 with graphinv at 0.001 s and GiNaC gauss, on other paths, at
    1 s in every run: a clear "slower" claim, and the row's only one."""
    columns = [{"name": "graphinv", "group": "GiNaC", "what": ""},
               {"name": "GiNaC gauss", "group": "GiNaC", "what": ""}]
    settings = {"limit_seconds": 10, "runs": 2 * SLOTS, "slots": list(range(SLOTS)),
                "columns": columns, "reference": "graphinv"}
    rows = [{"family": "chain", "nodes": 3,
             "results": {"graphinv": cell(0.001, 100), "GiNaC gauss": cell(1.0, 200)}}]
    return envelope.envelope("peers", settings, {"date": "2026-01-01T00:00:00Z"},
                                    {"rows": rows})


class Recheck(unittest.TestCase):
    def test_the_claimed_cell_is_rerun_beside_graphinv_in_the_page_s_slots(self):
        with tempfile.TemporaryDirectory() as results:
            with open(os.path.join(results, "peers.json"), "w") as handle:
                handle.write(envelope.dumps(peers_document()))
            completed = subprocess.run([sys.executable, SCRIPT, "--build", BUILD, "--results",
                                        results, "--rounds", "2"], capture_output=True,
                                       text=True)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            with open(os.path.join(results, "peers_recheck.json")) as handle:
                document = json.load(handle)
            with open(os.path.join(results, "peers_recheck.md")) as handle:
                page = handle.read()
        (entry,) = document["results"]["checked"]
        self.assertEqual((entry["family"], entry["nodes"], entry["column"], entry["claim"]),
                         ("chain", 3, "GiNaC gauss", "slower"))
        for runs in (entry["runs"], entry["reference_runs"]):
            self.assertEqual([run["status"] for run in runs], ["ok", "ok"])
            self.assertEqual([run["slot"] for run in runs], [0, 1])
            self.assertTrue(all(isinstance(run["fingerprint"], int) for run in runs))
        self.assertEqual(len(entry["ratios"]), 2)
        self.assertTrue(all(ratio > 0 for ratio in entry["ratios"]))
        self.assertEqual(entry["result"], recheck.recheck("slower", entry["ratios"], 1.5))
        self.assertIn("| chain | 3 | GiNaC gauss | slower |", page)
        self.assertIn(recheck.summary_line([entry], 2, 1.5), page)


if __name__ == "__main__":
    unittest.main()
