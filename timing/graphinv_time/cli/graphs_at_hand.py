"""A report's graph entries checked against the graph files at hand, for
compare and merge: where an entry names a file (from the working directory)
whose SHA-256 is the entry's digest, the report's size must be the one
graphinv's stages give that file. A file missing, unreadable or changed
since says nothing about the report, and neither does a graph the
reference inversion cannot describe (not built, say)."""

import hashlib
import os

from ..run import graph_description
from ..run import streams


class SizeAtHand:
    """The sizes of the files at hand, each described once by digest with
    the graphinv_reference in `libraries_dir`."""

    def __init__(self, libraries_dir):
        self.libraries_dir = libraries_dir
        self.sizes = {}

    def size(self, name, digest):
        """(n, edges) of the file `name` if its content has the SHA-256
        `digest` and the reference describes it, else None."""
        if digest in self.sizes:
            return self.sizes[digest]
        try:
            if not os.path.isfile(name) or os.path.getsize(name) > streams.MAX_INPUT_BYTES:
                return None
            data = streams.read_file(name)
        except OSError:
            return None
        if hashlib.sha256(data).hexdigest() != digest:
            return None
        try:
            described = graph_description.describe(data, self.libraries_dir)
        except (graph_description.GraphRefused, graph_description.DescriptionFailure):
            described = None
        self.sizes[digest] = None if described is None else (described["n"], described["edges"])
        return self.sizes[digest]

    def mismatch(self, report, source):
        """The message for the first timed graph of `report` (read from
        `source`) whose file at hand has another size, else None."""
        for index, (entry, digest) in enumerate(zip(report.graphs, report.settings.graph_sha256)):
            if not entry.timed or not digest:
                continue
            size = self.size(entry.graph, digest)
            if size is not None and size != (entry.n, entry.edges):
                return (f"{source}: results.graphs[{index}]: {entry.n} nodes and {entry.edges} "
                        f"edges, but {entry.graph}, the file at hand with its digest, has "
                        f"{size[0]} nodes and {size[1]} edges")
        return None
