"""Reports read from files, fuzzed: a whole report of two graphs, one of
them over the limit in a slot, with any of its values replaced by any JSON
value (or by a number JSON has no name for), any key dropped or its text
cut; and that report, and the same counted as instructions, changed field
by field (a value of another type, null, zero, the key missing, the other
measure). Every such file is either refused as a report with one line naming
the file, or taken, and then merge, compare and plot work on it without
an internal error and what they write is JSON again; and history of runs
whose figures are a unit in the last place apart or near the largest float
draws its page or refuses the report by name. Hypothesis draws the cases
from a fixed seed, in a few seconds."""

import itertools
import json
import math
import os
import signal
import tempfile
import unittest

from hypothesis import HealthCheck, given, settings, strategies

import report_fixture
from graphinv_time import measures
from graphinv_time.cli import compare, history, merge, plot
from graphinv_time.model import envelope, records
from graphinv_time.report import exporters, history_page, summaries

# Three slots keep the statistics quick; a run over the limit in one.
TIMES = {slot: report_fixture.BASE[slot] for slot in range(3)}
BASE = report_fixture.report([
    ("cycle_4.txt", report_fixture.runs(0, TIMES, report_fixture.BASE_PATHS)),
    ("slow.txt", report_fixture.runs(1, {**TIMES, 0: [1.0, None, 2.0]}, 7))])

SCALARS = strategies.one_of(
    strategies.none(), strategies.booleans(),
    strategies.integers(min_value=-2 ** 70, max_value=2 ** 70),
    strategies.sampled_from([0, 1, 2, -1, 10 ** 9, 2711812, 0.0, -0.5, 1e308, 5e-324]),
    strategies.floats(allow_nan=False, allow_infinity=False),
    strategies.text(max_size=8), strategies.sampled_from(["default", "gauss", "\udcff", "\ud800"]))
VALUES = strategies.recursive(SCALARS, lambda inner: strategies.one_of(
    strategies.lists(inner, max_size=4),
    strategies.dictionaries(strategies.text(max_size=6), inner, max_size=4)), max_leaves=12)
# Words Python's json reads as numbers, which JSON does not have.
NOT_JSON_NUMBERS = ["NaN", "Infinity", "-Infinity", "1e999", "-1e999"]


def places(value, path=()):
    """Every path (of keys and indices) to a value within `value`."""
    found = [path]
    if isinstance(value, dict):
        for key, inner in value.items():
            found += places(inner, path + (key,))
    elif isinstance(value, list):
        for index, inner in enumerate(value):
            found += places(inner, path + (index,))
    return found


ALL_PLACES = places(BASE)[1:]


def mutated(document, changes):
    """A copy of `document` with each (path, action, value) of `changes`
    made: "set" the value, "drop" the key or item."""
    document = json.loads(json.dumps(document))
    for path, action, value in changes:
        try:
            holder = document
            for step in path[:-1]:
                holder = holder[step]
            if action == "drop":
                del holder[path[-1]]
            else:
                holder[path[-1]] = value
        except (KeyError, IndexError, TypeError):
            pass
    return document


def counted(document, measure):
    """`document` as a report of the rerun measure `measure` (a
    measures.Measure): each finished run counted."""
    document = mutated(document, [(("settings", "measure"), "set", measure.name)])
    for run in document["results"]["runs"]:
        if not run["over_limit"]:
            run[measure.field] = 10 ** 6 + 1000 * run["slot"]
    return document


# The report as each measure's: wall seconds as it is, every other counted.
BASES = [BASE] + [counted(BASE, measure) for measure in measures.BY_NAME.values()
                  if measure.rerun is not None]


# The places changed one by one: every field but the statistics, which are
# recomputed, and of the runs the first and one over the limit.
OVER_LIMIT = next(index for index, run in enumerate(BASE["results"]["runs"]) if run["over_limit"])
FIELDS = [place for place in dict.fromkeys(place for base in BASES[1:]
                                           for place in places(base)[1:])
          if place[:2] not in [("results", name) for name in ("summaries", "comparisons",
                                                              "rankings")]
          and (place[:2] != ("results", "runs") or len(place) < 3 or place[2] in (0, OVER_LIMIT))]
# What each field is changed to, or "drop" for the key or item gone.
EACH_CHANGE = [("set", None), ("set", 0), ("set", "x"), ("set", []), ("set", True),
               ("drop", None)]
NAMES = list(measures.BY_NAME)
OTHER_MEASURE = {name: NAMES[(index + 1) % len(NAMES)] for index, name in enumerate(NAMES)}


# Seconds at the ends of the floats, and of what a clock reads: their
# sums, means and ratios overflow where a statistic adds them carelessly.
EXTREME_SECONDS = [1.7976931348623157e308, 1.7e308, 8.99e307, 1e300, 1.0, 1e-9, 1e-300,
                   2.2250738585072014e-308, 5e-324, None]


@strategies.composite
def extreme_report(draw):
    """A whole report, valid field by field and across them, of one graph
    whose runs (one to three a slot, any over the limit) take extreme
    seconds."""
    runs = draw(strategies.integers(min_value=1, max_value=3))
    times = {slot: draw(strategies.lists(strategies.sampled_from(EXTREME_SECONDS),
                                         min_size=runs, max_size=runs))
             for slot in range(draw(strategies.integers(min_value=1, max_value=7)))}
    # One allocation, which any wall time above 0 allows.
    document = report_fixture.report([("g.txt", report_fixture.runs(0, times, 1))])
    document["settings"].update(runs_per_slot=runs, timeout_seconds=draw(
        strategies.sampled_from(EXTREME_SECONDS[:-1])))
    document["results"]["complete"] = True
    for run in document["results"]["runs"]:
        if not run["over_limit"]:
            run["cpu_seconds"] = run["wall_seconds"] * draw(strategies.sampled_from(
                [0.0, 5e-324, 0.5, 1.0]))
    return document


def strictly(text):
    """The JSON value `text` writes; ValueError for NaN, Infinity or
    -Infinity, which JSON lacks."""
    def refuse(word):
        raise ValueError(f"{word} is not JSON")
    return json.loads(text, parse_constant=refuse)


CHANGES = strategies.lists(strategies.tuples(
    strategies.sampled_from(ALL_PLACES), strategies.sampled_from(["set", "set", "drop"]),
    VALUES), min_size=1, max_size=3)


class ReportFuzz(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.directory.name, "fuzzed.json")

    def tearDown(self):
        self.directory.cleanup()

    def read(self, text):
        """The report in a file holding `text`, or None where it is refused
        as graphinv-time refuses a report: EnvelopeError naming the file."""
        with open(self.path, "w", encoding="utf-8", errors="surrogatepass") as handle:
            handle.write(text)
        try:
            return records.Report.load(self.path)
        except envelope.EnvelopeError as error:
            self.assertIn(self.path, str(error))
            self.assertNotIn("\n", str(error))
            return None

    def use(self, report):
        """What merge, compare and plot do with a report taken: no error, and
        their JSON is JSON."""
        if report.complete:
            try:
                merged, _ = merge.merge([merge.Part(self.path, report)])
            except merge.MergeError as error:
                self.assertNotIn("\n", str(error))
            else:
                for form in ("table", "csv"):
                    exporters.render(merged, form)
                envelope.strict_loads(exporters.render(merged, "json"))
        measure = measures.of(report.settings)
        rows, unmatched = measure.compare_reports(report, report)
        document = envelope.envelope(records.COMPARISON_KIND, {"batch_margin_percent": 0,
                                                           "same_batch": True}, {},
                                            {"comparisons": rows, "unmatched": unmatched})
        for form in ("table", "csv"):
            exporters.COMPARISON_FORMATS[form]([measure], document)
        envelope.strict_loads(envelope.dumps(document))
        summarised = summaries.summarised(report)
        for number, summary in enumerate(summarised.summaries):
            plot.panel_commands(summarised, summary, number, self.directory.name)
        plot.opening(summarised, "out.png")

    def test_the_unchanged_report_is_taken(self):
        self.assertIsNotNone(self.read(json.dumps(BASE)))

    def test_each_field_changed_is_refused_by_name_or_used_without_error(self):
        for base in BASES:
            measure = base["settings"].get("measure", "wall")
            for place in FIELDS:
                for action, value in EACH_CHANGE:
                    for also in ([], [(("settings", "measure"), "set", OTHER_MEASURE[measure])]):
                        changes = [(place, action, value)] + also
                        with self.subTest(changes=changes):
                            report = self.read(json.dumps(mutated(base, changes)))
                            if report is not None:
                                self.use(report)

    @settings(max_examples=150, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(CHANGES)
    def test_a_changed_report_is_refused_by_name_or_used_without_error(self, changes):
        report = self.read(json.dumps(mutated(BASE, changes)))
        if report is not None:
            self.use(report)

    @settings(max_examples=60, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(strategies.sampled_from(ALL_PLACES), strategies.sampled_from(NOT_JSON_NUMBERS),
           strategies.integers(min_value=0, max_value=4000))
    def test_numbers_json_lacks_and_cut_text_are_refused(self, place, word, cut):
        text = json.dumps(mutated(BASE, [(place, "set", "MARK")])).replace('"MARK"', word, 1)
        self.assertIsNone(self.read(text))
        whole = json.dumps(BASE)
        if cut < len(whole) - 1:
            self.assertIsNone(self.read(whole[:cut]))

    @settings(max_examples=120, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(extreme_report())
    def test_merge_and_compare_of_extreme_seconds_write_strict_json_they_read_back(self, document):
        report = self.read(json.dumps(document))
        if report is None:
            return
        merged, _ = merge.merge([merge.Part(self.path, report)])
        text = exporters.render(merged, "json")
        strictly(text)
        self.assertIsNotNone(self.read(text), text)
        options = compare.CompareOptions(self.path, self.path, 5.0, "json", "")
        chosen = [measures.of(report.settings)]
        text = exporters.COMPARISON_FORMATS["json"](
            chosen, compare.compared(chosen, report, report, options))
        strictly(text)
        with open(self.path, "w", encoding="utf-8") as handle:
            handle.write(text)
        envelope.load(self.path, records.COMPARISON_KIND, strict=True)

    def test_nesting_beyond_the_parser_is_refused(self):
        for depth in (40, 100000):
            deep = mutated(BASE, [(("machine", "host"), "set", "MARK")])
            text = json.dumps(deep).replace('"MARK"', "[" * depth + "]" * depth)
            self.assertIsNone(self.read(text))


# Figures of finished runs for history: a unit in the last place apart, near
# the largest float or the smallest, and any between.
FIGURES = strategies.one_of(
    strategies.sampled_from([1.0, 1.0000000000000002, 1.7e308, 1.79e308, 5e-324, 2.0 ** 53,
                             2.0 ** 53 + 2]),
    strategies.floats(min_value=5e-324, max_value=1.79e308))
# The figures the finished runs take in turn: neighbours a unit in the last
# place apart, a huge one alone or beside 1, or any.
RUN_FIGURES = strategies.one_of(
    strategies.sampled_from([[1.0, 1.0000000000000002], [2.0 ** 53, 2.0 ** 53 + 2], [1.7e308],
                             [1.7e308, 1.0]]),
    strategies.lists(FIGURES, min_size=1, max_size=3))
# A count in a report has at most 20 digits.
MOST_INSTRUCTIONS = 10 ** 20 - 1


def refigured(document, figures):
    """A copy of `document` whose finished runs took `figures` in turn
    (their seconds, or their counts for a report of instructions), under a
    limit above every figure."""
    document = mutated(document, [(("settings", "timeout_seconds"), "set", 1.79e308)])
    measure = measures.BY_NAME[document["settings"].get("measure", "wall")]
    finished = [run for run in document["results"]["runs"] if not run["over_limit"]]
    for run, figure in zip(finished, itertools.cycle(figures)):
        run.update({measure.field: min(int(figure), MOST_INSTRUCTIONS)} if measure.rerun else
                   {"wall_seconds": figure, "cpu_seconds": figure})
    return document


class Deadline(Exception):
    """A case took longer than its alarm allowed."""


def deadline(signum, frame):
    raise Deadline(f"still drawing after {HISTORY_SECONDS} s")


HISTORY_SECONDS = 30


class HistoryFuzz(unittest.TestCase):
    """history of a report whose figures and fields are fuzzed, alone or
    after the unchanged one: a page, drawn in bounded time, or the report refused by
    name; and no figure over the limit for a graph none of whose runs was."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.directory.name, "fuzzed.json")
        self.first = report_fixture.write(os.path.join(self.directory.name, "first.json"), BASE)

    def tearDown(self):
        self.directory.cleanup()

    @settings(max_examples=120, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(strategies.sampled_from(BASES), strategies.booleans(), RUN_FIGURES,
           strategies.one_of(strategies.just([]), CHANGES))
    def test_history_draws_a_page_of_fuzzed_figures_or_refuses_by_name(self, base, alone,
                                                                       figures, changes):
        document = mutated(refigured(base, figures), changes)
        with open(self.path, "w", encoding="utf-8", errors="surrogatepass") as handle:
            handle.write(json.dumps(document))
        signal.signal(signal.SIGALRM, deadline)
        signal.alarm(HISTORY_SECONDS)
        try:
            points, series, refused = history.history([self.path] if alone else
                                                      [self.first, self.path])
            history_page.render(points, series, refused)
        except envelope.EnvelopeError as error:
            self.assertIn(self.path, str(error))
            return
        finally:
            signal.alarm(0)
        for key, found in series.items():
            if not any(run.over_limit for point in points
                       for run in point.report.runs_by_label().get(key, [])):
                drawn = [value for figures in found.figures.values()
                         for median, interval in figures.values()
                         for value in (median, *(interval or ())[:2])]
                self.assertTrue(all(map(math.isfinite, drawn)), (key, drawn))


if __name__ == "__main__":
    unittest.main()
