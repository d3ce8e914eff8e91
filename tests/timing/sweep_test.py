"""The sweep spread out: its split into shards, runs side by side on their own
CPUs, and graphinv-time merge, whose refusals are tried on hand-written parts
and whose report of four shards is compared with one process's report of the
same sweep on tiny graphs. Nothing here depends on how long an inversion
takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES and EXAMPLES in
the environment."""

import collections
import copy
import dataclasses
import json
import os
import re
import subprocess
import tempfile
import time
import unittest

import report_fixture
import same_sweep
from cpu_binding import two_cpus

from graphinv_time.model import records
from graphinv_time.report import progress, summaries
from graphinv_time.run import cpus, graphinv_run, limit_watch, sweep_runner

TOOL = os.environ["GRAPHINV_TIME"]

GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
CYCLE_4 = os.path.join(os.environ["EXAMPLES"], "cycle_4.txt")
COMPLETE_3 = b"a b\na c\nb a\nb c\nc a\nc b\n"


def run_tool(*arguments, prefix=()):
    completed = subprocess.run(list(prefix) + [TOOL, "--graphinv", GRAPHINV, "--libraries",
                                               LIBRARIES] + list(arguments),
                               capture_output=True, text=True, timeout=300)
    return completed.returncode, completed.stdout, completed.stderr


def merge(*arguments):
    completed = subprocess.run([TOOL, "merge"] + list(arguments), capture_output=True,
                               text=True, timeout=60)
    return completed.returncode, completed.stdout, completed.stderr


def planned(graphs, slots, runs, shard=None, shard_by=None):
    """The runs of a sweep of `graphs` graphs under the default in `slots`."""
    return list(records.Sweep(slots=list(slots), runs_per_slot=runs, timeout_seconds=1.0,
                         algorithms=["default"], graphs=["g"] * graphs,
                         graph_sha256=[None] * graphs, graphinv="graphinv",
                         shard=shard, shard_by=shard_by).shard_runs())


class Split(unittest.TestCase):
    def test_every_run_is_in_exactly_one_shard_the_same_every_time(self):
        cases = [(2, 3, 2, 4), (1, 5, 1, 5), (3, 16, 3, 7), (1, 2, 1, 4), (1, 1, 1, 1)]
        for graphs, slots, runs, count in cases:
            with self.subTest(graphs=graphs, slots=slots, runs=runs, shards=count):
                whole = planned(graphs, range(slots), runs)
                shards = [planned(graphs, range(slots), runs, (i, count))
                          for i in range(1, count + 1)]
                seen = collections.Counter(key for part in shards for key in part)
                self.assertEqual(sorted(seen), sorted(whole))
                self.assertEqual(set(seen.values()), {1})
                self.assertLessEqual(max(map(len, shards)) - min(map(len, shards)), 1)
                self.assertEqual(shards, [planned(graphs, range(slots), runs, (i, count))
                                          for i in range(1, count + 1)])
                for part in shards:  # each in the canonical order
                    self.assertEqual(part, sorted(part, key=whole.index))

    def test_the_columns_take_turns_in_the_round_and_position_follows(self):
        # (algorithms, builds, slots, runs, shards): every round holds every
        # column once, each column is first in as many rounds as the others,
        # position() is the index in planned(), and a shard of builds keeps a
        # slot's round whole.
        cases = [(["default", "gauss"], None, 3, 2, 2), (["default"], ["a", "b", "c"], 2, 3, 3),
                 (["default", "gauss", "bareiss"], None, 3, 1, 2),
                 (["default"], ["a", "b"], 4, 1, 3)]
        for algorithms, builds, slots, runs, count in cases:
            with self.subTest(algorithms=algorithms, builds=builds, slots=slots, runs=runs):
                sweep = records.Sweep(
                    slots=list(range(slots)), runs_per_slot=runs, timeout_seconds=1.0,
                    algorithms=algorithms, graphs=["g"], graph_sha256=[None], graphinv="g",
                    builds=None if builds is None else [{"name": name} for name in builds])
                order, columns = sweep.planned(), sweep.columns()
                rounds = [order[i:i + len(columns)] for i in range(0, len(order), len(columns))]
                self.assertTrue(all(sorted((k.algorithm, k.build) for k in one) ==
                                    sorted(columns) for one in rounds))
                firsts = collections.Counter((one[0].algorithm, one[0].build) for one in rounds)
                self.assertEqual(len(set(firsts.values())), 1, firsts)
                self.assertEqual(set(firsts), set(columns))
                position = sweep.position()
                self.assertEqual([position(key) for key in order], list(range(len(order))))
                parts = [list(dataclasses.replace(sweep, shard=(i, count)).shard_runs())
                         for i in range(1, count + 1)]
                self.assertEqual(sorted(key for part in parts for key in part), sorted(order))
                for part in parts:
                    self.assertEqual(part, sorted(part, key=position))
                    if builds:
                        self.assertEqual(len(part) % len(builds), 0)

    def test_by_slot_a_shard_holds_every_run_of_its_slots_and_no_other(self):
        whole = planned(2, range(5), 3)
        shards = [planned(2, range(5), 3, (i, 2), "slot") for i in (1, 2)]
        self.assertEqual(sorted(shards[0] + shards[1]), sorted(whole))
        self.assertEqual([sorted({key.slot for key in part}) for part in shards],
                         [[0, 2, 4], [1, 3]])
        for part in shards:
            self.assertEqual(part, sorted(part, key=whole.index))

    def test_a_shard_is_named_i_of_n(self):
        self.assertEqual(records.parse_shard("3/4"), (3, 4))
        for text in ("0/4", "5/4", "1/0", "1", "a/b", "-1/2", "1/2/3"):
            with self.subTest(text), self.assertRaises(ValueError):
                records.parse_shard(text)


class Recorder:
    """A stand-in for graphinv-time's progress: what it was told, in order."""

    def __init__(self):
        self.lines = []

    def start(self, key):
        self.lines.append(("start", key.slot))

    def made(self, run):
        self.lines.append(("finish", run.slot))

    def stopped(self, key, outcome):
        self.lines.append(("finish", key.slot))

    def skip(self, key):
        self.lines.append(("skip", key.slot))

    def skip_over_limit(self, key):
        self.lines.append(("over", key.slot))


def finished(key):
    return records.Run.made(key, graphinv_run.ClockReading(0.0, 0.0, 1, 0.0, 0.0))


def over_in(slot_runs):
    """Whether a run is over the limit: those of the (slot, run) given."""
    return lambda key: (key.slot, key.run) in slot_runs


class Execution(unittest.TestCase):
    """The sweep's own part of the execution: stopped graphs and errors.
    The jobs side by side are pinned_jobs' (pinned_jobs_test)."""

    def test_a_stopped_graph_takes_no_more_runs(self):
        for chosen in (None, two_cpus()):
            with self.subTest(cpus=chosen):
                def run_one(key):
                    if key.graph == 0 and key.slot == 0:
                        raise sweep_runner.GraphStopped(("refused", "graphinv: line 1: no"))
                    return finished(key)

                made, stopped = sweep_runner.execute(planned(2, range(3), 1), run_one, Recorder(),
                                              chosen)
                self.assertEqual(stopped, {0: ("refused", "graphinv: line 1: no")})
                self.assertEqual([(run.graph, run.slot) for run in made if run.graph == 1],
                                 [(1, 0), (1, 1), (1, 2)])
                if chosen is None:
                    self.assertEqual([run.graph for run in made], [1, 1, 1])

    def test_a_column_whose_first_two_runs_are_over_the_limit_takes_no_more(self):
        # (case, whether a run is over the limit, builds, --all-runs, the runs
        # made and skipped of each build, what was said); 3 slots, 2 runs each.
        cases = [
            ("the first two over: the other four skipped", over_in({(0, 1), (1, 1)}), [None], False,
             {None: (2, 4)}, [(1, False), (2, True)]),
            ("every run over, --all-runs: every run made", lambda key: True, [None], True,
             {None: (6, 0)}, [(1, False), (2, False)]),
            ("the first within: every run made", over_in({(1, 1), (2, 1)}), [None], False,
             {None: (6, 0)}, []),
            ("the first over, the second within: every run made", over_in({(0, 1), (2, 1)}), [None],
             False, {None: (6, 0)}, [(1, False)]),
            ("one build over, the other within: only the first skipped",
             lambda key: key.build == "old",
             ["old", "new"], False, {"old": (2, 4), "new": (6, 0)}, [(1, False), (2, True)]),
        ]
        for name, over, build_names, all_runs, expected, told in cases:
            for chosen in (None, two_cpus()):
                with self.subTest(name, cpus=chosen):
                    def run_one(key):
                        return records.Run.made(key) if over(key) else finished(key)
                    keys = [records.RunKey(0, "default", slot, run, build) for run in (1, 2)
                            for slot in range(3) for build in build_names]
                    said = []
                    watch = limit_watch.LimitWatch(
                        lambda key, count, stopped: said.append((count, stopped)), all_runs)
                    observer = Recorder()
                    made, _ = sweep_runner.execute(iter(keys), run_one, observer, chosen, watch)
                    counts = {build: (sum(run.build == build for run in made),
                                      sum(key.build == build for key in watch.skipped))
                              for build in build_names}
                    self.assertEqual([sum(count) for count in counts.values()],
                                     [6] * len(build_names))
                    self.assertEqual(sum(line[0] == "over" for line in observer.lines),
                                     len(watch.skipped))
                    if chosen is None:  # side by side, more may start before the stop
                        self.assertEqual((counts, said), (expected, told))

    def test_a_slots_round_of_every_build_is_made_in_order_on_one_cpu(self):
        keys = [records.RunKey(0, "default", slot, run, build) for run in (1, 2)
                for slot in range(3) for build in ("old", "new")]
        cpu_of = {}

        def run_one(key):
            cpu_of[key] = os.sched_getaffinity(0)
            time.sleep(0.02)  # long enough that both workers take work
            return finished(key)

        made, _ = sweep_runner.execute(keys, run_one, Recorder(), two_cpus())
        self.assertEqual([run.key for run in made], keys)
        for old, new in zip(keys[::2], keys[1::2]):
            self.assertEqual(len(cpu_of[old]), 1)
            self.assertEqual(cpu_of[old], cpu_of[new], old)

    def test_an_error_in_a_run_ends_the_sweep_and_is_raised(self):
        def run_one(key):
            if key.slot == 1:
                raise ValueError("broken")
            return finished(key)

        progress = Recorder()
        with self.assertRaisesRegex(ValueError, "^broken$"):
            sweep_runner.execute(planned(1, range(4), 1), run_one, progress)
        self.assertEqual(progress.lines, [("start", 0), ("finish", 0), ("start", 1)])

    def test_more_jobs_than_allowed_cpus_run_as_many_as_allowed_and_say_so(self):
        allowed = two_cpus()
        status, output, error = run_tool("--verbose", "--jobs", "4", "--seeds", "3", "--runs", "1",
                                         "--format", "json",
                                         CYCLE_4, prefix=["taskset", "-c",
                                                          ",".join(map(str, allowed))])
        self.assertEqual(status, 0, error)
        self.assertIn(f"graphinv-time: --jobs 4, but only 2 CPUs are allowed "
                      f"({cpus.cpu_list(allowed)}): running 2 at a time\n", error)
        self.assertEqual(len(json.loads(output)["results"]["runs"]), 3)
        # The settings record the jobs that ran, not those asked for.
        self.assertEqual(json.loads(output)["settings"]["jobs"], 2)
        self.assertEqual(len(re.findall(r"^graphinv-time: run \d of 3 took ", error, re.MULTILINE)),
                         3)


def whole_report(gauss=False):
    """A hand-written report of the whole sweep of g.txt: six slots, three
    runs each (report_fixture), under the default and, if `gauss`, under
    gauss at twice its times."""
    runs = report_fixture.runs(0, report_fixture.BASE, report_fixture.BASE_PATHS)
    if gauss:
        runs += report_fixture.runs(0, report_fixture.scaled(report_fixture.BASE, 2), 5,
                                    algorithm="gauss")
    return report_fixture.report([("g.txt", runs)])


def shard_of(document, index, count):
    """Shard `index` of `count` of a whole report, as --shard would make it."""
    part = records.Report.from_json(document)
    part.settings.shard = (index, count)
    keys = set(part.settings.shard_runs())
    part.runs = [run for run in part.runs if run.key in keys]
    return part.to_json()


def on_host(part, host, **machine):
    """`part` as made on `host`, its machine's entries `machine` changed."""
    return changed(part, lambda part: part["machine"].update(host=host, **machine))


def changed(part, change):
    part = copy.deepcopy(part)
    change(part)
    return part


def progress_lines(level, at_terminal=False):
    """What a Progress at `level` writes on standard error (file descriptor
    2) for two graphs of two runs each, the second graph's second skipped."""
    keys = planned(2, range(2), 1)
    with tempfile.TemporaryFile() as caught:
        saved = os.dup(2)
        os.dup2(caught.fileno(), 2)
        try:
            shown = progress.Progress({0: 2, 1: 2}, str, lambda index: f"graph{index}", level,
                                      at_terminal=at_terminal)
            for key in keys[:3]:
                shown.start(key)
                shown.made(finished(key))
            shown.skip(keys[3])
            shown.finish()
        finally:
            os.dup2(saved, 2)
            os.close(saved)
        caught.seek(0)
        return re.sub(r"elapsed \d+:\d\d", "elapsed T", caught.read().decode())


class Progress(unittest.TestCase):
    def test_off_a_terminal_a_line_per_graph_and_the_closing_line(self):
        self.assertEqual(progress_lines(progress.GRAPHS).splitlines(), [
            "graphinv-time: graph0 done (2 of 4 runs), elapsed T",
            "graphinv-time: graph1 done (4 of 4 runs), elapsed T",
            "graphinv-time: done: 4 of 4 runs (1 skipped after their graph was refused or "
            "failed), elapsed T"])

    def test_verbose_a_line_as_each_run_starts_and_one_with_its_outcome(self):
        lines = progress_lines(progress.RUNS).splitlines()
        self.assertEqual(len(lines), 7)
        self.assertRegex(lines[1], r"^graphinv-time: run 1 of 4 took 0 s$")

    def test_a_run_stopped_under_callgrind_reads_unlike_a_native_time_out(self):
        (key,) = planned(1, [0], 1)
        native = records.Run.made(key)
        under_callgrind = records.Run(**key._asdict(), wall_seconds=None, over_limit=True,
                                      callgrind_seconds=12.5)
        self.assertEqual(progress.outcome_text(native), "killed at the limit")
        self.assertEqual(progress.outcome_text(under_callgrind),
                         "stopped under callgrind after 12.5 s, beyond its allowance over the "
                         "native run (counted over the limit)")

    def test_quiet_says_nothing(self):
        self.assertEqual(progress_lines(progress.QUIET), "")

    def test_the_moving_line_estimates_what_is_left_at_the_pace_so_far(self):
        self.assertEqual([progress.left_text(done, 4, 30.0) for done in (0, 1, 3, 4)],
                         ["", ", about 1:30 left", ", about 0:10 left", ""])
        self.assertEqual(progress_lines(progress.GRAPHS, at_terminal=True),
                         "\r\033[Kgraphinv-time: done: 4 of 4 runs (1 skipped after their "
                         "graph was refused or failed), elapsed T\n")


class Merge(unittest.TestCase):
    def merge_parts(self, *parts, format_="json", options=()):
        with tempfile.TemporaryDirectory() as scratch:
            paths = [report_fixture.write(os.path.join(scratch, f"part-{i + 1}.json"), part)
                     for i, part in enumerate(parts)]
            return merge("--format", format_, *options, *paths)

    def test_the_shards_of_a_report_merge_into_that_report(self):
        whole = whole_report()
        status, output, error = self.merge_parts(*[shard_of(whole, i, 4) for i in (3, 1, 4, 2)])
        self.assertEqual(status, 0, error)
        merged = json.loads(output)
        self.assertEqual((merged["settings"], merged["results"]),
                         (whole["settings"], whole["results"]))
        self.assertEqual([entry["shard"] for entry in merged["machine"]["shards"]],
                         [[i, 4] for i in range(1, 5)])

    def test_shards_of_two_algorithms_in_no_common_slot_are_summarised_and_merge(self):
        # In canonical order, shard 1 of 3 holds the default in slots 0 and 3
        # and gauss in slots 1 and 4 only: nothing to pair by slot.
        whole = whole_report(gauss=True)
        parts = [summaries.summarised(records.Report.from_json(shard_of(whole, i, 3))).to_json()
                 for i in (1, 2, 3)]
        self.assertEqual(parts[0]["results"]["comparisons"], [])
        self.assertEqual(len(whole["results"]["comparisons"]), 1)
        status, output, error = self.merge_parts(*parts)
        self.assertEqual(status, 0, error)
        self.assertEqual(json.loads(output)["results"], whole["results"])

    def test_a_refused_graph_s_runs_may_be_missing(self):
        whole = whole_report()
        first = changed(shard_of(whole, 1, 2), lambda part: part["results"].update(
            graphs=[{"graph": "g.txt", "refused": "graphinv: line 1: bad"}], runs=[]))
        status, output, error = self.merge_parts(first, shard_of(whole, 2, 2))
        self.assertEqual(status, 1, error)
        results = json.loads(output)["results"]
        self.assertEqual((results["graphs"], results["runs"]),
                         ([{"graph": "g.txt", "refused": "graphinv: line 1: bad"}], []))

    def test_parts_that_do_not_belong_together_are_refused(self):
        whole = whole_report()
        first, second = shard_of(whole, 1, 2), shard_of(whole, 2, 2)
        stray = dict(second["results"]["runs"][0], slot=9)
        cases = [
            ("other settings", [first, changed(second, lambda part: part["settings"].update(
                timeout_seconds=30.0))],
             "are parts of different sweeps: timeout_seconds 10.0 against 30.0"),
            ("another graph under the same name", [first, changed(
                second, lambda part: part["settings"].update(graph_sha256=["cd34"]))],
             "are parts of different sweeps: g.txt holds another graph in each"),
            ("another GiNaC build", [on_host(first, "n1"), on_host(second, "n2", ginac_sha256="bb")],
             "were made with different GiNaC builds: GiNaC 1.8.6, CLN 1.3.6, libginac sha256 "
             "aa on host n1 against GiNaC 1.8.6, CLN 1.3.6, libginac sha256 bb on host n2"),
            ("another graphinv", [on_host(first, "n1", graphinv_sha256="ee"),
                                  on_host(second, "n2", graphinv_sha256="ff")],
             "were made with different graphinv binaries: sha256 ee on host n1 against "
             "sha256 ff on host n2"),
            ("another CPU model, hardware asked the same", [
                on_host(first, "n1", cpu_model="A"), on_host(second, "n2", cpu_model="B")],
             "ran on different CPU models: A on host n1 against B on host n2",
             ["--same-hardware"]),
            ("another kernel, hardware asked the same", [
                first, changed(second, lambda part: part["machine"].update(kernel="6.1"))],
             "ran on different kernels: None on host unknown against 6.1", ["--same-hardware"]),
            ("shards by run and by slot", [first, changed(
                second, lambda part: part["settings"].update(shard_by="slot"))],
             "are parts of different sweeps: shard_by None against 'slot'"),
            ("a shard twice", [first, first], "shard 1/2 is given twice"),
            ("a shard missing", [first], "no part for shard 2 of 2"),
            ("other shard counts", [first, shard_of(whole, 2, 3)],
             "the parts split the sweep in different numbers of shards: 2, 3"),
            ("a run twice", [changed(first, lambda part: part["results"]["runs"].append(
                second["results"]["runs"][0])), second], "part-1.json: results.runs[9]: not a run of shard 1/2"),
            ("a run missing", [first, changed(second, lambda part: part["results"]["runs"].pop(0))],
             'part-2.json: results.complete: true, but "g.txt" has 8 of its 9 runs'),
            ("a run outside the sweep", [first, changed(
                second, lambda part: part["results"]["runs"].append(stray))],
             "part-2.json: results.runs[9].slot: slot 9 is not in the settings"),
            ("a part cut short", [first, changed(second, lambda part: part["results"].update(
                complete=False))], "is the report of a sweep cut short"),
            ("not a report", [first, {"graphs": []}], "is not a graphinv results file"),
            ("a run without its graph", [first, changed(
                second, lambda part: part["results"]["runs"][0].pop("graph"))],
             "part-2.json: results.runs[0].graph: missing"),
            ("a digest short", [first, changed(
                second, lambda part: part["settings"].update(graph_sha256=[]))],
             "part-2.json: settings.graph_sha256: 0 digests for 1 graphs"),
        ]
        for name, parts, message, *options in cases:
            with self.subTest(name):
                status, output, error = self.merge_parts(*parts, options=options[0] if options
                                                         else ())
                self.assertEqual((status, output), (2, ""), error)
                self.assertTrue(error.startswith("graphinv-time: merge: "), error)
                self.assertIn(message, error)
                self.assertEqual(error.count("\n"), 1, error)


    def test_parts_of_other_hardware_merge_with_a_warning(self):
        whole = whole_report()
        status, output, error = self.merge_parts(
            on_host(shard_of(whole, 1, 2), "n1", kernel="6.1"),
            on_host(shard_of(whole, 2, 2), "n2", kernel="6.2"))
        self.assertEqual(status, 0, error)
        self.assertEqual(json.loads(output)["results"], whole["results"])
        self.assertTrue(error.startswith("graphinv-time: merge: warning: "), error)
        self.assertIn("part-2.json ran on different kernels: 6.1 on host n1 against 6.2 on "
                      "host n2", error)
        self.assertEqual(error.count("\n"), 1, error)


class MergedReport(unittest.TestCase):
    def test_four_shards_merged_equal_one_process_but_for_the_seconds(self):
        with tempfile.TemporaryDirectory() as scratch:
            complete_3 = os.path.join(scratch, "complete_3.txt")
            with open(complete_3, "wb") as handle:
                handle.write(COMPLETE_3)
            sweep_arguments = ["--seeds", "3", "--runs", "2", CYCLE_4, complete_3]
            parts = []
            for i in range(1, 5):
                # Two jobs at once in the shards, one in the whole sweep.
                status, output, error = run_tool("--shard", f"{i}/4", "--jobs", "2",
                                                 "--format", "json", *sweep_arguments)
                self.assertEqual(status, 0, error)
                parts.append(os.path.join(scratch, f"part-{i}.json"))
                with open(parts[-1], "w") as handle:
                    handle.write(output)
            status, whole, error = run_tool("--format", "json", *sweep_arguments)
            self.assertEqual(status, 0, error)
            status, merged, error = merge("--format", "json", *reversed(parts))
            self.assertEqual(status, 0, error)
            whole, merged = json.loads(whole), json.loads(merged)
            self.assertEqual(len(merged["results"]["runs"]), 12)
            self.assertIsNone(same_sweep.first_difference(same_sweep.comparable(whole),
                                                          same_sweep.comparable(merged)))
            status, table, error = merge(*parts)
            self.assertEqual(status, 0, error)
            self.assertIn(complete_3, table)


if __name__ == "__main__":
    unittest.main()
