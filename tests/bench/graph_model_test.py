"""The peer comparison's model of a graph is the program's own: for edge
lists that graphinv takes in its less common forms, peers/study.py gets the n
and the matrix that `graphinv -v` prints, and a refused list is refused with
graphinv's own line. Run by ctest with bench/ on PYTHONPATH, GRAPHINV naming
the executable and GRAPHINV_BUILD its build tree."""

import os
import subprocess
import tempfile
import unittest

from peers import study as peers_study
from graphinv_time.run import graph_description

GRAPHINV = os.environ["GRAPHINV"]
BUILD = os.environ["GRAPHINV_BUILD"]


def graphinv_verbose(edge_list):
    """(names, rows) as `graphinv -v` prints them: the listing on standard
    output after the indexing line, the matrix dump's cells on standard error."""
    completed = subprocess.run([GRAPHINV, "-v"], input=edge_list, capture_output=True, check=True)
    listing = completed.stdout.decode().splitlines()[1]
    rows = [[cell.strip() for cell in line.split("\t")[:-1]]
            for line in completed.stderr.decode().splitlines()]
    # Each name is followed by a space; an empty name is a node too.
    return listing.split(" ")[:-1], rows


class GraphModel(unittest.TestCase):
    def test_bench_peers_takes_the_matrix_graphinv_builds(self):
        cases = [
            ("a tab-separated line and a line of three tokens", b"a b\nb\tc\nc a d\n"),
            ("a repeated edge, a loop and a line ending in CRLF", b"b a\na a\r\nb a\nc b\n"),
            ("a space and a tab in a row, which make an empty name, and a blank line",
             b"x \t y\n\ny\tz  w\n"),
        ]
        for name, edge_list in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as scratch:
                path = os.path.join(scratch, "graph.txt")
                with open(path, "wb") as handle:
                    handle.write(edge_list)
                names, rows = graphinv_verbose(edge_list)
                edge_text, graph = peers_study.peer_graph(BUILD, "file", path, scratch)
                self.assertEqual(edge_text, edge_list)
                self.assertEqual(len(graph["rows"]), len(names))
                self.assertEqual(graph["rows"], rows)
                placed = {cell for row in rows for cell in row if cell.startswith("r_")}
                self.assertEqual(sorted(graph["symbols"]), sorted(placed))

    def test_a_refused_list_is_refused_with_graphinv_s_own_line(self):
        for name, edge_list in [("a line of one name", b"a b\nc\n"),
                                ("a comma for a separator", b"a,b\n")]:
            with self.subTest(name):
                completed = subprocess.run([GRAPHINV], input=edge_list, capture_output=True)
                with self.assertRaises(graph_description.GraphRefused) as refused:
                    graph_description.describe(edge_list, os.path.join(BUILD, "timing"))
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(str(refused.exception), completed.stderr.decode().strip())


if __name__ == "__main__":
    unittest.main()
