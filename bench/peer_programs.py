"""The programs that invert one graph's matrix in each peer system.

Every writer takes a `graph` (the matrix of E - I as rows of entry strings,
the edge symbols in node order, the point as {symbol: "p/q"}) and returns
(command, script text). Each script builds the same matrix, times the
inversion alone inside the peer, and prints the inversion seconds, element
(0, n-1) of the inverse and its trace, both at the point, as exact rationals.
Start-up and parsing of the script are never inside the timed interval.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


def _flat_entries(graph):
    return [entry for row in graph["rows"] for entry in row]


def ginsh_program(graph):
    """ginsh's time() measures the CPU time of the evaluation it wraps; the
    three results print as the last three lines, in order."""
    n = len(graph["rows"])
    rows = ",".join("[" + ",".join(row) + "]" for row in graph["rows"])
    point = ",".join(f"{name}=={value}" for name, value in graph["point"].items())
    script = (f"M = [{rows}]:\n"
              "time(B = inverse(M));\n"
              f"normal(subs(op(B, {n - 1}), {{{point}}}));\n"
              f"normal(subs(trace(B), {{{point}}}));\n"
              "quit;\n")
    return ["ginsh"], script


def _singular_evaluation(element, trace, graph):
    """Singular code that evaluates the strings `element` and `trace` (names
    of string variables) in a plain rational ring where every edge symbol is
    a number set to its value at the point."""
    lines = ["ring Q = 0, (x), dp;"]
    lines += [f"number {name} = {value};" for name, value in graph["point"].items()]
    lines += [f'execute("number e = " + {element} + ";");',
              f'execute("number tr = " + {trace} + ";");',
              '"element " + string(e);', '"trace " + string(tr);']
    return lines


def _singular_program(graph, ring, inversion, element, trace):
    """A Singular script: the matrix A in `ring`, the statement `inversion`
    timed on the wall clock in microseconds, then the expressions `element`
    and `trace` (Singular string expressions) evaluated at the point."""
    n = len(graph["rows"])
    lines = ['LIB "linalg.lib";', ring,
             f"matrix A[{n}][{n}] = {', '.join(_flat_entries(graph))};",
             'system("--ticks-per-sec", 1000000);',
             "int t0 = rtimer;", inversion, "int t1 = rtimer;",
             f"string es = {element};", f"string ts = {trace};"]
    lines += _singular_evaluation("es", "ts", graph)
    lines += ['"micros " + string(t1 - t0);', "quit;"]
    return ["Singular", "-q", "--no-rc", "--no-warn"], "\n".join(lines) + "\n"


def singular_parameters_program(graph):
    """The symbols as parameters of the coefficient field, inverse() from
    linalg.lib: entries come back as reduced fractions."""
    n = len(graph["rows"])
    return _singular_program(graph, f"ring R = (0, {', '.join(graph['symbols'])}), (x), dp;",
                             "matrix B = inverse(A);", f"string(B[1, {n}])", "string(trace(B))")


def singular_inverse_b_program(graph):
    """The symbols as ring variables, inverse_B() from linalg.lib: the
    adjugate and the determinant, entries not reduced one by one."""
    n = len(graph["rows"])
    return _singular_program(
        graph, f"ring R = 0, ({', '.join(graph['symbols'])}), dp;", "list L = inverse_B(A);",
        f'"(" + string(L[1][1, {n}]) + ")/(" + string(L[2]) + ")"',
        '"(" + string(trace(L[1])) + ")/(" + string(L[2]) + ")"')


def maxima_program(graph):
    """ratmx: true keeps the entries as reduced rational functions, like
    GiNaC's; elapsed_real_time() brackets invert() alone."""
    n = len(graph["rows"])
    rows = ", ".join("[" + ", ".join(row) + "]" for row in graph["rows"])
    point = ", ".join(f"{name} = {value}" for name, value in graph["point"].items())
    script = "\n".join([
        "display2d: false$", "linel: 1000000$", "ratmx: true$",
        f"M: matrix({rows})$",
        "t0: elapsed_real_time()$", "B: invert(M)$", "t1: elapsed_real_time()$",
        f"pt: [{point}]$",
        'print("seconds", t1 - t0)$',
        f'print("element", ratsimp(subst(pt, B[1, {n}])))$',
        'print("trace", ratsimp(subst(pt, mat_trace(B))))$',
    ]) + "\n"
    return ["maxima", "--very-quiet", "--batch=SCRIPT"], script


def pari_program(graph):
    """M^-1 in gp; getwalltime() has millisecond resolution."""
    n = len(graph["rows"])
    rows = "; ".join(", ".join(row) for row in graph["rows"])
    names = ", ".join(graph["point"].keys())
    values = ", ".join(graph["point"].values())
    script = "\n".join([
        "default(parisizemax, 2000000000);",
        f"M = [{rows}];",
        "t0 = getwalltime();", "B = M^-1;", "t1 = getwalltime();",
        'print("seconds ", (t1 - t0) / 1000.);',
        f'print("element ", substvec(B[1, {n}], [{names}], [{values}]));',
        f'print("trace ", substvec(trace(B), [{names}], [{values}]));',
        "quit;",
    ]) + "\n"
    return ["gp", "-q", "-f", "SCRIPT"], script


def sympy_program(route):
    """Debian's SymPy (the system interpreter, isolated from any other
    installation) running bench/sympy_peer.py with the graph as JSON."""
    def writer(graph):
        import json
        return (["/usr/bin/python3", "-I", os.path.join(HERE, "sympy_peer.py"), route,
                 "SCRIPT"], json.dumps(graph))
    return writer


# Column name, Debian package, writer, what the column's time covers.
PEERS = [
    ("ginsh", "ginac-tools", ginsh_program, "`time(B = inverse(M))`, CPU seconds"),
    ("Singular inverse", "singular", singular_parameters_program,
     "symbols as field parameters, `inverse(A)` (linalg.lib), `rtimer`"),
    ("Singular inverse_B", "singular", singular_inverse_b_program,
     "symbols as ring variables, `inverse_B(A)` (adjugate and determinant), `rtimer`"),
    ("Maxima", "maxima", maxima_program,
     "`ratmx: true`, `invert(M)`, `elapsed_real_time()`"),
    ("SymPy inv", "python3-sympy", sympy_program("inv"), "`Matrix.inv()`, `perf_counter`"),
    ("SymPy DM", "python3-sympy", sympy_program("dm"),
     "`DomainMatrix.from_Matrix(M).to_field().inv()`, `perf_counter`"),
    ("PARI/GP", "pari-gp", pari_program, "`M^-1`, `getwalltime()` (ms)"),
]
