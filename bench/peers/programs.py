"""The programs that invert one graph's matrix in each peer system.

Every writer takes a `graph` and returns (command, script text); a command
part "SCRIPT" is replaced by the path of the script, otherwise the script is
the program's standard input. The graph holds:

- "rows": the matrix E - I as rows of entry strings ("0", "-1", "r_a_b");
- "symbols": the edge symbols in the order graphinv creates them (edge
  order), which every script declares them in, where the system lets it;
- "point": {symbol: "p/q"}, and "coefficients": n rows of n integers;
- "seconds_file": a path for systems whose output is not flushed.

Each script builds the matrix, times the inversion alone on the wall clock
inside the peer, writes "seconds S" (or "micros U") at once, on standard
output or, for Giac and FriCAS, into the seconds file, so that the caller's
limit bounds the inversion and not the check. It then writes "check V" (FriCAS
into the seconds file too, after the time again): the
sum of coefficient (i, j) times element (i, j) of the inverse, every element
evaluated at the point first, as an exact rational. Start-up and parsing of
the script are never inside the timed interval.
"""

import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def _flat(rows):
    return [entry for row in rows for entry in row]


def _size(graph):
    return len(graph["rows"])


def _singular_check_in_rationals(expression_list):
    """Singular lines that evaluate, in a ring of plain rationals where each
    edge symbol is a number, the strings of `expression_list` (a Singular
    list of strings, one per entry, row by row) times their coefficients."""
    return ["number check = 0;", "int k;",
            f"for (k = 1; k <= size({expression_list}); k++) {{",
            f'  execute("check = check + coefficient[k] * (" + {expression_list}[k] + ");");',
            "}", '"check " + string(check);']


def _singular_program(graph, ring, inversion, entry_strings):
    """A Singular script: the matrix A in `ring`, the statement `inversion`
    timed on the wall clock in microseconds, then `entry_strings` (lines that
    fill the list `es` with the strings of the inverse's entries at the
    point's symbols) evaluated in rationals."""
    n = _size(graph)
    lines = ['LIB "linalg.lib";', ring,
             f"matrix A[{n}][{n}] = {', '.join(_flat(graph['rows']))};",
             'system("--ticks-per-sec", 1000000);',
             "int t0 = rtimer;", inversion, "int t1 = rtimer;",
             '"micros " + string(t1 - t0);']
    lines += entry_strings
    lines += ["ring Q = 0, (x), dp;"]
    lines += [f"number {name} = {value};" for name, value in graph["point"].items()]
    coefficients = ", ".join(str(c) for c in _flat(graph["coefficients"]))
    lines += [f"intvec coefficient = {coefficients};"]
    lines += _singular_check_in_rationals("es")
    lines += ["quit;"]
    return ["Singular", "-q", "--no-rc", "--no-warn"], "\n".join(lines) + "\n"


def _singular_entry_strings(entry):
    """Lines filling `es` with string(`entry`) for each (i, j), where entry
    is a format of i and j."""
    return ["list es;", "int i; int j;",
            "for (i = 1; i <= nrows(A); i++) { for (j = 1; j <= ncols(A); j++) {",
            f"  es = insert(es, {entry}, size(es));", "} }"]


def singular_parameters_program(graph):
    """The symbols as parameters of the coefficient field, inverse() from
    linalg.lib: entries come back as reduced fractions."""
    return _singular_program(
        graph, f"ring R = (0, {', '.join(graph['symbols'])}), (x), dp;", "matrix B = inverse(A);",
        _singular_entry_strings("string(B[i, j])"))


def singular_inverse_b_program(graph):
    """The symbols as ring variables, inverse_B() from linalg.lib: the
    adjugate and the determinant, entries not reduced one by one."""
    return _singular_program(
        graph, f"ring R = 0, ({', '.join(graph['symbols'])}), dp;", "list L = inverse_B(A);",
        ['string d = "(" + string(L[2]) + ")";'] +
        _singular_entry_strings('"(" + string(L[1][i, j]) + ")/" + d'))


def maxima_program(graph):
    """ratmx: true keeps the entries as reduced rational functions, like
    GiNaC's; ratvars declares the symbols' order; the Lisp system's
    gettimeofday brackets invert() alone (elapsed_real_time() counts in GCL's
    10 ms steps)."""
    rows = ", ".join("[" + ", ".join(row) + "]" for row in graph["rows"])
    coefficients = ", ".join("[" + ", ".join(str(c) for c in row) + "]"
                             for row in graph["coefficients"])
    point = ", ".join(f"{name} = {value}" for name, value in graph["point"].items())
    script = "\n".join([
        "display2d: false$", "linel: 1000000$", "ratmx: true$",
        ":lisp (defun $wallclock () (si::gettimeofday))",
        f"ratvars({', '.join(graph['symbols'])})$",
        f"M: matrix({rows})$",
        "t0: wallclock()$", "B: invert(M)$", "t1: wallclock()$",
        'print("seconds", t1 - t0)$', ":lisp (finish-output)",
        f"C: matrix({coefficients})$",
        # psubst substitutes every symbol in one pass; subst would rebuild
        # the whole matrix once per symbol.
        f"V: psubst([{point}], B)$",
        'print("check", rat(apply("+", flatten(args(C * V)))))$',
    ]) + "\n"
    return ["maxima", "--very-quiet", "--batch=SCRIPT"], script


def pari_program(graph):
    """M^-1 in gp, the symbols first named in graphinv's order (gp orders
    variables by creation); getwalltime() has millisecond resolution."""
    rows = "; ".join(", ".join(row) for row in graph["rows"])
    coefficients = "; ".join(", ".join(str(c) for c in row) for row in graph["coefficients"])
    names = ", ".join(graph["point"].keys())
    values = ", ".join(graph["point"].values())
    script = "\n".join([
        "default(parisizemax, 2000000000);",
        f"symbols = [{', '.join(graph['symbols'])}];",
        f"M = [{rows}];",
        "t0 = getwalltime();", "B = M^-1;", "t1 = getwalltime();",
        'print("seconds ", (t1 - t0) / 1000.);',
        f"C = [{coefficients}];",
        f"V = substvec(B, [{names}], [{values}]);",
        'print("check ", sum(i = 1, #C, sum(j = 1, #C, C[i, j] * V[i, j])));',
        "quit;",
    ]) + "\n"
    return ["gp", "-q", "-f", "SCRIPT"], script


def giac_program(graph):
    """inv(M) in Giac on one thread (as every other column runs), timed by
    time(), whose second value is the wall clock; Giac orders the variables
    itself."""
    rows = ", ".join("[" + ", ".join(row) + "]" for row in graph["rows"])
    coefficients = ", ".join("[" + ", ".join(str(c) for c in row) + "]"
                             for row in graph["coefficients"])
    names = ", ".join(graph["point"].keys())
    values = ", ".join(graph["point"].values())
    script = "\n".join([
        "threads:=1;",
        f"M:=[{rows}];",
        "T:=time(B:=inv(M));",
        f'f:=fopen("{graph["seconds_file"]}");',
        'fprint(f,Unquoted,"seconds "+string(T[1])+"\\n");',
        "fclose(f);",
        f"C:=[{coefficients}];",
        f"V:=subst(B,[{names}],[{values}]);",
        'print("check "+string(normal(sum(flatten(C .* V)))));',
    ]) + "\n"
    return ["giac", "SCRIPT"], script


def fricas_program(graph):
    """inverse(M) in FriCAS over fractions of polynomials whose variables are
    declared in graphinv's order (OrderedVariableList), timed by the Lisp
    system's gettimeofday (GCL's own real-time clock counts in 10 ms steps)."""
    symbols = ", ".join(graph["symbols"])
    rows = ", ".join("[" + ", ".join(entry if not entry.startswith("r_") else
                                     f"(({entry} :: V) :: P) :: D" for entry in row) + "]"
                     for row in graph["rows"])
    coefficients = ", ".join("[" + ", ".join(str(c) for c in row) + "]"
                             for row in graph["coefficients"])
    names = ", ".join(f"{name} :: V" for name in graph["point"])
    values = ", ".join(graph["point"].values())
    script = "\n".join([
        ")set messages autoload off",
        ")set output algebra off",
        ")lisp (defun |graphinvMicros| () (round (* 1000000 (si::gettimeofday))))",
        f"V := OrderedVariableList([{symbols}])",
        "P := SparseMultivariatePolynomial(Integer, V)",
        "D := Fraction(P)",
        f"M : Matrix(D) := matrix([{rows}])",
        "t0 := integer(graphinvMicros()$Lisp)",
        "B := inverse(M) :: Matrix(D)",
        "t1 := integer(graphinvMicros()$Lisp)",
        'timed := concat("micros ", string(t1 - t0))',
        f'tf : TextFile := open("{graph["seconds_file"]}"::FileName, "output")',
        "writeLine!(tf, timed)",
        "close!(tf)",
        "Q := SparseMultivariatePolynomial(Fraction(Integer), V)",
        "at : P -> Fraction(Integer)",
        f"at(p) == ground(eval(p :: Q, [{names}], [{values}]))",
        f"C : Matrix(Integer) := matrix([{coefficients}])",
        "s : Fraction(Integer) := 0",
        "for i in 1..nrows(C) repeat for j in 1..ncols(C) repeat "
        "s := s + C(i, j) * at(numer(B(i, j))) / at(denom(B(i, j)))",
        # Into the file again, the time first: FriCAS's own output would wrap a
        # long number over several lines.
        f'tf := open("{graph["seconds_file"]}"::FileName, "output")',
        "writeLine!(tf, timed)",
        'writeLine!(tf, concat("check ", unparse(s :: InputForm)))',
        "close!(tf)",
        ")quit",
    ]) + "\n"
    return ["fricas", "-nosman"], script


def sympy_program(route):
    """Debian's SymPy (the system interpreter, isolated from any other
    installation) running bench/peers/sympy_peer.py with the graph as JSON."""
    def writer(graph):
        return (["/usr/bin/python3", "-I", os.path.join(HERE, "sympy_peer.py"), route,
                 "SCRIPT"], json.dumps(graph))
    return writer


# Column name, Debian package, writer, what the column's time covers.
PEERS = [
    ("Singular inverse", "singular", singular_parameters_program,
     "symbols as field parameters, `inverse(A)` (linalg.lib), `rtimer` (µs)"),
    ("Singular inverse_B", "singular", singular_inverse_b_program,
     "symbols as ring variables, `inverse_B(A)` (adjugate and determinant, entries not "
     "reduced), `rtimer` (µs)"),
    ("Maxima", "maxima", maxima_program,
     "`ratmx: true`, `ratvars` in graphinv's order, `invert(M)`, GCL's `si::gettimeofday`"),
    ("SymPy inv", "python3-sympy", sympy_program("inv"),
     "`Matrix.inv()`, `perf_counter`; SymPy orders symbols by name"),
    ("SymPy DM", "python3-sympy", sympy_program("dm"),
     "`DomainMatrix` over `QQ.frac_field(symbols in graphinv's order)`, `.inv()`, "
     "`perf_counter`"),
    ("PARI/GP", "pari-gp", pari_program,
     "`M^-1`, variables created in graphinv's order, `getwalltime()` (ms)"),
    ("Giac", "xcas", giac_program,
     "`inv(M)`, `threads:=1`, wall-clock part of `time()`; Giac orders the variables itself"),
    ("FriCAS", "fricas", fricas_program,
     "`inverse(M)` over `Fraction(SparseMultivariatePolynomial(Integer, "
     "OrderedVariableList(symbols in graphinv's order)))`, GCL's `si::gettimeofday`"),
]
