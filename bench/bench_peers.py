#!/usr/bin/env python3
"""The peer comparison behind `make bench-peers`.

Runs the same generated graphs through graphinv's own stages (the
graphinv_reference program, which times matrix::inverse() alone) and through
each peer in bench/peer_programs.py, one graph after another so that every
ratio compares runs made at nearly the same moment. Each run has a time
limit; once a column reaches it on a family, the larger sizes of that family
are not tried in that column. Every answer is checked against GiNaC's at a
random rational point. Writes peers.md and peers.json.
"""

import argparse
import fractions
import json
import os
import random
import sys
import tempfile

import bench_common
import peer_programs

GRAPHS = [
    ("cycle", 5), ("cycle", 10), ("cycle", 20), ("cycle", 40),
    ("chain", 5), ("chain", 10), ("chain", 20), ("chain", 50), ("chain", 100),
    ("bidirectional_chain", 4), ("bidirectional_chain", 6), ("bidirectional_chain", 8),
    ("bidirectional_chain", 10),
    ("grid", 4), ("grid", 9),
    ("star", 5), ("star", 10), ("star", 20),
    ("complete", 3), ("complete", 4), ("complete", 5),
    ("random_sparse", 6), ("random_sparse", 8), ("random_sparse", 10),
]

GRAPHINV_ATTEMPTS = 3

VERSIONED_PACKAGES = ["libginac11", "ginac-tools", "singular", "maxima", "python3-sympy",
                      "pari-gp"]


def matrix_of(edges):
    """The peers' description of E - I: nodes numbered in byte order of their
    names, symbol r_<source>_<target> per edge (a later edge replacing an
    earlier one), -1 on the diagonal, and a random rational point."""
    names = sorted({name for edge in edges for name in edge}, key=lambda name: name.encode())
    index = {name: position for position, name in enumerate(names)}
    rows = [["0"] * len(names) for _ in names]
    for source, target in edges:
        rows[index[source]][index[target]] = f"r_{source}_{target}"
    for position in range(len(names)):
        rows[position][position] = "-1"
    symbols = [entry for row in rows for entry in row if entry.startswith("r_")]
    return rows, symbols


def random_point(symbols, seed):
    draw = random.Random(seed)
    return {name: f"{draw.choice([-1, 1]) * draw.randint(1, 97)}/{draw.randint(1, 97)}"
            for name in symbols}


def parse_answer(column, text):
    """(seconds, element, trace) from a program's output, or None."""
    if column == "ginsh":
        lines = [line.strip() for line in text.splitlines() if line.strip()]
        if len(lines) < 3 or not lines[-3].endswith("s"):
            return None
        seconds, element, trace = float(lines[-3][:-1]), lines[-2], lines[-1]
    else:
        fields = bench_common.parse_keyed_lines(text, {"seconds", "micros", "element", "trace"})
        if "element" not in fields or "trace" not in fields:
            return None
        if "micros" in fields:
            seconds = int(fields["micros"]) / 1e6
        elif "seconds" in fields:
            seconds = float(fields["seconds"])
        else:
            return None
        element, trace = fields["element"], fields["trace"]
    try:
        return (seconds, fractions.Fraction(element.strip("()")),
                fractions.Fraction(trace.strip("()")))
    except (ValueError, ZeroDivisionError):
        return None


def run_column(column, command, script, limit, scratch, stdin_bytes=b""):
    """One run: {"status": "ok"|"limit"|"failed", "seconds", "element", "trace"}."""
    path = os.path.join(scratch, "script")
    with open(path, "w") as handle:
        handle.write(script)
    if any("SCRIPT" in part for part in command):
        command = [part.replace("SCRIPT", path) for part in command]
        stdin = stdin_bytes
    else:
        stdin = stdin_bytes or script.encode()
    _, completed = bench_common.run_limited(command, limit, stdin)
    if completed is None:
        return {"status": "limit"}
    answer = parse_answer(column, completed.stdout.decode(errors="replace"))
    if completed.returncode != 0 or answer is None:
        tail = (completed.stderr or completed.stdout).decode(errors="replace").strip()
        return {"status": "failed", "detail": tail.splitlines()[-1][:200] if tail else ""}
    return {"status": "ok", "seconds": answer[0], "element": str(answer[1]),
            "trace": str(answer[2])}


def run_graphinv(build_dir, edge_text, point, limit, scratch):
    point_path = os.path.join(scratch, "point")
    with open(point_path, "w") as handle:
        handle.writelines(f"{name} {value}\n" for name, value in point.items())
    program = os.path.join(build_dir, "bench", "graphinv_reference")
    # GiNaC's answer is the reference for the cross-check, so a run that meets
    # the limit (an unlucky load address, see the README) is tried again.
    for attempt in range(1, GRAPHINV_ATTEMPTS + 1):
        result = run_column("graphinv", [program, point_path], "", limit, scratch, edge_text)
        result["attempts"] = attempt
        if result["status"] != "limit":
            break
    return result


def run_graph(build_dir, family, nodes, limit, given_up, scratch):
    edge_text = bench_common.generate_graph(build_dir, family, nodes)
    rows, symbols = matrix_of(bench_common.parse_edges(edge_text))
    graph = {"rows": rows, "symbols": symbols,
             "point": random_point(symbols, f"{family}:{nodes}")}
    print(f"peers: {family} n={nodes}", flush=True)
    results = {"graphinv": run_graphinv(build_dir, edge_text, graph["point"], limit, scratch)}
    for column, _, writer, _ in peer_programs.PEERS:
        if (column, family) in given_up:
            results[column] = {"status": "skipped"}
            continue
        command, script = writer(graph)
        results[column] = run_column(column, command, script, limit, scratch)
        if results[column]["status"] == "limit":
            given_up.add((column, family))
    return {"family": family, "nodes": nodes, "results": results}


def cell(result, reference):
    if result["status"] == "limit":
        return "> limit"
    if result["status"] == "skipped":
        return "not tried"
    if result["status"] == "failed":
        return "failed"
    if result["seconds"] == 0:
        return "0 (< clock step)"
    text = bench_common.seconds_text(result["seconds"])
    if result.get("attempts", 1) > 1:
        text += f" (run {result['attempts']})"
    if reference["status"] == "ok" and reference["seconds"] > 0:
        ratio = result["seconds"] / reference["seconds"]
        text += f" ({ratio:.0f}×)" if ratio >= 10 else f" ({ratio:.2g}×)"
    return text


def cross_check(results):
    """Which finished peers agree with GiNaC at the point."""
    reference = results["graphinv"]
    if reference["status"] != "ok":
        return "no GiNaC answer"
    agree, differ = 0, []
    for column, result in results.items():
        if column == "graphinv" or result["status"] != "ok":
            continue
        if (result["element"], result["trace"]) == (reference["element"], reference["trace"]):
            agree += 1
        else:
            differ.append(column)
    if differ:
        return "DIFFERS: " + ", ".join(differ)
    return f"{agree} agree"


def write_table(path, rows, args):
    columns = [column for column, _, _, _ in peer_programs.PEERS]
    lines = ["# graphinv and its peers, side by side", "",
             "Written by `make bench-peers` (bench/bench_peers.py); raw figures in "
             "peers.json. Seconds of the inversion alone, one run each, the graphs run "
             "one after another through every column; in brackets the ratio peer / "
             f"graphinv. Limit {args.limit:g} s per run; \"> limit\" is a run stopped there, "
             "\"0 (< clock step)\" an inversion shorter than the peer's clock resolves, "
             "\"not tried\" a larger graph of a family on which that column had already "
             "reached the limit. graphinv's column is run again, up to "
             f"{GRAPHINV_ATTEMPTS} times, when it meets the limit (\"run 2\" is a second "
             "try). Cross-check: element (0, n-1) of the inverse and its "
             "trace, evaluated at a random rational point, equal GiNaC's exactly.", "",
             "## Machine", ""]
    lines += bench_common.machine_lines(VERSIONED_PACKAGES)
    if args.note:
        lines.append(f"- Note: {args.note}")
    lines += ["", "## What each column times", "",
              "- graphinv: `matrix::inverse()` inside bench/reference_inversion.cc, "
              "`steady_clock`, after the program's own reading, indexing and building"]
    lines += [f"- {column}: {what}" for column, _, _, what in peer_programs.PEERS]
    lines += ["", "## Seconds", "",
              "| Family | n | graphinv | " + " | ".join(columns) + " | Cross-check |",
              "|---|---|---|" + "---|" * len(columns) + "---|"]
    for row in rows:
        results = row["results"]
        reference = results["graphinv"]
        cells = [cell(reference, {"status": "none"})]
        cells += [cell(results[column], reference) for column in columns]
        lines.append(f"| {row['family']} | {row['nodes']} | " + " | ".join(cells) +
                     f" | {cross_check(results)} |")
    failures = [(row, column, result) for row in rows
                for column, result in row["results"].items() if result["status"] == "failed"]
    if failures:
        lines += ["", "## Failed runs", ""]
        lines += [f"- {row['family']} n={row['nodes']}, {column}: {result.get('detail', '')}"
                  for row, column, result in failures]
    with open(path, "w") as handle:
        handle.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build tree with the benchmarks")
    parser.add_argument("--results", required=True, help="directory for the results")
    parser.add_argument("--limit", type=float, default=60, help="seconds per run")
    parser.add_argument("--note", default="", help="a line about the conditions of the run")
    parser.add_argument("--graphs", default="",
                        help="FAMILY:N,... instead of the full list (for a quick try)")
    args = parser.parse_args()
    graphs = GRAPHS
    if args.graphs:
        graphs = [(entry.split(":")[0], int(entry.split(":")[1])) for entry in args.graphs.split(",")]

    os.makedirs(args.results, exist_ok=True)
    rows = []
    given_up = set()
    with tempfile.TemporaryDirectory() as scratch:
        for family, nodes in graphs:
            rows.append(run_graph(args.build, family, nodes, args.limit, given_up, scratch))
            with open(os.path.join(args.results, "peers.json"), "w") as handle:
                json.dump(rows, handle, indent=1)
    write_table(os.path.join(args.results, "peers.md"), rows, args)
    print(f"peers: wrote {args.results}/peers.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
