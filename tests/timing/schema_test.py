"""The one schema of a report: graphinv-time(5) names every field the
dataclasses declare, each measure it takes has its measure object, and the
one loader refuses a report that breaks a
declaration or a rule across fields, naming the file and the field, while
it takes what reports written before a field was recorded lack.

Run by ctest with MAN_PAGE_5 in the environment."""

import copy
import dataclasses
import os
import re
import unittest

import report_fixture
from graphinv_time import measures
from graphinv_time.model import envelope, machine_record, records

DECLARED = (records.Sweep, records.BuildRecord, machine_record.MachineRecord,
            machine_record.MachinePart, records.Results, records.GraphEntry, records.Run)
BUILD = {"name": "a", "graphinv": "/usr/bin/graphinv", "graphinv_sha256": "ab",
         "library_path": None, "ginac_version": "1.8.6", "cln_version": "1.3.6",
         "libginac": "/usr/lib/libginac.so", "libginac_sha256": "cd",
         "libcln": "/usr/lib/libcln.so", "libcln_sha256": "ef"}


def bold_words(page):
    """The words a man page sets in bold: every word of .B, the odd ones of
    .BR and .BI, the even ones of .RB and .IB."""
    words = set()
    for line in page.splitlines():
        found = re.match(r"^\.(B|BR|BI|RB|IB) (.*)$", line)
        if not found:
            continue
        macro, parts = found.group(1), re.findall(r'"[^"]*"|\S+', found.group(2))
        chosen = parts if macro == "B" else parts[macro[0] != "B"::2]
        words.update(part.strip('"').replace("\\", "") for part in chosen)
    return words


def report():
    """A tiny report of one graph in two slots, as JSON."""
    return report_fixture.report([("g.txt", report_fixture.runs(0, {0: [0.5], 1: [0.6]}, 100))])


def with_builds(document):
    """`document` as a report of two builds, its runs the first's."""
    document["settings"]["builds"] = [dict(BUILD), dict(BUILD, name="b")]
    for run in document["results"]["runs"]:
        run["build"] = "a"
    return document


def changed(edit):
    """A report edited by `edit`, which changes the document in place."""
    def made():
        document = copy.deepcopy(report())
        edit(document)
        return document
    return made


def assign(path, value):
    """An edit that sets the key at `path` (keys and indices) to `value`."""
    def edit(document):
        holder = document
        for key in path[:-1]:
            holder = holder[key]
        holder[path[-1]] = value
    return edit


class Schema(unittest.TestCase):
    def test_the_man_page_names_every_declared_field(self):
        with open(os.environ["MAN_PAGE_5"]) as page:
            bold = bold_words(page.read())
        for declared in DECLARED:
            for field in dataclasses.fields(declared):
                with self.subTest(record=declared.__name__, field=field.name):
                    self.assertTrue(field.name in bold,
                                    f"graphinv-time(5) lacks {declared.__name__}.{field.name}")

    def test_every_measure_the_schema_takes_has_its_measure_object(self):
        self.assertEqual(sorted(records.MEASURES), sorted(measures.BY_NAME))
        for name in records.MEASURES:
            self.assertEqual(measures.BY_NAME[name].name, name, name)

    def test_a_report_that_breaks_the_schema_is_refused_naming_file_and_field(self):
        cases = [
            ("a bogus measure", assign(["settings", "measure"], "bogus"),
             'settings.measure: not one of wall, instructions, heap: "bogus"'),
            ("a machine field a list", assign(["machine", "cpu_model"], [1, 2]),
             "machine.cpu_model: not a string or null: [1, 2]"),
            ("a machine's CPUs none", assign(["machine", "logical_cpus"], 0),
             "machine.logical_cpus: 0 is below 1"),
            ("a machine's load a string", assign(["machine", "load_at_end"], [1, "x"]),
             'machine.load_at_end[1]: not a number: "x"'),
            ("a part of a merge without its machine",
             assign(["machine", "shards"], [{"shard": [1, 2]}]),
             "machine.shards[0].machine: missing"),
            ("a build without its library path", lambda document: with_builds(document)[
                "settings"]["builds"][0].pop("library_path"),
             "settings.builds[0].library_path: missing"),
            ("a run of 0 s", assign(["results", "runs", 0, "wall_seconds"], 0),
             "results.runs[0].wall_seconds: 0 is not above 0"),
            ("a run twice", lambda document: document["results"]["runs"].__setitem__(
                1, document["results"]["runs"][0]), "results.runs[1]: a run given twice"),
            ("complete, runs missing", assign(["results", "complete"], True),
             'results.complete: true, but "g.txt" has 2 of its 6 runs'),
            ("an entry of another name", assign(["results", "graphs", 0, "graph"], "h.txt"),
             'results.graphs[0].graph: "h.txt", not the settings\' graph "g.txt"'),
            ("seconds said to be instructions", assign(["settings", "measure"], "instructions"),
             "results.runs[0].instructions: a figure of a finished run of instructions, null "
             "over the limit"),
            ("the machine a list", assign(["machine"], []), "machine: not an object: []"),
            ("a bool for a count", assign(["results", "runs", 0, "fingerprint"], True),
             "results.runs[0].fingerprint: not a whole number or null: true"),
            ("a slot beyond the last", assign(["settings", "slots"], [0, 2711812]),
             "settings.slots[1]: 2711812 is beyond 2711811"),
            ("an unknown algorithm", assign(["settings", "algorithms"], ["fast"]),
             'settings.algorithms[0]: not one of default, gauss, bareiss, markowitz, '
             'divfree: "fast"'),
            ("a shard beyond its count", assign(["settings", "shard"], [3, 2]),
             "settings.shard: not null or [I, N] with I <= N: [3, 2]"),
            ("shards by something else", assign(["settings", "shard_by"], "graph"),
             'settings.shard_by: not one of slot: "graph"'),
            ("a build named twice", lambda document: with_builds(document)["settings"][
                "builds"][1].update(name="a"), "settings.builds: none, or a name given twice"),
            ("a build's GiNaC a number", lambda document: with_builds(document)["settings"][
                "builds"][0].update(ginac_version=1.8),
             "settings.builds[0].ginac_version: not a string or null: 1.8"),
            ("a graph timed and refused", assign(["results", "graphs", 0, "refused"], "no"),
             "results.graphs[0]: neither timed, with n and edges, nor refused or failed"),
            ("a run of no build", assign(["results", "runs", 0, "build"], "c"),
             'results.runs[0].build: not a build of the settings: "c"'),
            ("the note a number", assign(["note"], 3), "note: not a string: 3"),
            ("summaries no list", assign(["results", "summaries"], {}),
             "results.summaries: not a list: {}"),
        ] + [
            # A report of several measures: the primary first, each once, and each
            # slot's first run holding every measure's figures.
            ("measures not led by the measure", assign(["settings", "measures"],
                                                       ["instructions", "wall"]),
             'settings.measures: not the measure "wall" followed by one or more others'),
            ("measures of one", assign(["settings", "measures"], ["wall"]),
             'settings.measures: not the measure "wall" followed by one or more others'),
            ("a measure given twice", assign(["settings", "measures"], ["wall", "wall"]),
             "settings.measures: none, or a measure given twice"),
            ("an unknown measure among several", assign(["settings", "measures"],
                                                        ["wall", "bogus"]),
             'settings.measures[1]: not one of wall, instructions, heap: "bogus"'),
            ("a slot's first run without its count", assign(["settings", "measures"],
                                                            ["wall", "instructions"]),
             "results.runs[0].instructions: a figure of a finished run of instructions, null "
             "over the limit"),
        ] + [
            # Figures no clock reads beside a run of 0.5 wall seconds.
            ("a wait 10 times the wall time", assign(["results", "runs", 0, "waited_seconds"], 5.0),
             "results.runs[0].waited_seconds: 5.0 beside 0.5 wall seconds; at most 1.5"),
            ("CPU seconds 1000 times the wall time", assign(
                ["results", "runs", 0, "cpu_seconds"], 500.0),
             "results.runs[0].cpu_seconds: 500.0 beside 0.5 wall seconds; at most 1.001"),
            ("10^20 involuntary switches", assign(
                ["results", "runs", 0, "involuntary_switches"], 10 ** 20),
             "results.runs[0].involuntary_switches: 100000000000000000000 beside 0.5 wall "
             "seconds; at most 500001"),
            ("10^12 allocations", assign(["results", "runs", 0, "fingerprint"], 10 ** 12),
             "results.runs[0].fingerprint: 1000000000000 beside 0.5 wall seconds; at most "
             "5e+08"),
            ("a wait of a run over the limit", lambda document: document["results"]["runs"][
                0].update(over_limit=True, wall_seconds=None, cpu_seconds=None, fingerprint=None,
                          waited_seconds=0.1),
             "results.runs[0].waited_seconds: a figure of a finished run, absent over the limit"),
            ("switches of a run over the limit", lambda document: document["results"]["runs"][
                0].update(over_limit=True, wall_seconds=None, cpu_seconds=None, fingerprint=None,
                          involuntary_switches=0),
             "results.runs[0].involuntary_switches: a figure of a finished run, absent over "
             "the limit"),
        ]
        for name, edit, message in cases:
            with self.subTest(case=name):
                with self.assertRaises(envelope.EnvelopeError, msg=name) as refused:
                    records.Report.from_json(changed(edit)(), "old.json")
                self.assertEqual(str(refused.exception), f"old.json: {message}", name)

    def test_figures_a_clock_can_read_are_taken(self):
        # Beside 0.5 wall seconds: the bounds of schema, each just within.
        cases = [("a wait of the wall time and 0.9 s", "waited_seconds", 1.4),
                 ("CPU seconds twice the wall time", "cpu_seconds", 1.0),
                 ("a switch a microsecond", "involuntary_switches", 500000),
                 ("an allocation a nanosecond", "fingerprint", 5 * 10 ** 8),
                 ("no CPU time at all", "cpu_seconds", 0.0),
                 ("negative zero seconds of wait", "waited_seconds", -0.0)]
        for name, key, value in cases:
            with self.subTest(case=name):
                document = changed(assign(["results", "runs", 0, key], value))()
                loaded = records.Report.from_json(document, "old.json")
                self.assertEqual(getattr(loaded.runs[0], key), value, name)

    def test_what_older_reports_lack_is_taken(self):
        cases = [
            ("no machine fields", assign(["machine"], {})),
            ("no measure", lambda document: document["settings"].pop("measure", None)),
            ("a study's machine key", assign(["machine", "compiler"], {"g++": "12"})),
            ("a build without its digests", lambda document: [
                build.pop(key) for build in with_builds(document)["settings"]["builds"]
                for key in ("graphinv_sha256", "libginac_sha256", "libcln_sha256")]),
        ]
        for name, edit in cases:
            with self.subTest(case=name):
                document = changed(edit)()
                loaded = records.Report.from_json(document, "old.json")
                self.assertEqual(loaded.machine, document["machine"], name)
                self.assertEqual(loaded.settings.measure, document["settings"].get(
                    "measure", "wall"), name)


if __name__ == "__main__":
    unittest.main()
