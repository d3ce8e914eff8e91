"""Builds side by side (--build): graphinv against a copy of itself in a
directory whose path holds "=" and a space, which must time as one build
(the same path, no verdict), in rounds that pair every build's run of a
slot, whole or split into shards and merged. Nothing here depends on how
long an inversion takes.

A build's library is never run inside graphinv-time: a libginac.so.11
whose constructor marks and ends the process that loads it is read for its
version, and only the runs load it.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES, EXAMPLES and
CONSTRUCTOR_GINAC (the directory of that libginac.so.11) in the environment."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
COMPLETE_4 = os.path.join(os.environ["EXAMPLES"], "complete_4.txt")
CONSTRUCTOR_GINAC = os.environ["CONSTRUCTOR_GINAC"]


def tool(*arguments):
    """(status, standard output, standard error) of graphinv-time."""
    completed = subprocess.run([TOOL] + list(arguments), capture_output=True, text=True,
                               timeout=300)
    return completed.returncode, completed.stdout, completed.stderr


class SideBySide(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="builds test=a b ")
        self.copy = os.path.join(self.scratch, "graphinv")
        shutil.copy(GRAPHINV, self.copy)
        self.sweep = ["--libraries", LIBRARIES, "--build", f"old={GRAPHINV}",
                      "--build", f"new={self.copy}", "--slots", "0-2", "--runs", "2",
                      "--format", "json", COMPLETE_4]

    def tearDown(self):
        shutil.rmtree(self.scratch)

    def report(self, *extra):
        status, output, error = tool(*self.sweep, *extra)
        self.assertEqual(status, 0, error)
        return json.loads(output)

    def test_a_copy_of_one_build_takes_its_path_and_gets_no_verdict(self):
        report = self.report("--jobs", "2")
        builds = report["settings"]["builds"]
        self.assertEqual([build["name"] for build in builds], ["old", "new"])
        self.assertEqual(builds[1]["graphinv"], self.copy)
        for digest in ("graphinv_sha256", "libginac_sha256", "libcln_sha256"):
            self.assertIsNotNone(builds[0][digest], digest)
            self.assertEqual(builds[0][digest], builds[1][digest], digest)
        [comparison] = report["results"]["comparisons"]
        self.assertEqual((comparison["build"], comparison["against"], comparison["same_path"]),
                         ("new", "old", True))
        # Each slot's round holds both builds, the one first turning from
        # round to round and slot to slot.
        rounds = [(run["slot"], run["run"], run["build"]) for run in report["results"]["runs"]]
        firsts = ["old", "new", "old", "new", "old", "new"]
        self.assertEqual(rounds, [(slot, run, build)
                                  for (run, slot), first in zip(
                                      [(1, 0), (1, 1), (1, 2), (2, 0), (2, 1), (2, 2)], firsts)
                                  for build in (first, "new" if first == "old" else "old")])

    def test_shards_keep_a_slots_round_together_and_merge_to_the_whole(self):
        whole = self.report()
        parts = []
        for index in (1, 2):
            part = self.report("--shard", f"{index}/2")
            keys = {(run["slot"], run["run"]) for run in part["results"]["runs"]}
            builds = [[run["build"] for run in part["results"]["runs"]
                       if (run["slot"], run["run"]) == key] for key in keys]
            self.assertTrue(keys)
            self.assertEqual([sorted(names) for names in builds], [["new", "old"]] * len(keys))
            parts.append(os.path.join(self.scratch, f"part {index}.json"))
            with open(parts[-1], "w") as handle:
                json.dump(part, handle)
        status, output, error = tool("merge", "--format", "json", *parts)
        self.assertEqual(status, 0, error)
        merged = json.loads(output)
        key = [(run["slot"], run["run"], run["build"]) for run in merged["results"]["runs"]]
        self.assertEqual(key, [(run["slot"], run["run"], run["build"])
                               for run in whole["results"]["runs"]])
        # The merged comparison is recomputed from the runs: its columns and
        # path, which no clock touches, are the whole's.
        self.assertEqual([(c["build"], c["against"], c["same_path"])
                          for c in merged["results"]["comparisons"]],
                         [(c["build"], c["against"], c["same_path"])
                          for c in whole["results"]["comparisons"]])
        # A part whose second build loaded another libginac is of another sweep.
        part["settings"]["builds"][1]["libginac_sha256"] = "0" * 64
        with open(parts[-1], "w") as handle:
            json.dump(part, handle)
        status, output, error = tool("merge", *parts)
        self.assertEqual((status, output), (2, ""))
        self.assertIn(f"are parts of different sweeps: build new's libginac_sha256 "
                      f"{whole['settings']['builds'][1]['libginac_sha256']} against {'0' * 64}",
                      error)


# How the library directory reaches graphinv-time: a build's LIBDIR, or the
# user's LD_LIBRARY_PATH with no --build; the report's field of its version.
LIBRARY_ROUTES = [
    ("a build's LIBDIR", ["--build", f"fake={GRAPHINV}:{CONSTRUCTOR_GINAC}"], {},
     lambda report: report["settings"]["builds"][0]["ginac_version"], "build fake: "),
    ("LD_LIBRARY_PATH without --build", ["--graphinv", GRAPHINV],
     {"LD_LIBRARY_PATH": CONSTRUCTOR_GINAC}, lambda report: report["machine"]["ginac_version"],
     ""),
]


def marked_processes(marker):
    """The process ids the library's constructor wrote to `marker`."""
    try:
        with open(marker) as lines:
            return lines.read().split()
    except FileNotFoundError:
        return []


class LibraryCodeNeverRuns(unittest.TestCase):
    def test_a_libraries_constructor_runs_in_the_runs_alone(self):
        for route, arguments, environment, version_of, build_named in LIBRARY_ROUTES:
            for end in ("exit", "crash"):
                with self.subTest(route=route, end=end), tempfile.TemporaryDirectory() as scratch:
                    marker = os.path.join(scratch, "marker")
                    process = subprocess.Popen(
                        [TOOL, "--libraries", LIBRARIES, *arguments, "--seeds", "1", "--runs",
                         "1", "--format", "json", COMPLETE_4], stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, text=True,
                        env=dict(os.environ, CONSTRUCTOR_MARKER=marker, CONSTRUCTOR_END=end,
                                 **environment))
                    output, error = process.communicate(timeout=300)
                    self.assertNotIn(str(process.pid), marked_processes(marker), error)
                    # Its version is read from the file; the runs that load
                    # it fail, and the report says so.
                    self.assertEqual(process.returncode, 2, error)
                    self.assertEqual(version_of(json.loads(output)), "9.8.7")
                    self.assertRegex(error.splitlines()[0],
                                     f"^graphinv-time: {COMPLETE_4}: {build_named}")
                    self.assertNotIn("Traceback", error)


if __name__ == "__main__":
    unittest.main()
