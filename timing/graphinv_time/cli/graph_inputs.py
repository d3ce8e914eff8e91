"""The graphs a sweep times, as given: each read and described by
graphinv's stages, or refused or failed with its message; and the
reference graph timed beside every run (--reference)."""

import dataclasses
import hashlib
import typing

from ..model import records
from ..report import progress
from ..run import graph_description
from ..run import reference_runs
from ..run import streams


class Missing(Exception):
    """graphinv or one of its libraries, or the reference graph, is not
    where graphinv-time looks."""


def warn(text):
    """Writes the line "graphinv-time: `text`" to standard error."""
    progress.message(text)


def read_graph(path):
    """The bytes of the graph at `path` (- or a name of standard input for
    it), read to the end; OSError at the first read that fails."""
    return streams.read_file(path)


@dataclasses.dataclass
class GraphInput:
    """A graph to time: its name in the report, its edge list (None where it
    could not be read), its size as graphinv's stages describe it, and why
    it takes no run (("refused" | "failed", message)), if it takes none."""
    label: str
    data: typing.Optional[bytes] = None
    n: typing.Optional[int] = None
    edges: typing.Optional[int] = None
    outcome: typing.Optional[tuple] = None

    def digest(self):
        """The SHA-256 of its content, by which merge tells one graph from
        another of the same name; None for a graph not read."""
        return None if self.data is None else hashlib.sha256(self.data).hexdigest()

    def entry(self):
        """The graph as the report lists it."""
        if self.outcome is None:
            return records.GraphEntry(self.label, n=self.n, edges=self.edges)
        return records.GraphEntry(self.label, **{self.outcome[0]: self.outcome[1]})


def read_graph_input(path, libraries):
    """The GraphInput of the graph at `path`: read and described by
    graphinv_reference --describe, or with the outcome of a graph that could
    not be read or that graphinv's stages refuse, said on standard error."""
    graph = GraphInput("standard input" if path == "-" else path)
    try:
        graph.data = read_graph(path)
        described = graph_description.describe(graph.data, libraries)
        graph.n, graph.edges = described["n"], described["edges"]
    except OSError as error:
        graph.outcome = ("failed", f"cannot read: {error.strerror}")
    except graph_description.GraphRefused as refusal:
        graph.outcome = ("refused", str(refusal))
    except graph_description.DescriptionFailure as failure:
        graph.outcome = ("failed", str(failure))
    if graph.outcome is not None:
        warn(f"{graph.label}: " + ("refused: " if graph.outcome[0] == "refused" else "")
             + graph.outcome[1])
    return graph


def read_reference(arguments):
    """The --reference graph (reference_runs.Reference), or None where none
    is given; Missing for one that cannot be read or timed."""
    if arguments.reference is None:
        return None
    graph = read_graph_input(arguments.reference, arguments.libraries)
    if graph.outcome is not None:
        raise Missing(f"--reference {graph.label}: {graph.outcome[1]}")
    return reference_runs.Reference(graph.label, graph.data, graph.digest())
