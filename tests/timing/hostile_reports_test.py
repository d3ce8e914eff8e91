"""graphinv-time on reports at the ends of what a report can hold, and on
the files it writes: figures whose sums and ratios overflow a float written
as strict JSON that reads back, figures no clock reads refused by the field,
a page or picture written over a file keeping its mode and under a name of
the longest length, and names that would reorder how text reads shown
escaped. hostile_harness runs the table."""

import json
import os
import re
import unittest

from hostile_harness import check_cases, crafted_report

# Right-to-left override, line separator, zero-width joiner, a tag and a
# paragraph separator: each would change how the names around it read.
REORDERING_NAME = "a\u202ebc\u2028d\u200de\U000e0041f\u2029.txt"
REORDERING_SHOWN = r"a\u202ebc\u2028d\u200de\U000e0041f\u2029.txt"
# The longest name a file system takes is 255 bytes; a temporary name 14
# bytes longer than the output's was refused from 242 on.
LONG_PICTURE = "p" * 246 + ".png"
LONG_PAGE = "h" * 245 + ".html"


def strictly(text):
    """The JSON value `text` writes; ValueError for NaN or Infinity."""
    def refuse(word):
        raise ValueError(f"{word} is not JSON")
    return json.loads(text, parse_constant=refuse)


def huge_reruns(document):
    """Slot 0 run twice in 1.7e308 s: their sum overflows, their mean not."""
    document["settings"]["runs_per_slot"] = 2
    first = document["results"]["runs"][0]
    first.update(wall_seconds=1.7e308, cpu_seconds=1.0)
    document["results"]["runs"].append(dict(first, run=2))


def spread_beyond_float(document):
    """Slot 0 run three times, the slowest 10^631 % above the median."""
    document["settings"]["runs_per_slot"] = 3
    first = document["results"]["runs"][0]
    first.update(wall_seconds=5e-324, cpu_seconds=0.0, fingerprint=1)
    for key in ("waited_seconds", "involuntary_switches"):
        first.pop(key, None)
    document["results"]["runs"] += [dict(first, run=2),
                                    dict(first, run=3, wall_seconds=1.7e308)]


def run_changed(**values):
    """change() for crafted_report: its first run updated by `values`, each
    a function of the run."""
    def change(document):
        run = document["results"]["runs"][0]
        run.update({key: value(run) for key, value in values.items()})
    return change


def then_merged_again(document_check):
    """A wrapper that runs graphinv-time into merged.json, then merges that
    again; and output() checking the second merge's JSON."""
    wrapper = ["sh", "-c", '"$@" > merged.json && exec "$1" merge --format json merged.json',
               "sh"]
    return wrapper, lambda text: document_check(strictly(text))


def summary_median(document):
    summary = document["results"]["summaries"][0]
    return summary["median_seconds"] == 1.7e308 and not summary["median_over_limit"]


def any_beyond_float(document):
    return any("beyond_float" in row for row in document["results"]["comparisons"])


def with_file(name, mode, then=crafted_report):
    """work(): `then`, and a file `name` of mode `mode` that a write replaces."""
    def work(directory):
        then(directory)
        with open(os.path.join(directory, name), "w") as handle:
            handle.write("EARLIER")
        os.chmod(os.path.join(directory, name), mode)
    return work


def then_mode(name):
    """A wrapper that runs graphinv-time and then writes the mode of `name`."""
    return ["sh", "-c", f'"$@" && stat -c %a {name}', "sh"]


def named_reordering(directory):
    crafted_report(directory, timed=REORDERING_NAME)


def shown_escaped(text):
    """Whether `text` shows the name escaped and holds none of its raw
    format characters."""
    return REORDERING_SHOWN in text and not set("\u202e\u2028\u200d\U000e0041\u2029") & set(text)


MERGED_WRAPPER, MERGED_MEDIAN = then_merged_again(summary_median)
CASES = [
    # Figures past a float's range: strict JSON, which graphinv-time reads back.
    {"name": "merge of two reruns of 1.7e308 s: their median finite, its JSON read back",
     "subcommand": True, "work": lambda work: crafted_report(work, change=huge_reruns),
     "wrapper": MERGED_WRAPPER, "arguments": ["merge", "--format", "json", "report.json"],
     "status": 0, "writes": ["merged.json"], "output": MERGED_MEDIAN},
    {"name": "compare of reruns spread past any float: strict JSON naming the figures beyond",
     "subcommand": True, "work": lambda work: crafted_report(work, change=spread_beyond_float),
     "arguments": ["compare", "--format", "json", "report.json", "report.json"], "status": 0,
     "output": lambda text: any_beyond_float(strictly(text))},
] + [
    # Figures no clock reads beside the run's wall seconds: refused by the field.
    {"name": f"compare of {name}", "subcommand": True,
     "work": lambda work, change=change: crafted_report(work, change=change),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": rf"^graphinv-time: compare: report.json: results.runs\[0\].{field}: {why}$"}
    for name, change, field, why in (
        ("a wait 10 times the wall time", run_changed(
            waited_seconds=lambda run: 10 * run["wall_seconds"] + 1.0), "waited_seconds",
         r"\S+ beside \S+ wall seconds; at most \S+"),
        ("CPU seconds 1000 times the wall time", run_changed(
            cpu_seconds=lambda run: 1000 * run["wall_seconds"] + 1.0), "cpu_seconds",
         r"\S+ beside \S+ wall seconds; at most \S+"),
        # The most digits a report's whole number may have.
        ("10^20 - 1 involuntary switches", run_changed(
            involuntary_switches=lambda run: 10 ** 20 - 1), "involuntary_switches",
         r"99999999999999999999 beside \S+ wall seconds; at most \S+"),
        ("a wait of a run over the limit", run_changed(
            over_limit=lambda run: True, wall_seconds=lambda run: None,
            cpu_seconds=lambda run: None, fingerprint=lambda run: None,
            waited_seconds=lambda run: 0.5), "waited_seconds",
         "a figure of a finished run, absent over the limit"))
] + [
    # A file written over keeps its mode; the longest name takes a file.
    {"name": "plot over a picture of mode 600 keeps 600", "subcommand": True,
     "work": with_file("out.png", 0o600), "wrapper": then_mode("out.png"),
     "arguments": ["plot", "report.json", "out.png"], "status": 0,
     "output": lambda text: text == "600\n"},
    {"name": "history over a page of mode 640 keeps 640", "subcommand": True,
     "work": with_file("page.html", 0o640), "wrapper": then_mode("page.html"),
     "arguments": ["history", "report.json", "page.html"], "status": 0,
     "output": lambda text: text == "640\n"},
    {"name": "plot into a name of 250 bytes", "subcommand": True, "work": crafted_report,
     "arguments": ["plot", "report.json", LONG_PICTURE], "status": 0,
     "writes": [LONG_PICTURE]},
    {"name": "history into a name of 250 bytes", "subcommand": True, "work": crafted_report,
     "arguments": ["history", "report.json", LONG_PAGE], "status": 0, "writes": [LONG_PAGE]},
] + [
    # Format characters and separators in a name: shown escaped, in reading order.
    {"name": "compare's table of a name that reorders text", "subcommand": True,
     "work": named_reordering, "arguments": ["compare", "report.json", "report.json"],
     "status": 0, "output": shown_escaped},
    {"name": "a message naming a graph that reorders text", "work": named_reordering,
     "arguments": ["--seeds", "1", "--runs", "1", "--", REORDERING_NAME + "x"], "status": 2,
     "message": rf"^graphinv-time: {re.escape(REORDERING_SHOWN)}x: cannot read: No such file "
                r"or directory$"},
    {"name": "history's page of a name that reorders text", "subcommand": True,
     "work": named_reordering, "wrapper": ["sh", "-c", '"$@" && cat page.html', "sh"],
     "arguments": ["history", "report.json", "page.html"], "status": 0,
     "writes": ["page.html"], "output": shown_escaped},
]


class HostileReports(unittest.TestCase):
    def test_each_case_ends_as_documented_and_leaves_nothing_behind(self):
        check_cases(self, CASES)


if __name__ == "__main__":
    unittest.main()
