"""SymPy's column of the peer comparison: sympy_peer.py ROUTE GRAPH_JSON.

ROUTE "inv" times Matrix.inv(); ROUTE "dm" times the domain-matrix route,
the inverse over the field of rational functions in the edge symbols (this
SymPy, 1.11, has no Matrix.to_DM() nor inv_den(), which later ones add).
Prints "seconds", then element (0, n-1) of the inverse and its trace at the
graph's point.
"""

import json
import sys
import time

import sympy
from sympy.polys.matrices import DomainMatrix


def build_matrix(graph):
    def entry(text):
        return sympy.Integer(text) if text.lstrip("-").isdigit() else sympy.Symbol(text)
    return sympy.Matrix([[entry(text) for text in row] for row in graph["rows"]])


def invert(matrix, route):
    """(seconds, inverse as a Matrix); only the inversion is timed."""
    if route == "inv":
        start = time.perf_counter()
        inverse = matrix.inv()
        return time.perf_counter() - start, inverse
    domain_matrix = DomainMatrix.from_Matrix(matrix).to_field()
    start = time.perf_counter()
    inverse = domain_matrix.inv()
    seconds = time.perf_counter() - start
    return seconds, inverse.to_Matrix()


def main():
    route, path = sys.argv[1], sys.argv[2]
    with open(path) as handle:
        graph = json.load(handle)
    matrix = build_matrix(graph)
    seconds, inverse = invert(matrix, route)
    point = {sympy.Symbol(name): sympy.Rational(value) for name, value in graph["point"].items()}
    n = matrix.rows
    element = sympy.cancel(inverse[0, n - 1].subs(point))
    trace = sympy.cancel(sum(inverse[i, i].subs(point) for i in range(n)))
    print(f"seconds {seconds:.6f}")
    print(f"element {element}")
    print(f"trace {trace}")


if __name__ == "__main__":
    main()
