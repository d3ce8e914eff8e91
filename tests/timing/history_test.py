"""graphinv-time history on hand-written reports (report_fixture.py): the
page opened in headless Chromium, whose DOM must open on a table of each
graph and build against the baseline and against its control (compare's
own verdicts, same path, same work), a chart per graph and measure naming
the builds on its x axis with no two labels overlapping, the functions
that moved, and a graph named as markup left as text; and the outputs and
names history refuses, each without a page or a temporary file left
behind.

Run by ctest with GRAPHINV_TIME in the environment; Chromium on PATH."""

import dataclasses
import html.parser
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from graphinv_time.model import records
from graphinv_time.report import summaries
import report_fixture
from report_fixture import BASE, BASE_PATHS, MACHINE, runs, scaled, write

TOOL = os.environ["GRAPHINV_TIME"]
HOSTILE = "<img src=x onerror=alert(1)>.txt"
GRAPHS = ["a.txt", HOSTILE]


def build(name):
    """A build's identity as a report of builds records it."""
    return dict(name=name, graphinv=f"/opt/{name}/graphinv", graphinv_sha256=name * 4,
                library_path=None, ginac_version="1.8.6", cln_version="1.3.6",
                libginac=f"/opt/{name}/libginac.so.11", libginac_sha256=name * 8,
                libcln="/usr/lib/libcln.so.6", libcln_sha256="cc")


def report(columns, measure="wall", builds=None, machine=MACHINE, functions=None):
    """The envelope of a report whose column (a build's name, or None) runs
    graph i as `columns[column][i]` ({slot: seconds}, instructions or None
    for the same count in every run); `functions(column, graph)` the
    functions' counts of its runs, where given."""
    made = []
    for column, per_graph in columns.items():
        for graph, (times, count) in enumerate(per_graph):
            made += [dataclasses.replace(
                run, build=column, instructions=count,
                callgrind_seconds=None if count is None else 9.0,
                functions=functions(column, graph) if functions else None)
                for run in runs(graph, times, BASE_PATHS)]
    settings = records.Sweep(slots=sorted(BASE), runs_per_slot=3, timeout_seconds=10.0,
                             algorithms=["default"], graphs=GRAPHS,
                             graph_sha256=["ab12"] * len(GRAPHS), graphinv="/usr/bin/graphinv",
                             builds=builds and [build(name) for name in builds],
                             measure=measure)
    order = settings.planned()
    made.sort(key=lambda run: order.index(run.key))
    timed = records.Report(settings, dict(machine), True,
                           [records.GraphEntry(label, n=4, edges=4) for label in GRAPHS], made)
    return summaries.summarised(timed).to_json()


SAME = (BASE, None)


def builds_series(scratch):
    """A report of three builds, its runs counted too: "base-patch" (whose
    control is "base" by its name) twice as slow on a.txt and counting 10 %
    more there, "other" alike to "base"; then a report of instructions of
    "base" alone, by its digests the same build."""
    alike = [(BASE, 1000), (BASE, 500)]
    columns = {"base": alike, "base-patch": [(scaled(BASE, 2.0), 1100), (BASE, 500)],
               "other": alike}
    counted = dict(MACHINE, graphinv_sha256="base" * 4, ginac_sha256="base" * 8,
                   cln_sha256="cc")
    documents = {"builds.json": report(columns, builds=list(columns),
                                       machine=dict(MACHINE, batch="b1", host="h<b>1</b>")),
                 "counts-base.json": report({None: alike}, "instructions", machine=counted)}
    return [write(os.path.join(scratch, name), document) for name, document in documents.items()]


def reports_series(scratch):
    """Four reports of one graphinv each: seconds, then a.txt twice as slow;
    instructions, then a.txt counting 10 % more."""
    documents = {"first.json": report({None: [SAME, SAME]}),
                 "later.json": report({None: [(scaled(BASE, 2.0), None), SAME]}),
                 "counts_1.json": report({None: [(BASE, 1000), (BASE, 500)]}, "instructions"),
                 "counts_2.json": report({None: [(BASE, 1100), (BASE, 500)]}, "instructions")}
    return [write(os.path.join(scratch, name), document) for name, document in documents.items()]


def history(*arguments):
    completed = subprocess.run([TOOL, "history", *arguments], capture_output=True, text=True,
                               timeout=300)
    return completed.returncode, completed.stderr


def compared(old, new):
    """graphinv-time compare's JSON rows of NEW against OLD, by graph."""
    completed = subprocess.run([TOOL, "compare", "--format", "json", old, new],
                               capture_output=True, text=True, timeout=300)
    return {row["graph"]: row for row in json.loads(completed.stdout)["results"]["comparisons"]}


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


def browser_dom(page, scratch, script=None):
    """The DOM headless Chromium makes of the file `page`, serialised, with
    `script` run at its end where given (the page's policy, which forbids
    any, left out of that copy); its process group stopped should it hang."""
    if script is not None:
        with open(page, encoding="utf-8") as handle:
            text = re.sub(r'<meta http-equiv="Content-Security-Policy"[^>]*>', "", handle.read())
        page = os.path.join(scratch, "scripted.html")
        with open(page, "w", encoding="utf-8") as handle:
            handle.write(text.replace("</body>", f"<script>{script}</script></body>"))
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


def cells_of(tree, name):
    """{heading: [cell Node by row]} of the page's table of class `name`,
    and the rows' first cells' text."""
    found = tree.find("table", name)[0]
    headings = [cell.text() for cell in found.find("th")]
    lines = [line.find("td") for line in found.find("tbody")[0].find("tr")]
    return ({heading: [line[index] for line in lines] for index, heading in enumerate(headings)},
            [line[0].text() for line in lines])


def said(cell):
    """(verdict by measure, work word or None) of a pair's cell."""
    verdicts = {line.attributes["data-measure"]: line.find("span", "verdict")[0].text()
                for line in cell.find("div", "measure")}
    work = cell.find("span", "work")
    return verdicts, work[0].text().split(" ×")[0] if work else None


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
