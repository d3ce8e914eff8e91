"""graphinv-time history's charts in headless Chromium: for builds named
short, long, in wide letters and CJK, and forty of them, no two x labels
of a chart overlap, none overlaps a y tick, and each lies within its
chart, by the boxes Chromium lays them out in.

Run by ctest with GRAPHINV_TIME in the environment; Chromium on PATH."""

import json
import os
import tempfile
import unittest

from history_fixture import GRAPHS, Tree, browser_dom, history, report
from report_fixture import BASE, write


# Each label's box, each tick's, and each chart's, as Chromium lays them out.
MEASURED = """
const boxes = [...document.querySelectorAll("svg.chart")].map(chart => ({
  chart: chart.getBoundingClientRect().toJSON(),
  labels: [...chart.querySelectorAll("text.x-label")].map(
    label => label.getBoundingClientRect().toJSON()),
  ticks: [...chart.querySelectorAll("text.tick")].map(
    tick => tick.getBoundingClientRect().toJSON())}));
const shown = document.createElement("pre");
shown.id = "measured";
shown.textContent = JSON.stringify(boxes);
document.body.appendChild(shown);
"""


def overlap(one, other):
    """Whether two boxes share more than a tenth of a pixel each way."""
    return (min(one["right"], other["right"]) - max(one["left"], other["left"]) > 0.1 and
            min(one["bottom"], other["bottom"]) - max(one["top"], other["top"]) > 0.1)


def inside(box, frame):
    return (box["left"] >= frame["left"] - 0.5 and box["right"] <= frame["right"] + 0.5 and
            box["top"] >= frame["top"] - 0.5 and box["bottom"] <= frame["bottom"] + 0.5)


LABEL_CASES = [
    ("three names that lie down", ["gcc-14-O2", "clang-19-O2", "gcc-14-O3"]),
    ("twelve long names", [f"ginac-1.8.{index}-built-with-every-hardening-flag-debian-uses"
                           for index in range(12)]),
    ("wide letters and CJK", ["WWWWWWWWWWWWWWWWWW", "MMMMMMMMMMMMMMMMMM", "构建版本的名字很长很长",
                              "%%%%%%%%%%%%%%%%%%", "mmmmmmmmmmmmmmmmmm"]),
    ("forty builds", [f"b{index}" for index in range(40)]),
]


class Labels(unittest.TestCase):
    def test_no_two_labels_of_a_chart_overlap_and_each_lies_within_it(self):
        for case, names in LABEL_CASES:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as scratch:
                columns = {name: [(BASE, 1000 + index), (BASE, 500)]
                           for index, name in enumerate(names)}
                path = write(os.path.join(scratch, "builds.json"),
                             report(columns, builds=names))
                out = os.path.join(scratch, "history.html")
                self.assertEqual(history(path, out), (0, ""))
                tree = Tree(browser_dom(out, scratch, MEASURED)).root
                charts = json.loads(tree.find("pre")[-1].text())
                self.assertEqual(len(charts), 2 * len(GRAPHS))
                for chart in charts:
                    labels, ticks = chart["labels"], chart["ticks"]
                    self.assertEqual(len(labels), len(names))
                    for index, label in enumerate(labels):
                        self.assertTrue(inside(label, chart["chart"]), (index, label))
                        for other in labels[index + 1:] + ticks:
                            self.assertFalse(overlap(label, other), (index, label, other))


if __name__ == "__main__":
    unittest.main()
