"""What a run of graphinv that ended with status 0 must have written to
standard output for graphinv-time to take its figures: graphinv's lines,
whole. Python's standard library only."""

import re

# The whole standard output of a run that succeeded, a pattern a line:
# graphinv's fixed lines (without -v), and graphinv_reference's for another
# algorithm.
GRAPHINV_OUTPUT = ("Building the names_map", "Building the adjacency matrix", "Trying inversion",
                   "-?[0-9]+ seconds to invert", "Trying copying", "Trying multiplication by -1",
                   "Success")
REFERENCE_OUTPUT = ("Building the names_map", "Building the adjacency matrix",
                    "seconds [0-9.e+-]+")


def mismatch(stdout, expected, program):
    """None where `stdout` is the lines `expected` (a pattern each), each
    ended; else a line naming `program` and the first line that differs."""
    text = stdout.decode(errors="replace")
    if re.fullmatch("".join(f"{pattern}\n" for pattern in expected), text):
        return None
    pieces = text.split("\n")
    lines = [piece + "\n" for piece in pieces[:-1]] + ([pieces[-1]] if pieces[-1] else [])
    index = next((index for index, pattern in enumerate(expected)
                  if index >= len(lines) or not re.fullmatch(f"{pattern}\n", lines[index])),
                 len(expected))
    shown = safe_line(lines[index]) if index < len(lines) else "missing"
    return (f"{program} ended with status 0 but did not write graphinv's output: "
            f"line {index + 1} is {shown}")


def safe_line(line, limit=80):
    """`line` quoted for a one-line message: shortened, its controls escaped."""
    return ascii(line if len(line) <= limit else line[:limit] + "...")
