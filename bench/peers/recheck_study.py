#!/usr/bin/env python3
"""The recheck behind `make bench-peers-recheck`.

Reads the peer comparison's peers.json in RESULTS and reruns, in a batch of
its own, every cell it calls faster or slower than graphinv: --rounds
interleaved rounds of each such graph, graphinv's column and the claimed
columns in every round, each run as peers/study.py makes it (a GiNaC
column's round r in seed slot r mod the page's slot count, a peer by its
own clock), every column of a round on one CPU and the rounds taking the
CPUs in turn (bench_common.run_rounds), so that a round's ratios meet no
difference between CPUs.
A claim is contradicted where the median over rounds of the cell's seconds
over graphinv's lies on the other side of 1 (peers/recheck.py). Writes
peers_recheck.json (a results envelope) and peers_recheck.md from it;
--report-only redraws the page. --smoke: two rounds on one CPU.
"""

import argparse
import sys
import tempfile
import types

from common import bench_common
from peers import study as peers_study
from graphinv_time.model import envelope
from graphinv_time.run import cpus
from peers import recheck
from peers import verdicts

KIND = "peers recheck"


def recheck_row(row, claimed, args, settings, scratch):
    """The entries of one row's claims, from args.rounds new rounds."""
    edge_text, graph = peers_study.peer_graph(args.build, row["family"], row["nodes"], scratch)
    names = [settings["reference"]] + [column for column, _, _ in claimed]
    run_args = types.SimpleNamespace(build=args.build, limit=settings["limit_seconds"],
                                     slots=len(settings["slots"]))

    def task(name, round_index):
        return lambda: peers_study.run_once(name, graph, edge_text, run_args, round_index,
                                            scratch)

    made = bench_common.run_rounds([[task(name, r) for name in names]
                                    for r in range(args.rounds)], args.cpus)
    entries = []
    for index, (column, claim, page_ratio) in enumerate(claimed, 1):
        ratios = [recheck.round_ratio(recheck.run_seconds(runs[0]),
                                      recheck.run_seconds(runs[index])) for runs in made]
        entries.append({"family": row["family"], "nodes": row["nodes"], "column": column,
                        "claim": claim, "page_ratio": page_ratio, "ratios": ratios,
                        "runs": [runs[index] for runs in made],
                        "reference_runs": [runs[0] for runs in made],
                        "result": recheck.recheck(claim, ratios, verdicts.MARGIN)})
    return entries


def measure(args):
    if args.smoke:
        args.rounds, args.jobs = 2, 1
    source = bench_common.load_results(args.results, "peers.json", "peers")
    report = bench_common.report_view(source)
    claims = recheck.claims(report)
    args.cpus, _ = cpus.choose(args.jobs)
    checked = []
    document = envelope.envelope(
        KIND, {"rounds": args.rounds, "margin": verdicts.MARGIN,
               "source_date": source["machine"].get("date"),
               **bench_common.jobs_settings(args.cpus)},
        bench_common.describe_machine([bench_common.COMPILER_PACKAGE]),
        {"checked": checked}, args.note)
    counter = bench_common.Progress("peers recheck", len(claims), "graph")
    with tempfile.TemporaryDirectory() as scratch:
        for row, claimed in claims:
            counter.step(f"{row['family']} n={row['nodes']}, {len(claimed)} claims")
            checked += recheck_row(row, claimed, args, source["settings"], scratch)
            bench_common.write_results(args.results, "peers_recheck.json", document)
    return bench_common.finish_study(document, args.results, "peers_recheck.json", counter, "peers recheck")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=4,
                        help="rounds of each claimed graph (default 4)")
    bench_common.add_jobs_argument(parser)
    bench_common.run_study(parser, "peers_recheck", measure, recheck.page, view=True, kind=KIND)
    return 0


if __name__ == "__main__":
    sys.exit(main())
