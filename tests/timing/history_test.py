"""graphinv-time history on hand-written reports (report_fixture.py): the
page opened in headless Chromium, whose DOM must show a chart per graph,
the steps compare calls (seconds across builds, instructions across
reports) marked on them and in the table, and a graph named as markup
left as text; and the outputs history refuses, each without a page or a
temporary file left behind.

Run by ctest with GRAPHINV_TIME in the environment; Chromium on PATH."""

import dataclasses
import html.parser
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from graphinv_time import measures
from graphinv_time.cli import history as history_command
from graphinv_time.model import records
from graphinv_time.report import history_page
from graphinv_time.report import summaries
import report_fixture
from report_fixture import BASE, BASE_PATHS, MACHINE, runs, scaled, write

TOOL = os.environ["GRAPHINV_TIME"]
HOSTILE = "<img src=x onerror=alert(1)>.txt"
GRAPHS = ["a.txt", HOSTILE]
BUILDS = [dict(name=name, graphinv=f"/opt/{name}/graphinv", graphinv_sha256=name * 4,
               library_path=None, ginac_version="1.8.6", cln_version="1.3.6",
               libginac=f"/opt/{name}/libginac.so.11", libginac_sha256=name * 8,
               libcln="/usr/lib/libcln.so.6", libcln_sha256="cc") for name in ("base", "slow")]


def report(columns, measure="wall", builds=None, machine=MACHINE):
    """The envelope of a report whose column (a build's name, or None) runs
    graph i as `columns[column][i]` ({slot: seconds}, the measure's count or
    None for the same count in every run)."""
    made, counted = [], measures.BY_NAME[measure]
    for build, per_graph in columns.items():
        for graph, (times, count) in enumerate(per_graph):
            figures = ({} if count is None else
                       {counted.field: count, counted.rerun_seconds: 9.0})
            made += [dataclasses.replace(run, build=build, **figures)
                     for run in runs(graph, times, BASE_PATHS)]
    settings = records.Sweep(slots=sorted(BASE), runs_per_slot=3, timeout_seconds=10.0,
                             algorithms=["default"], graphs=GRAPHS,
                             graph_sha256=["ab12"] * len(GRAPHS), graphinv="/usr/bin/graphinv",
                             builds=builds, measure=measure)
    order = settings.planned()
    made.sort(key=lambda run: order.index(run.key))
    timed = records.Report(settings, dict(machine), True,
                           [records.GraphEntry(label, n=4, edges=4) for label in GRAPHS], made)
    return summaries.summarised(timed).to_json()


def series(scratch):
    """Five points: a report, two builds of one batch (a.txt twice as slow
    in the second), two reports of instructions (a.txt counting 10 % more
    in the second); the hostile graph alike throughout."""
    same = (BASE, None)
    documents = {
        "first.json": report({None: [same, same]}),
        "builds.json": report({"base": [same, same], "slow": [(scaled(BASE, 2.0), None), same]},
                              builds=BUILDS, machine=dict(MACHINE, batch="b1", host="h<b>1</b>")),
        "counts_1.json": report({None: [(BASE, 1000), (BASE, 500)]}, "instructions"),
        "counts_2.json": report({None: [(BASE, 1100), (BASE, 500)]}, "instructions"),
    }
    return [write(os.path.join(scratch, name), document) for name, document in documents.items()]


def history(*arguments):
    completed = subprocess.run([TOOL, "history", *arguments], capture_output=True, text=True,
                               timeout=300)
    return completed.returncode, completed.stderr


class Node:
    def __init__(self, tag, attributes):
        self.tag, self.attributes, self.children = tag, attributes, []

    def text(self):
        return "".join(child if isinstance(child, str) else child.text()
                       for child in self.children)

    def find(self, tag, name=None):
        """Every element below of `tag`, of class `name` where given."""
        found = []
        for child in self.children:
            if isinstance(child, Node):
                if child.tag == tag and (name is None or name in
                                         (child.attributes.get("class") or "").split()):
                    found.append(child)
                found += child.find(tag, name)
        return found


class Tree(html.parser.HTMLParser):
    """The element tree of a serialised DOM."""
    VOID = {"meta", "br", "img", "input", "link", "hr", "wbr", "source", "area", "base", "col"}

    def __init__(self, text):
        super().__init__()
        self.root = Node("document", {})
        self.open = [self.root]
        self.feed(text)

    def handle_starttag(self, tag, attributes):
        node = Node(tag, dict(attributes))
        self.open[-1].children.append(node)
        if tag not in self.VOID:
            self.open.append(node)

    def handle_startendtag(self, tag, attributes):
        self.open[-1].children.append(Node(tag, dict(attributes)))

    def handle_endtag(self, tag):
        while len(self.open) > 1 and self.open.pop().tag != tag:
            pass

    def handle_data(self, data):
        self.open[-1].children.append(data)


def browser_dom(page, scratch):
    """The DOM headless Chromium makes of the file `page`, serialised; its
    process group stopped should it hang."""
    chromium = shutil.which("chromium")
    if chromium is None:
        raise AssertionError("no chromium on PATH: scripts/setup.sh --tests installs it")
    command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", f"--user-data-dir={os.path.join(scratch, 'profile')}",
               "--dump-dom", "file://" + os.path.abspath(page)]
    if os.geteuid() == 0:  # Chromium's sandbox refuses to start as root
        command.insert(1, "--no-sandbox")
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=120)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    return output


class EveryMeasure(unittest.TestCase):
    def test_each_counted_measure_has_its_panel_and_its_step(self):
        for measure in measures.BY_NAME.values():
            if measure.rerun is None:
                continue
            with self.subTest(measure=measure.name), tempfile.TemporaryDirectory() as scratch:
                paths = [write(os.path.join(scratch, f"{count}.json"),
                               report({None: [(BASE, count), (BASE, 500)]}, measure.name))
                         for count in (1000, 1100)]
                points, found, refused = history_command.history(paths)
                page = history_page.render(points, found, refused)
                self.assertEqual(list(found[("a.txt", "default")].counts), [measure.name])
                self.assertEqual(page.count(html.escape(measure.axis_label)), 2)
                self.assertEqual([(step["measure"], step["verdict"])
                                  for step in found[("a.txt", "default")].steps],
                                 [(measure.name, measure.more)])


class Page(unittest.TestCase):
    def test_the_browser_shows_a_chart_per_graph_the_steps_and_names_as_text(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "history.html")
            status, error = history(*series(scratch), out)
            self.assertEqual((status, error), (0, ""))
            tree = Tree(browser_dom(out, scratch)).root
        figures = tree.find("figure", "graph")
        self.assertEqual([figure.find("figcaption")[0].text() for figure in figures], GRAPHS)
        # One chart each: a median at all five points, instructions at the last two.
        self.assertEqual([(len(figure.find("svg", "chart")), len(figure.find("circle", "median")),
                           len(figure.find("g", "slower")), len(figure.find("g", "faster")))
                          for figure in figures], [(1, 7, 2, 0), (1, 7, 0, 0)])
        steps = [[cell.text() for cell in line.find("td")]
                 for line in tree.find("table", "steps")[0].find("tbody")[0].find("tr")]
        # Two builds of one report pair by slot, as the report compares them.
        self.assertEqual([(line[0], line[1], line[3], line[9], line[11]) for line in steps],
                         [("2 → 3", "a.txt", "seconds", "slower", "paired"),
                          ("4 → 5", "a.txt", "instructions", "slower", "paired")])
        self.assertEqual(len(tree.find("p", "not-compared")), 1)
        points = tree.find("table", "points")[0].find("tbody")[0].find("tr")
        self.assertEqual([line.find("td")[2].text() for line in points],
                         ["-", "base", "slow", "-", "-"])
        self.assertIn("h<b>1</b>", points[1].text())
        for tag in ("img", "script", "b", "iframe", "object"):
            self.assertEqual(tree.find(tag), [], tag)


def key_series(scratch):
    """Reports whose charts draw each kind of mark in some panel and not in
    another: a step slower then faster, three slots (no interval), slots
    over the limit (at the top edge), and counts alike in every slot (an
    interval of no height)."""
    over = {slot: [None] * 3 if slot >= 3 else values for slot, values in BASE.items()}
    columns = [BASE, scaled(BASE, 2.0), BASE, {slot: BASE[slot] for slot in range(3)}, over]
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


def drawn_in(panel):
    """{word of a panel's key: whether the panel draws that mark}."""
    shown = [circle.find("title")[0].text() for circle in panel.find("circle", "median")]
    return {"dot: median": bool(shown),
            "bar: 95 % interval": bool(panel.find("line", "interval")),
            "top edge: over the limit": any("over the limit" in text for text in shown),
            "red: called slower": bool(panel.find("g", "slower")),
            "green: called faster": bool(panel.find("g", "faster"))}


class Key(unittest.TestCase):
    def test_each_panel_s_key_names_what_it_draws_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "history.html")
            status, error = history(*key_series(scratch), out)
            self.assertEqual((status, error), (0, ""))
            with open(out, encoding="utf-8") as page:
                tree = Tree(page.read()).root
        seen = set()
        for figure in tree.find("figure", "graph"):
            for number, panel in enumerate(figure.find("g", "panel")):
                said = panel.find("text", "key")[0].text().split(", ")
                for word, drawn in drawn_in(panel).items():
                    with self.subTest(graph=figure.find("figcaption")[0].text(), panel=number,
                                      word=word):
                        self.assertEqual(word in said, drawn, said)
                    seen.add((word, drawn))
        # Every mark drawn in some panel, and but the median missing from another.
        self.assertEqual(len(seen), 2 * len(drawn_in(tree)) - 1)


class Refusals(unittest.TestCase):
    def test_a_refused_output_leaves_no_page_and_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            first, *_ = series(scratch)
            linked = os.path.join(scratch, "linked.json")
            os.link(first, linked)
            broken = write(os.path.join(scratch, "broken.json"), {"schema_version": 1})
            out = os.path.join(scratch, "out.html")
            cases = [([first, first], f"{first} is one of the reports read"),
                     ([first, linked], f"{linked} is one of the reports read"),
                     ([broken, out], f"{broken} holds None"),
                     ([first, os.path.join(scratch, "none", "out.html")], "cannot write"),
                     ([os.path.join(scratch, "absent.json"), out], "cannot read"),
                     ([out], "usage: graphinv-time history")]
            with open(first, "rb") as handle:
                before = handle.read()
            for arguments, said in cases:
                with self.subTest(said=said):
                    status, error = history(*arguments)
                    self.assertEqual(status, 2)
                    self.assertTrue(error.startswith("graphinv-time: history: " if
                                                     "usage" not in said else "graphinv-time: "),
                                    error)
                    self.assertIn(said, error)
                    self.assertEqual(sorted(os.listdir(scratch)),
                                     ["broken.json", "builds.json", "counts_1.json",
                                      "counts_2.json", "first.json", "linked.json"])
            with open(first, "rb") as handle:
                self.assertEqual(handle.read(), before)


if __name__ == "__main__":
    unittest.main()
