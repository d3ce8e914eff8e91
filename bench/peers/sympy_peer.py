"""SymPy's columns of the peer comparison: sympy_peer.py ROUTE GRAPH_JSON.

ROUTE "inv" times Matrix.inv() (SymPy orders symbols by name; nothing to
declare). ROUTE "dm" times the domain-matrix route: the inverse over the
field of rational functions in the edge symbols, generators in the order
graphinv creates the symbols (this SymPy, 1.11, has no Matrix.to_DM() nor
inv_den(), which later ones add). Prints "seconds" as soon as the inversion
ends, then "check": the coefficients times the inverse's entries at the
graph's point, summed (see programs.py).
"""

import json
import sys
import time

import sympy
from sympy.polys.domains import QQ
from sympy.polys.matrices import DomainMatrix


def entry(text):
    return sympy.Integer(text) if text.lstrip("-").isdigit() else sympy.Symbol(text)


def invert(graph, route):
    """(seconds, inverse as a function (i, j) -> value at the point); only
    the inversion is timed."""
    rows = [[entry(text) for text in row] for row in graph["rows"]]
    point = {sympy.Symbol(name): sympy.Rational(value) for name, value in graph["point"].items()}
    if route == "inv":
        matrix = sympy.Matrix(rows)
        start = time.perf_counter()
        inverse = matrix.inv()
        seconds = time.perf_counter() - start
        return seconds, lambda i, j: inverse[i, j].xreplace(point)
    field = QQ.frac_field(*[sympy.Symbol(name) for name in graph["symbols"]])
    n = len(rows)
    domain_matrix = DomainMatrix([[field.from_sympy(e) for e in row] for row in rows], (n, n),
                                 field)
    start = time.perf_counter()
    inverse = domain_matrix.inv()
    seconds = time.perf_counter() - start
    return seconds, lambda i, j: field.to_sympy(inverse[i, j].element).xreplace(point)


def main():
    route, path = sys.argv[1], sys.argv[2]
    with open(path) as handle:
        graph = json.load(handle)
    seconds, value_at = invert(graph, route)
    print(f"seconds {seconds:.6f}", flush=True)
    coefficients = graph["coefficients"]
    check = sum(coefficients[i][j] * value_at(i, j)
                for i in range(len(coefficients)) for j in range(len(coefficients)))
    print(f"check {sympy.Rational(check)}")


if __name__ == "__main__":
    main()
