"""Reports and a browser for the tests of graphinv-time history: hand-
written reports of builds and of one graphinv each (report_fixture.py),
history and compare run as a user runs them, and the DOM headless Chromium
makes of a page, as an element tree.

GRAPHINV_TIME in the environment names the tool; Chromium is on PATH."""

import dataclasses
import html.parser
import json
import os
import re
import shutil
import signal
import subprocess

from graphinv_time.model import records
from graphinv_time.report import summaries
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
