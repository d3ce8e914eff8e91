"""A graph's matrix as the program's own stages build it, for the Python
side: graphinv_reference --describe reads the edge list as graphinv does and
writes, after the stages' progress lines, one line of JSON (see
timing/matrix_description.h). graphinv-time and the peer comparison take
their model of a graph from here rather than parsing the format themselves.
Python's standard library only."""

import json
import os

from . import child_process, graphinv_run

REFERENCE = "graphinv_reference"
# Building a matrix takes far less than inverting it; a description still
# going after this long is a failure.
LIMIT_SECONDS = 600.0


class GraphRefused(Exception):
    """An edge list graphinv refuses; the message is graphinv's own line
    ("graphinv: line N: ...")."""


class DescriptionFailure(Exception):
    """graphinv_reference could not describe the graph for another reason
    (not found, a failed read or write); the message says which."""


def describe(graph_bytes, libraries_dir):
    """The description of the edge list `graph_bytes` by the
    graphinv_reference in `libraries_dir`: {"n", "edges", "rows" (lists of
    element strings, as GiNaC prints them), "symbols" (the edge symbols' names
    row by row), "creation_order" (the same names in the order the stages
    created the symbols)}. A name's bytes from 0x80 up come back one character
    each (U+0080 to U+00FF): name.encode("latin-1") gives the bytes back.
    Raises GraphRefused or DescriptionFailure (and signals.Interrupted for
    a stopping signal)."""
    program = os.path.join(libraries_dir, REFERENCE)
    try:
        completed = child_process.run_child([program, "--describe"], graph_bytes, None,
                                           limit=LIMIT_SECONDS)
    except graphinv_run.RunFailure as failure:
        raise DescriptionFailure(str(failure))
    if completed is None:
        raise DescriptionFailure(f"{program} --describe took over {LIMIT_SECONDS:g} s")
    returncode, stdout, stderr = completed
    message = graphinv_run.last_line(stderr)
    if returncode == graphinv_run.REFUSED_STATUS:
        raise GraphRefused(message)
    if returncode != 0:
        raise DescriptionFailure(message or child_process.ended_text(program, returncode))
    lines = stdout.decode("ascii", errors="replace").splitlines()
    try:
        return json.loads(lines[-1])
    except (IndexError, ValueError):
        raise DescriptionFailure(f"{program} --describe wrote no description")
