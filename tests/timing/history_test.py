"""graphinv-time history on hand-written reports (history_fixture.py): the
page opened in headless Chromium, whose DOM must open on a table of each
graph and build against the baseline and against its control (compare's
own verdicts, same path, same work), a chart per graph and measure naming
the builds on its x axis, each chart's key naming what it draws, the
functions that moved, and a graph named as markup left as text; and the
outputs and names history refuses, each without a page or a temporary
file left behind.

Run by ctest with GRAPHINV_TIME in the environment; Chromium on PATH."""

import os
import tempfile
import unittest

import report_fixture
from history_fixture import (GRAPHS, HOSTILE, Tree, browser_dom, builds_series, cells_of,
                             compared, history, report, reports_series, said)
from report_fixture import BASE, BASE_PATHS, runs, scaled, write


class Answers(unittest.TestCase):
    def test_the_first_tables_give_each_build_against_the_baseline_and_its_control(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "history.html")
            status, error = history("--against", "other", *builds_series(scratch), out)
            self.assertEqual((status, error), (0, ""))
            tree = Tree(browser_dom(out, scratch)).root
        # The report of instructions of "base" is that build's, by its digests.
        table, graphs = cells_of(tree, "answers")
        self.assertEqual(list(table), ["graph", "base", "base-patch", "other (baseline)"])
        self.assertEqual(graphs, GRAPHS)
        self.assertEqual([said(cell) for cell in table["base-patch"]],
                         [({"wall": "slower"}, "more work"), ({"wall": "~"}, "same work")])
        self.assertEqual([said(cell) for cell in table["base"]],
                         [({"wall": "~"}, "same work")] * 2)
        controls, _ = cells_of(tree, "controls")
        self.assertEqual([said(cell) for cell in controls["base-patch against base"]],
                         [({"wall": "slower"}, "more work"), ({"wall": "~"}, "same work")])
        sections = tree.find("section", "graph")
        self.assertEqual([section.find("h3")[0].text() for section in sections], GRAPHS)
        for section in sections:
            charts = {figure.attributes["data-measure"]: figure
                      for figure in section.find("figure", "chart-figure")}
            self.assertEqual(sorted(charts), ["instructions", "wall"])
            for chart in charts.values():
                labels = [label.children[-1] for label in chart.find("text", "x-label")]
                self.assertEqual(labels, ["base", "base-patch", "other"])
        points, _ = cells_of(tree, "points")
        self.assertEqual([cell.text() for cell in points["build on the page"]],
                         ["base", "base", "base-patch", "other"])
        self.assertIn("h<b>1</b>", "".join(cell.text() for cell in points["host"]))
        for tag in ("img", "script", "b", "iframe", "object"):
            self.assertEqual(tree.find(tag), [], tag)


class SameAsCompare(unittest.TestCase):
    def test_each_verdict_and_ratio_is_the_one_compare_gives(self):
        with tempfile.TemporaryDirectory() as scratch:
            first, later, counts_1, counts_2 = reports_series(scratch)
            for old, new, digits in ((first, later, 4), (counts_1, counts_2, 6)):
                name = os.path.splitext(os.path.basename(new))[0]
                with self.subTest(pair=name):
                    out = os.path.join(scratch, f"{name}.html")
                    self.assertEqual(history(old, new, out), (0, ""))
                    tree = Tree(browser_dom(out, scratch)).root
                    table, graphs = cells_of(tree, "answers")
                    rows = compared(old, new)
                    self.assertEqual(len(rows), len(GRAPHS))
                    for graph, cell in zip(graphs, table[name]):
                        line = cell.find("div", "measure")[0]
                        self.assertEqual(
                            (line.find("span", "verdict")[0].text(),
                             line.find("span", "ratio")[0].text()),
                            (rows[graph]["verdict"], f"×{rows[graph]['ratio']:.{digits}g}"),
                            graph)
                    # a.txt moved and HOSTILE did not, in compare's words.
                    self.assertNotEqual(rows["a.txt"]["verdict"], rows[HOSTILE]["verdict"])


def key_series(scratch):
    """Reports whose charts draw each kind of mark in some chart and not in
    another: slower, faster, three slots (no interval), slots over the limit
    (at the top edge), and counts alike in every slot (an interval of no
    height) of reports not of the baseline's measure."""
    over = {slot: [None] * 3 if slot >= 3 else values for slot, values in BASE.items()}
    columns = [BASE, scaled(BASE, 2.0), BASE, {slot: BASE[slot] for slot in range(3)}, over,
               scaled(BASE, 0.5)]
    paths = []
    for index, times in enumerate(columns):
        document = report_fixture.report([("a.txt", runs(0, times, BASE_PATHS)),
                                          ("b.txt", runs(1, BASE, BASE_PATHS))])
        paths.append(write(os.path.join(scratch, f"seconds_{index}.json"), document))
    for index in range(2):
        document = report_fixture.report([("a.txt", runs(0, BASE, BASE_PATHS))])
        document["settings"]["measure"] = "instructions"
        for run in document["results"]["runs"]:
            run.update(instructions=1000, callgrind_seconds=9.0)
        paths.append(write(os.path.join(scratch, f"counts_{index}.json"), document))
    return paths


# Each kind of mark by the start of its word in a chart's key.
MARKS = {"dot: median": lambda chart: chart.find("circle", "median"),
         "bar: 95 % interval": lambda chart: chart.find("line", "interval"),
         "top edge: over the limit": lambda chart: any(
             "over the limit" in circle.find("title")[0].text()
             for circle in chart.find("circle", "median")),
         "dashed:": lambda chart: chart.find("line", "baseline-line"),
         "red dot:": lambda chart: chart.find("circle", "slower"),
         "green dot:": lambda chart: chart.find("circle", "faster"),
         "arrow:": lambda chart: chart.find("path", "control-arrow")}


class Key(unittest.TestCase):
    def test_each_chart_s_key_names_what_it_draws_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "history.html")
            status, error = history("--control", "seconds_1=seconds_2", *key_series(scratch),
                                    out)
            self.assertEqual((status, error), (0, ""))
            with open(out, encoding="utf-8") as page:
                tree = Tree(page.read()).root
        seen = set()
        for section in tree.find("section", "graph"):
            for chart in section.find("figure", "chart-figure"):
                words = chart.find("p", "key")[0].text().split("; ")
                for start, drawn in MARKS.items():
                    with self.subTest(graph=section.find("h3")[0].text(),
                                      measure=chart.attributes["data-measure"], word=start):
                        self.assertEqual(any(word.startswith(start) for word in words),
                                         bool(drawn(chart)), words)
                    seen.add((start, bool(drawn(chart))))
        # Every mark drawn in some chart, and but the median missing from another.
        self.assertEqual(len(seen), 2 * len(MARKS) - 1)


def functions_of(column, graph):
    """Each function's own count in a run of `column`: the patch moves
    GiNaC::normal on a.txt alone."""
    moved = column == "base-patch" and graph == 0
    return {"GiNaC::expand(unsigned int) const": 600, "GiNaC::normal": 500 if moved else 400}


class Functions(unittest.TestCase):
    def test_the_functions_that_moved_lead_and_add_up_to_the_difference(self):
        with tempfile.TemporaryDirectory() as scratch:
            columns = {"base": [(BASE, 1000), (BASE, 1000)],
                       "base-patch": [(BASE, 1100), (BASE, 1000)]}
            path = write(os.path.join(scratch, "builds.json"),
                         report(columns, "instructions", builds=list(columns),
                                functions=functions_of))
            out = os.path.join(scratch, "history.html")
            self.assertEqual(history(path, out), (0, ""))
            tree = Tree(browser_dom(out, scratch)).root
        section = tree.find("section")[[node.attributes.get("id") for node in
                                         tree.find("section")].index("functions")]
        headings = [heading.text() for heading in section.find("h3")]
        self.assertEqual([heading.split(":")[0] for heading in headings], GRAPHS)
        tables = section.find("table", "functions")
        lines = [[[cell.text() for cell in line.find("td")]
                  for line in table.find("tbody")[0].find("tr")] for table in tables]
        self.assertEqual(lines[0][0][0], "GiNaC::normal")
        self.assertEqual(sum(int(line[3].replace(",", "")) for line in lines[0]),
                         (1100 - 1000) * len(BASE))
        self.assertEqual([line[0] for line in lines[1]], ["other"])


class Refusals(unittest.TestCase):
    def test_a_refused_output_leaves_no_page_and_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            first, *_ = reports_series(scratch)
            linked = os.path.join(scratch, "linked.json")
            os.link(first, linked)
            broken = write(os.path.join(scratch, "broken.json"), {"schema_version": 1})
            out = os.path.join(scratch, "out.html")
            cases = [([first, first], f"{first} is one of the reports read"),
                     ([first, linked], f"{linked} is one of the reports read"),
                     ([broken, out], f"{broken} holds None"),
                     ([first, os.path.join(scratch, "none", "out.html")], "cannot write"),
                     ([os.path.join(scratch, "absent.json"), out], "cannot read"),
                     ([out], "usage: graphinv-time history"),
                     (["--against", "nowhere", first, out],
                      "--against nowhere: no build or report of that name on the page (it "
                      "has: first)"),
                     (["--control", "first=nowhere", first, out], "--control nowhere: no build"),
                     (["--control", "first=first", first, out],
                      "--control first=first: a build is not its own control"),
                     (["--control", "first", first, out], "'first' is not NEW=BASE")]
            with open(first, "rb") as handle:
                before = handle.read()
            for arguments, said in cases:
                with self.subTest(said=said):
                    status, error = history(*arguments)
                    self.assertEqual(status, 2)
                    self.assertTrue(error.startswith("graphinv-time: history: " if
                                                     "usage" not in said and "NEW=" not in said
                                                     else "graphinv-time: "),
                                    error)
                    self.assertIn(said, error)
                    self.assertEqual(sorted(os.listdir(scratch)),
                                     ["broken.json", "counts_1.json", "counts_2.json",
                                      "first.json", "later.json", "linked.json"])
            with open(first, "rb") as handle:
                self.assertEqual(handle.read(), before)


if __name__ == "__main__":
    unittest.main()
