"""graphinv-time where things go wrong: signals during a run, failing and
closed streams, odd arguments, hostile names and reports, and a hostile
environment. Each case states its status and its message; hostile_harness
runs the table."""

import json
import os
import re
import resource
import shutil
import signal
import tempfile
import unittest
import uuid

from hostile_harness import (
    CYCLE_4, EXAMPLES, GRAPHINV, HOSTILE_NAME, LATIN_1_NAME, LIBRARIES, LONG_NAME, PROBE,
    SLEEPING, SMALL_MEMORY, append_edge, as_text, built_without, check_cases, counted,
    crafted_report, cut_to_first_graph, cutting_gnuplot, decoys, executable, faked_digest,
    first_run, library_copies, limits_of, long_path, many_graphs, marked_processes,
    named_report, no_raw_controls, one_count_dropped, resized, results, runs_of,
    setting, shard_parts, sparse_file, start, then_magic, then_show, timed_program_is,
    tmpfs_tmpdir, unread_second_graph, wait_until)
from hostile_harness import STDIN_REPORT, in_removed_directory, valued_runs

CASES = [
    # Signals during a run: the report of the runs made, marked incomplete.
    {"name": "SIGTERM during the second run", "signal": (signal.SIGTERM, r"^graphinv-time: run 2 "),
     "arguments": ["--verbose", "--format", "json", "--seeds", "3", "--runs", "1", "--timeout", "0.5", CYCLE_4],
     "environment": SLEEPING, "status": 143,
     "message": r"stopped by SIGTERM before every run was made; the report holds the runs made",
     "output": lambda text: [run["over_limit"] for run in runs_of(text)] == [True]
     and results(text)["complete"] is False},
    {"name": "Ctrl-C (SIGINT)", "signal": (signal.SIGINT, r"^graphinv-time: run 1 "),
     "arguments": ["--verbose", "--format", "csv", "--seeds", "2", "--runs", "1", CYCLE_4], "environment": SLEEPING,
     "status": 130, "message": r"stopped by SIGINT",
     "output": lambda text: text.splitlines()[1].endswith(",false")},
    {"name": "the terminal closed (SIGHUP)", "signal": (signal.SIGHUP, r"^graphinv-time: run 1 "),
     "arguments": ["--verbose", "--seeds", "2", "--runs", "1", CYCLE_4], "environment": SLEEPING, "status": 129,
     "message": r"stopped by SIGHUP",
     "output": lambda text: "INCOMPLETE: the run was interrupted" in text},
    {"name": "SIGTERM to the whole process group", "own_group": True,
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "),
     "arguments": ["--verbose", "--seeds", "2", "--runs", "1", CYCLE_4], "environment": SLEEPING, "status": 143,
     "message": r"stopped by SIGTERM"},
    {"name": "timeout(1) sends SIGTERM", "wrapper": ["timeout", "--preserve-status", "2"],
     "arguments": ["--seeds", "2", "--runs", "1", CYCLE_4], "environment": SLEEPING, "status": 143,
     "message": r"stopped by SIGTERM"},
    {"name": "SIGKILL: the child dies with graphinv-time, its scratch directory stays",
     "signal": (signal.SIGKILL, r"^graphinv-time: run 1 "), "leaves_scratch": True,
     "arguments": ["--verbose", "--seeds", "2", "--runs", "1", CYCLE_4], "environment": SLEEPING, "status": -9,
     "message": r"run 1 of 2"},
    {"name": "SIGINT while - waits for its input", "stdin": "held open",
     "signal": (signal.SIGINT, None), "arguments": ["-"], "status": 130,
     "message": r"^graphinv-time: stopped by SIGINT before any run was made$"},
    # Failing streams.
    {"name": "standard error full", "stderr": "full",
     "arguments": ["--format", "json", "--runs", "1", CYCLE_4],
     "status": 0, "output": lambda text: len(runs_of(text)) == 6},
    {"name": "standard error closed", "stderr": "closed",
     "arguments": ["--format", "json", "--runs", "1", CYCLE_4], "status": 0,
     "output": lambda text: len(runs_of(text)) == 6},
    {"name": "standard output closed", "stdout": "closed", "arguments": [CYCLE_4], "status": 2,
     "message": r"^graphinv-time: cannot write standard output: Bad file descriptor$"},
    {"name": "standard output full", "stdout": "full", "arguments": [CYCLE_4], "status": 2,
     "message": r"^graphinv-time: cannot write standard output: No space left on device$"},
    {"name": "a reader that leaves a long report early", "stdout": "early reader",
     "cwd": EXAMPLES, "arguments": ["--format", "json", "--seeds", "1", "--runs", "1"] + [LONG_NAME] * 24,
     "status": 2, "message": r"^graphinv-time: cannot write standard output: Broken pipe$"},
    {"name": "a long report to a non-blocking pipe, read late", "stdout": "non-blocking",
     "cwd": EXAMPLES, "arguments": ["--format", "json", "--seeds", "1", "--runs", "1"] + [LONG_NAME] * 24,
     "status": 0, "output": lambda text: len(results(text)["graphs"]) == 24},
    {"name": "help to a closed standard output", "stdout": "closed", "arguments": ["--help"],
     "status": 2, "message": r"^graphinv-time: cannot write standard output: Bad file"},
    # Input and environment.
    {"name": "- with standard input closed", "stdin": "closed", "arguments": ["-", CYCLE_4],
     "status": 2, "message": r"^graphinv-time: standard input: cannot read: Bad file descriptor$",
     "output": lambda text: "standard input: failed: cannot read" in text},
    {"name": "- with standard input a directory", "stdin": "directory", "arguments": ["-"],
     "status": 2, "message": r"^graphinv-time: standard input: cannot read: Is a directory$"},
    {"name": "a graph file with standard input a directory", "stdin": "directory",
     "arguments": ["--seeds", "1", "--runs", "1", CYCLE_4], "status": 0,
     "output": lambda text: re.search(r"^\S+cycle_4.txt +default +4 +4 +1 ", text, re.MULTILINE)},
    # A name of standard input reads it as - does, closed or a directory.
] + [
    {"name": f"{name} with standard input {state}", "stdin": state,
     "arguments": ["--seeds", "1", "--runs", "1", name], "status": 2,
     "message": rf"^graphinv-time: {name}: cannot read: {reason}$"}
    for name in ("/dev/stdin", "/dev/fd/0")
    for state, reason in (("closed", "Bad file descriptor"), ("directory", "Is a directory"))
] + [
    {"name": "compare of /dev/stdin with standard input closed", "stdin": "closed",
     "subcommand": True, "work": crafted_report,
     "arguments": ["compare", "/dev/stdin", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: cannot read /dev/stdin: Bad file descriptor$"},
    # Reading is bounded before memory runs out.
    {"name": "/dev/zero as a graph", "arguments": ["--seeds", "1", "--runs", "1", "/dev/zero"],
     "limits": {resource.RLIMIT_AS: 3 << 30}, "status": 2,
     "message": r"^graphinv-time: /dev/zero: cannot read: larger than 1024 MiB, the most read$"},
    {"name": "/dev/zero as a report", "subcommand": True, "work": crafted_report,
     "limits": {resource.RLIMIT_AS: 3 << 30}, "arguments": ["compare", "report.json", "/dev/zero"],
     "status": 2, "message": r"^graphinv-time: compare: cannot read /dev/zero: larger than 1024 MiB"},
    {"name": "a sparse report of 2 GB", "subcommand": True, "seconds": 5,
     "work": lambda work: sparse_file(os.path.join(work, "big.json"), 2 << 30),
     "arguments": ["merge", "big.json"], "status": 2,
     "message": r"^graphinv-time: merge: cannot read big.json: larger than 1024 MiB"},
    # JSON that Python's json would take on its own terms.
    {"name": "a key twice in a report", "subcommand": True,
     "work": lambda work: crafted_report(work, change=lambda document: json.dumps(
         document).replace('"schema_version": 1', '"schema_version": 1, "schema_version": 2')),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"report.json is not JSON: the key 'schema_version' stands twice"},
    {"name": "a whole number of 5,000 digits", "subcommand": True,
     "work": lambda work: crafted_report(work, change=as_text(first_run("slot", "MARK"),
                                                              "9" * 5000)),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json is not JSON: a whole number of 5000 "
                r"digits, beyond 20: 999999999999\.\.\.$"},
] + [
    {"name": "no usable temporary directory (ulimit -f 0)",
     "limits": {resource.RLIMIT_FSIZE: 0}, "arguments": ["--seeds", "1", "--runs", "1", CYCLE_4],
     "status": 2, "message": r"cycle_4.txt: no usable temporary directory"},
    {"name": "TMPDIR out of inodes", "wrapper": tmpfs_tmpdir("nr_inodes=4"),
     "arguments": ["--seeds", "1", "--runs", "1", CYCLE_4], "status": 2,
     "message": r"^graphinv-time: \S+cycle_4.txt: cannot write the run's logs in the temporary "
                r"directory \S+: No space left on device$", "absent": "preloaded"},
    {"name": "TMPDIR full", "wrapper": tmpfs_tmpdir("size=8k", 4096),
     "arguments": ["--seeds", "1", "--runs", "1", CYCLE_4], "status": 2,
     "message": r"^graphinv-time: \S+cycle_4.txt: cannot write the run's logs in the temporary "
                r"directory \S+: No space left on device$", "absent": "preloaded"},
    {"name": "a graph too big to describe in 300 MB", "work": long_path,
     "limits": {resource.RLIMIT_AS: 300 * 1024 * 1024},
     "arguments": ["--seeds", "1", "--runs", "1", "path.txt"], "status": 2,
     "message": r"^graphinv-time: path.txt: graphinv: out of memory$", "absent": "bad_alloc"},
    {"name": "a limit beyond what one poll() can wait", "arguments": [
        "--timeout", "2147484", "--seeds", "1", "--runs", "1", CYCLE_4], "status": 0,
     "output": lambda text: "limit 2.14748e+06 s" in text},
    {"name": "--graphinv naming a directory", "graphinv": EXAMPLES, "arguments": [CYCLE_4],
     "status": 2, "message": rf"^graphinv-time: --graphinv names a directory, not a program: "
                             rf"{re.escape(EXAMPLES)}$"},
    {"name": "a graph named -x.txt after --", "cwd": "/", "arguments": ["--seeds", "1", "--runs", "1", "--",
                                                                       "-x.txt"],
     "status": 2, "message": r"^graphinv-time: -x.txt: cannot read: No such file or directory$"},
    {"name": "a graph named -x.txt without --", "arguments": ["-x.txt"], "status": 2,
     "message": r"the following arguments are required: GRAPH \(a graph whose name starts "
                r"with - goes after --\)"},
    # Arguments: parsed in linear time, numbers as written in decimal.
    {"name": "the widest --slots parsed at once", "seconds": 5,
     "arguments": ["--slots", "0-2711811", "--runs", "0", CYCLE_4], "status": 2,
     "message": r"^graphinv-time: argument --runs: not a whole number of at least 1: 0$"},
    {"name": "--timeout 1_0 (float() takes it as 10)", "arguments": ["--timeout", "1_0", CYCLE_4],
     "status": 2, "message": r"^graphinv-time: argument --timeout: not a number of seconds "
                             r"above 0: 1_0$", "absent": r"goes after --"},
    # Names are data: never a command to gnuplot, never raw on a terminal.
    {"name": "plot of a graph named with every control byte and a command, into such a name",
     "subcommand": True, "work": named_report, "arguments": ["plot", "report.json", "o" +
                                                              HOSTILE_NAME + ".png"],
     "status": 0, "writes": ["o" + HOSTILE_NAME + ".png"]},
    {"name": "plot of a crafted report, its graph named to end gnuplot's string",
     "subcommand": True, "work": lambda work: crafted_report(
         work, change=lambda document: document["settings"]["graphs"].__setitem__(
             0, HOSTILE_NAME) or document["results"]["graphs"][0].__setitem__(
             "graph", HOSTILE_NAME)),
     "arguments": ["plot", "report.json", "out.png"], "status": 0, "writes": ["out.png"]},
    {"name": "a graph named with every control byte: table and progress show them escaped",
     "work": lambda work: shutil.copyfile(CYCLE_4, os.path.join(work, HOSTILE_NAME)),
     "arguments": ["--verbose", "--seeds", "1", "--runs", "1", "--", HOSTILE_NAME], "status": 0,
     "message": r"^graphinv-time: run 1 of 1, elapsed 0:00: g\\x01\\x02.*\\t\\n.*\\x1b.*"
                r"\\x7f'\"`@x\\n!touch TOUCHED\\n#, seed slot 0, run 1$",
     "output": lambda text: no_raw_controls(text)
     and text.splitlines()[1].startswith("g\\x01")},
    {"name": "a report of a name not UTF-8 read back by merge, byte for byte",
     "subcommand": True, "work": lambda work: crafted_report(work, timed=LATIN_1_NAME),
     "arguments": ["merge", "--format", "csv", "report.json"], "status": 0,
     "output": lambda text: text.splitlines()[1].startswith("cycle \udce9t\udce9 \udcff.txt,")},
    {"name": "plot of a name not UTF-8, into a name not UTF-8", "subcommand": True,
     "work": lambda work: crafted_report(work, timed=LATIN_1_NAME),
     "arguments": ["plot", "report.json", "\udce9.png"], "status": 0, "writes": ["\udce9.png"]},
    {"name": "compare of a name not UTF-8", "subcommand": True,
     "work": lambda work: crafted_report(work, timed=LATIN_1_NAME),
     "arguments": ["compare", "report.json", "report.json"], "status": 0,
     "output": lambda text: text.splitlines()[1].startswith("cycle \\xe9t\\xe9 \\xff.txt ")},
    # What is named and digested is what is run.
    {"name": "--graphinv graphinv: the one on PATH, not the one here", "work": decoys,
     "graphinv": "graphinv", "environment": lambda work: {
         "PATH": f"{work}/bin:{work}/decoys:{os.environ['PATH']}"},
     "arguments": ["--format", "json", "--seeds", "1", "--runs", "1", "cycle_4.txt"],
     "status": 0, "output": timed_program_is("/work/bin/graphinv")},
    {"name": "--libraries '='-holding, with gauss on PATH", "work": decoys,
     "libraries": lambda work: os.path.join(work, "lib=x"),
     "environment": lambda work: {"PATH": f"{work}/decoys:{os.environ['PATH']}"},
     "arguments": ["--format", "json", "--algorithm", "default,gauss", "--seeds", "1", "--runs",
                   "1", "cycle_4.txt"],
     "status": 0, "output": lambda text: len(results(text)["runs"]) == 2},
    {"name": "--build with a library directory of another soname, which the loader skips",
     "subcommand": True, "work": lambda work: os.mkdir(os.path.join(work, "lib")) or shutil.copyfile(
         os.path.join(LIBRARIES, "libgraphinv_seed_slot.so"), os.path.join(work, "lib",
                                                                          "libginac.so.999")),
     "arguments": ["--libraries", LIBRARIES, "--build", f"debian={GRAPHINV}", "--build",
                   f"other={GRAPHINV}:lib", CYCLE_4], "status": 2,
     "message": r"^graphinv-time: --build: build other: the library directory /\S+/work/lib "
                r"supplies none of the libraries /\S+ loads; it loads (\S+ from /\S+, )*"
                r"libginac\.so\.\d+ from /\S+ \(/\S+/work/lib holds libginac.so.999\)$"},
    {"name": "--build with a library directory whose name holds a space", "subcommand": True,
     "work": library_copies, "arguments": [
         "--libraries", LIBRARIES, "--format", "json", "--seeds", "1", "--runs", "1", "--build",
         f"debian={GRAPHINV}", "--build", f"copy={GRAPHINV}:lib dir", CYCLE_4], "status": 0,
     "output": lambda text: json.loads(text)["settings"]["builds"][1]["libginac"].endswith(
         "/lib dir/" + os.path.basename(json.loads(text)["settings"]["builds"][0]["libginac"]))},
    {"name": "--libraries ''", "libraries": "", "arguments": [CYCLE_4], "status": 2,
     "message": r"^graphinv-time: --libraries names nothing \(an empty name\)$"},
    {"name": "--graphinv naming no program on PATH", "graphinv": "no-such-graphinv",
     "arguments": [CYCLE_4], "status": 2,
     "message": r"^graphinv-time: no graphinv to run: no-such-graphinv is not on PATH"},
    # Hostile reports: refused by the field, in one line, in little memory.
    {"name": "merge of a part of 10^9 runs a slot", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=setting("runs_per_slot", 10 ** 9)),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: settings.runs_per_slot: a sweep of "
                r"1000000000 runs; graphinv-time plans at most 10000000$"},
    {"name": "merge of a part of 10^6 runs a slot that holds one", "subcommand": True,
     "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=setting("runs_per_slot", 10 ** 6)),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: results.complete: true, but "
                r"\"cycle_4.txt\" has 1 of its 1000000 runs$"},
    {"name": "merge of a run of NaN seconds", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=as_text(first_run("wall_seconds", "MARK"),
                                                              "NaN")),
     "arguments": ["merge", "--format", "json", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json is not JSON: NaN is not a JSON number$"},
    {"name": "compare of a limit of 1e999 seconds", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=as_text(setting("timeout_seconds", "MARK"),
                                                              "1e999")),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json is not JSON: a number beyond the finite: "
                r"1e999"},
    {"name": "merge of a run of -5 s", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=first_run("wall_seconds", -5)),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: results.runs\[0\].wall_seconds: -5 is "
                r"below 0$"},
    {"name": "merge of schema_version true", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=lambda document: document.__setitem__(
         "schema_version", True)),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json has schema version True; this graphinv "
                r"reads version 1$"},
    {"name": "merge of a shard [1.5, 3]", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=setting("shard", [1.5, 3])),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: settings.shard\[0\]: not a whole number: "
                r"1.5$"},
    {"name": "plot of a run of a graph the report lacks", "subcommand": True,
     "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=first_run("graph", 7)),
     "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: report.json: results.runs\[0\].graph: no graph 7 in the "
                r"settings$"},
    {"name": "plot of a report nested 10^5 deep", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=as_text(setting("host", "MARK", "machine"),
                                                              "[" * 10 ** 5 + "]" * 10 ** 5)),
     "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: report.json is not JSON of a results file: nested too deeply$"},
    # plot hands gnuplot no name of the user's, and writes a whole picture or nothing.
    {"name": "plot into a name gnuplot would run as a command", "subcommand": True,
     "work": crafted_report, "arguments": ["plot", "report.json", "|touch PWNED; cat > p.png"],
     "status": 0, "writes": ["|touch PWNED; cat > p.png"]},
    {"name": "plot into ~/x.png, no directory ~ here: not the home directory", "subcommand": True,
     "work": crafted_report, "environment": lambda work: {"HOME": work},
     "arguments": ["plot", "report.json", "~/x.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write ~/x.png: No such file or directory$"},
    {"name": "plot into /dev/full", "subcommand": True, "work": crafted_report,
     "arguments": ["plot", "report.json", "/dev/full"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write /dev/full: not a regular file \(a "
                r"directory, device or stream\)$"},
    {"name": "plot into /dev/stdout", "subcommand": True, "work": crafted_report,
     "arguments": ["plot", "report.json", "/dev/stdout"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write /dev/stdout: not a regular file",
     "output": lambda text: text == ""},
    {"name": "plot into a full tmpfs", "subcommand": True,
     "work": lambda work: crafted_report(work) or os.mkdir(os.path.join(work, "full")),
     "wrapper": tmpfs_tmpdir("size=64k", 60000, "full"),
     "arguments": ["plot", "report.json", "full/out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write full/out.png: No space left on device$"},
    {"name": "plot whose gnuplot cuts its picture short", "subcommand": True,
     "work": cutting_gnuplot,
     "environment": lambda work: {"PATH": f"{work}/bin:{os.environ['PATH']}"},
     "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot draw out.png: gnuplot's picture is cut short "
                r"\(6 bytes\)$"},
    {"name": "plot whose gnuplot fails leaves the earlier picture whole", "subcommand": True,
     "work": lambda work: cutting_gnuplot(work) or open(os.path.join(work, "out.png"), "w").write(
         "EARLIER"), "wrapper": then_show("out.png"),
     "environment": lambda work: {"PATH": f"{work}/bin:{os.environ['PATH']}"},
     "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"gnuplot's picture is cut short", "output": lambda text: text == "EARLIER"},
    {"name": "plot over the report it reads", "subcommand": True, "work": crafted_report,
     "arguments": ["plot", "report.json", "./report.json"], "status": 2,
     "message": r"^graphinv-time: plot: ./report.json is one of the reports read; not written "
                r"over$"},
    {"name": "plot over a hard link of the report it reads", "subcommand": True,
     "work": lambda work: crafted_report(work) or os.link(os.path.join(work, "report.json"),
                                                           os.path.join(work, "link.png")),
     "arguments": ["plot", "report.json", "link.png"], "status": 2,
     "message": r"^graphinv-time: plot: link.png is one of the reports read"},
    {"name": "plot of 200 graphs: a grid Cairo can draw", "subcommand": True,
     "work": many_graphs(200), "arguments": ["plot", "report.json", "out.png"], "status": 0,
     "writes": ["out.png"]},
    {"name": "plot of 4000 graphs: refused before anything is written", "subcommand": True,
     "work": many_graphs(4000), "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot draw out.png: 4000 panels are more than one "
                r"picture holds \(3354\)"},
    {"name": "plot of a limit of 9e307 s with a run over it", "subcommand": True,
     "work": many_graphs(1, 9e307), "arguments": ["plot", "report.json", "out.png"],
     "status": 0, "writes": ["out.png"]},
    {"name": "plot into a name of no picture format", "subcommand": True,
     "work": crafted_report, "arguments": ["plot", "report.json", "out.gif"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write out.gif: plot writes a picture named "
                r"\.png, \.svg or \.pdf$"},
] + [
    {"name": f"plot into a {suffix} picture", "subcommand": True, "work": crafted_report,
     "wrapper": then_magic(f"out{suffix}"), "arguments": ["plot", "report.json", f"out{suffix}"],
     "status": 0, "writes": [f"out{suffix}"],
     "output": lambda text, magic=magic: text.split()[:len(magic)] == magic}
    for suffix, magic in ((".png", ["211", "P", "N", "G", "\\r", "\\n", "032", "\\n"]),
                          (".svg", ["<", "?", "x", "m", "l"]),
                          (".PDF", ["%", "P", "D", "F", "-"]))
] + [
    # history and plot of figures a unit in the last place apart, or near the
    # largest float: drawn in bounded time and memory, none over the limit.
    {"name": f"{command} of {name}", "subcommand": True, "limits": {resource.RLIMIT_AS: 1 << 30},
     "work": lambda work, values=values, measure=measure: crafted_report(
         work, change=valued_runs(values, measure)),
     "wrapper": then_show(out), "arguments": [command, "report.json", out], "status": 0,
     "writes": [out], "output": lambda text, out=out: out.endswith(".png") or
     "over the limit" not in text}
    for command, out in (("history", "out.html"), ("plot", "out.png"))
    for name, values, measure in (
        ("seconds a unit in the last place apart", [[1.0], [1.0000000000000002]] * 3, "wall"),
        ("counts of 2^53 and 2^53 + 2", [[2 ** 53], [2 ** 53 + 2]] * 3, "instructions"),
        ("seconds of 1.7e308 beside 1 s", [[1.7e308], [1.0]] * 3, "wall"),
        ("two runs a slot of 1.7e308 s", [[1.7e308, 1.7e308]] * 6, "wall"),
        ("counts of 20 digits", [[10 ** 20 - 1], [10 ** 20 - 2]] * 3, "instructions"))
] + [
    # history and plot in a removed working directory: a relative name said
    # to name nothing, and gnuplot's absence said as it is.
    {"name": "history of a relative report in a removed working directory", "subcommand": True,
     "work": crafted_report, "wrapper": in_removed_directory(),
     "arguments": ["history", "../report.json", "out.html"], "status": 2,
     "message": r"^graphinv-time: history: cannot read \.\./report\.json: the working directory "
                r"has been removed$"},
    {"name": "history into a relative name in a removed working directory", "subcommand": True,
     "work": lambda work: None, "wrapper": in_removed_directory(), "stdin": STDIN_REPORT,
     "arguments": ["history", "-", "out.html"], "status": 2,
     "message": r"^graphinv-time: history: cannot write out\.html: the working directory has "
                r"been removed$"},
    {"name": "--graphinv ./x in a removed working directory", "subcommand": True,
     "work": lambda work: None, "wrapper": in_removed_directory(),
     "arguments": ["--graphinv", "./x", "--libraries", LIBRARIES, "--seeds", "1", "--runs", "1",
                   CYCLE_4], "status": 2,
     "message": r"^graphinv-time: --graphinv \./x: a relative name, and the working directory "
                r"has been removed$"},
    {"name": "plot of a relative report in a removed working directory", "subcommand": True,
     "work": crafted_report, "wrapper": in_removed_directory(),
     "arguments": ["plot", "../report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot read \.\./report\.json: the working directory has "
                r"been removed$"},
    {"name": "plot into a relative name in a removed working directory", "subcommand": True,
     "work": lambda work: None, "wrapper": in_removed_directory(), "stdin": STDIN_REPORT,
     "arguments": ["plot", "-", "out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot write out\.png: the working directory has been "
                r"removed$"},
    {"name": "plot with gnuplot installed but off PATH", "subcommand": True,
     "work": crafted_report, "environment": {"PATH": "/nonexistent"},
     "arguments": ["plot", "report.json", "out.png"], "status": 2,
     "message": r"^graphinv-time: plot: cannot draw out\.png: no gnuplot on PATH \(Debian: "
                r"apt-get install gnuplot-nox\)$"},
] + [
    # history writes only a page named as one: a report is never written over.
    {"name": f"history of a report into {out}", "subcommand": True,
     "work": lambda work: crafted_report(work) or crafted_report(work, "other.json"),
     "wrapper": then_show("other.json"), "arguments": ["history", "report.json", out],
     "status": 2, "message": rf"^graphinv-time: history: cannot write {re.escape(out)}: history "
                             r"writes a page named \.html or \.htm$",
     "output": lambda text: json.loads(text)["kind"] == "graphinv-time report"}
    for out in ("other.json", "-")
] + [
    # history, compare and merge read standard input once, by any of its names.
    {"name": f"{command} of {' and '.join(names)}", "subcommand": True,
     "work": lambda work: None, "stdin": STDIN_REPORT,
     "arguments": [command, *names] + (["out.html"] if command == "history" else []),
     "status": 2,
     "message": rf"^graphinv-time: {command}: standard input is given twice \({names[0]} and "
                rf"{names[1]}\); it holds one report$"}
    for command in ("history", "compare", "merge")
    for names in (("-", "-"), ("/dev/stdin", "/dev/fd/0"), ("-", "/dev/fd/0"))
] + [
    {"name": f"history of {name} alone", "subcommand": True, "work": lambda work: None,
     "stdin": STDIN_REPORT, "arguments": ["history", name, "out.html"], "status": 0,
     "writes": ["out.html"]}
    for name in ("-", "/dev/stdin", "/dev/fd/0")
] + [
    # Reports that load never reach an internal error: the rules across fields.
    {"name": "compare of a run of 0 s", "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=first_run("wall_seconds", 0)),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json: results.runs\[0\].wall_seconds: 0 is not above "
                r"0$"},
    {"name": "compare of a report of seconds that says it counts instructions",
     "subcommand": True, "limits": SMALL_MEMORY,
     "work": lambda work: crafted_report(work, change=setting("measure", "instructions")),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json: results.runs\[0\].instructions: a figure of a "
                r"finished run of instructions, null over the limit$"},
    {"name": "merge of an instruction report with one run's count dropped", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work: crafted_report(work, change=one_count_dropped),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: results.runs\[0\].instructions: a figure"},
    {"name": "plot of an instruction report", "subcommand": True,
     "work": lambda work: crafted_report(work, change=counted),
     "arguments": ["plot", "report.json", "out.svg"], "status": 0, "writes": ["out.svg"]},
] + [
    {"name": f"merge of a builds report without {key}", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work, key=key: crafted_report(
         work, change=built_without(key)),
     "arguments": ["merge", "report.json"], "status": 2,
     "message": rf"^graphinv-time: merge: report.json: settings.builds\[0\].{key}: missing$"}
    for key in ("library_path", "ginac_version", "cln_version")
] + [
    {"name": "compare of a report complete but for its runs", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work: crafted_report(
         work, change=lambda document: document["results"].update(
             complete=True, runs=[])),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json: results.complete: true, but \"cycle_4.txt\" has "
                r"0 of its 1 runs$"},
    {"name": "compare of a graph entry renamed, n 999 and one edge", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work: crafted_report(
         work, change=lambda document: document["results"]["graphs"][0].update(
             graph="other.txt", n=999, edges=1)),
     "arguments": ["compare", "report.json", "report.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json: results.graphs\[0\].graph: \"other.txt\", not "
                r"the settings' graph \"cycle_4.txt\"$"},
    # A graph whose file is at hand with the report's digest has its size
    # checked against it; a file changed since says nothing of the report.
    {"name": "compare of a report resizing the graph whose file is at hand", "subcommand": True,
     "work": lambda work: crafted_report(work, change=resized),
     "arguments": ["compare", "--libraries", LIBRARIES, "report.json", "report.json"],
     "status": 2,
     "message": r"^graphinv-time: compare: report.json: results.graphs\[0\]: 999 nodes and 1 edges, "
                r"but cycle_4.txt, the file at hand with its digest, has 4 nodes and 4 edges$"},
    {"name": "merge of a part resizing the graph whose file is at hand", "subcommand": True,
     "work": lambda work: crafted_report(work, change=resized),
     "arguments": ["merge", "--libraries", LIBRARIES, "report.json"], "status": 2,
     "message": r"^graphinv-time: merge: report.json: results.graphs\[0\]: 999 nodes and 1 edges, "
                r"but cycle_4.txt, the file at hand with its digest, has 4 nodes and 4 edges$"},
    {"name": "compare of a resized report whose graph's file has changed since", "subcommand": True,
     "work": lambda work: crafted_report(work, change=resized) or append_edge(work, "cycle_4.txt"),
     "arguments": ["compare", "--libraries", LIBRARIES, "report.json", "report.json"],
     "status": 0, "absent": r"file at hand", "output": lambda text: "cycle_4.txt" in text},
    {"name": "compare of two reports giving one digest's graph two sizes", "subcommand": True,
     "work": lambda work: crafted_report(work) or crafted_report(work, "resized.json", resized),
     "arguments": ["compare", "report.json", "resized.json"], "status": 2,
     "message": r"^graphinv-time: compare: report.json and resized.json give cycle_4.txt, one "
                r"digest, different sizes: 4 nodes and 4 edges against 999 nodes and 1 edges$"},
    {"name": "merge of parts giving one graph two sizes", "subcommand": True,
     "work": lambda work: shard_parts(work, resized),
     "arguments": ["merge", "part-1.json", "part-2.json"], "status": 2,
     "message": r"^graphinv-time: merge: part-1.json and part-2.json give a.txt different "
                r"sizes: 4 nodes and 4 edges against 999 nodes and 1 edges$"},
    # Work linear in the graphs and runs: each graph's runs found once.
    {"name": "merge of 64,000 graphs, linear in them", "subcommand": True, "seconds": 25,
     "work": many_graphs(64000), "stdout": "full", "arguments": ["merge", "report.json"],
     "status": 2, "message": r"^graphinv-time: cannot write standard output: No space left on "
                             r"device$"},
    {"name": "merge of a part whose graph list was cut to one", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work: shard_parts(work, cut_to_first_graph),
     "arguments": ["merge", "part-1.json", "part-2.json"], "status": 2,
     "message": r"^graphinv-time: merge: part-1.json and part-2.json are parts of different "
                r"sweeps: 2 graphs a.txt, b.txt against 1 graphs a.txt$"},
    {"name": "merge of parts one of which could not read a graph", "subcommand": True,
     "limits": SMALL_MEMORY, "work": lambda work: shard_parts(work, unread_second_graph),
     "arguments": ["merge", "part-1.json", "part-2.json"], "status": 2,
     "message": r"^graphinv-time: merge: part-1.json and part-2.json are parts of different "
                r"sweeps: b.txt could not be read for part-2.json$"},
    {"name": "merge of parts whose GiNaC digests differ", "subcommand": True,
     "work": lambda work: shard_parts(work, faked_digest),
     "arguments": ["merge", "part-1.json", "part-2.json"], "status": 2,
     "message": r"^graphinv-time: merge: part-1.json and part-2.json were made with different "
                r"GiNaC builds: GiNaC [0-9.]+, CLN [0-9.]+, libginac sha256 [0-9a-f]{64} on host "
                r"\S+ against GiNaC [0-9.]+, CLN [0-9.]+, libginac sha256 0{64} on host \S+$"},
    {"name": "CSV writes true and false alike in every column", "subcommand": True,
     "work": lambda work: crafted_report(work),
     "arguments": ["compare", "--format", "csv", "report.json", "report.json"], "status": 0,
     "output": lambda text: ",true," in text and not re.search("True|False", text)},
    # Help and version to a failing stream: one line, status 2.
    {"name": "compare --help to a full standard output", "subcommand": True, "stdout": "full",
     "arguments": ["compare", "--help"], "status": 2,
     "message": r"\Agraphinv-time: cannot write standard output: No space left on device\n\Z"},
    {"name": "merge --help to a full standard output", "subcommand": True, "stdout": "full",
     "arguments": ["merge", "--help"], "status": 2,
     "message": r"\Agraphinv-time: cannot write standard output: No space left on device\n\Z"},
    {"name": "plot --help to a full standard output", "subcommand": True, "stdout": "full",
     "arguments": ["plot", "--help"], "status": 2,
     "message": r"\Agraphinv-time: cannot write standard output: No space left on device\n\Z"},
    {"name": "--version to a full standard output", "stdout": "full", "arguments": ["--version"],
     "status": 2,
     "message": r"\Agraphinv-time: cannot write standard output: No space left on device\n\Z"},
    {"name": "--timeout nan", "arguments": ["--timeout", "nan", CYCLE_4], "status": 2,
     "message": r"not a number of seconds above 0: nan$", "absent": r"goes after --"},
    # Messages: one line of the program's, a long number or line shortened.
    {"name": "--seeds of 5,000 digits", "arguments": ["--seeds", "9" * 5000, CYCLE_4],
     "status": 2, "message": r"\Agraphinv-time: argument --seeds: a whole number of 5000 digits, "
                             r"beyond 20: 999999999999\.\.\.\nTry 'graphinv-time --help'\.\n\Z"},
    {"name": "--shard 1/(5,000 digits)", "arguments": ["--shard", "1/" + "9" * 5000, CYCLE_4],
     "status": 2, "message": r"^graphinv-time: argument --shard: not a shard I/N with 1 <= I <= "
                             r"N: 1/999999999999\.\.\. \(5000 digits\)$"},
    {"name": "--timeout of 5,000 digits", "arguments": ["--timeout", "9" * 5000, CYCLE_4],
     "status": 2, "message": r"^graphinv-time: argument --timeout: not a number of seconds above "
                             r"0: 999999999999\.\.\. \(5000 digits\)$"},
    {"name": "a graph named with 5,000 characters: its line shortened to its ends",
     "arguments": ["--seeds", "1", "--runs", "1", "x" * 5000], "status": 2,
     "message": r"\Agraphinv-time: x{600,700} \.\.\. x{200,300}: cannot read: File name too "
                r"long\ngraphinv-time: done: 0 of 0 runs, elapsed 0:00\n\Z"},
    {"name": "comapre of two reports: did you mean compare?", "subcommand": True,
     "work": crafted_report, "arguments": ["comapre", "report.json", "report.json"],
     "status": 2, "message": r"\Agraphinv-time: comapre is no subcommand, and what follows it are "
                             r"reports: did you mean compare\?\nTry 'graphinv-time compare "
                             r"--help'\.\n\Z", "output": lambda text: text == ""},
    {"name": "comapre of an edge list: timed as a graph named comapre", "cwd": EXAMPLES,
     "arguments": ["--seeds", "1", "--runs", "1", "comapre", "cycle_4.txt"], "status": 2,
     "message": r"^graphinv-time: comapre: cannot read: No such file or directory$"},
    # Messages: a subcommand's usage error points to its own help.
    {"name": "plot a b c points to plot's help", "subcommand": True,
     "arguments": ["plot", "a", "b", "c"], "status": 2,
     "message": r"\Agraphinv-time: unrecognized arguments: c\nTry 'graphinv-time plot --help'\.\n\Z"},
    {"name": "merge without a part says its Try line", "subcommand": True, "arguments": ["merge"],
     "status": 2, "message": r"^Try 'graphinv-time merge --help'\.$"},
]


class HostileCases(unittest.TestCase):
    def test_each_case_ends_as_documented_and_leaves_nothing_behind(self):
        check_cases(self, CASES)

    def test_sigterm_ends_the_child_and_the_partial_report_parses(self):
        with tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            process, output, errors = start(
                {"arguments": ["--format", "json", "--seeds", "2", "--runs", "1", "--timeout", "30", CYCLE_4],
                 "environment": SLEEPING}, scratch, mark)
            children = wait_until(lambda: [pid for pid in marked_processes(mark)
                                           if executable(pid) == os.path.realpath(PROBE)])
            self.assertEqual(len(children), 1, errors.text())
            # The CPU-time backstop a little above the 30 s limit, set just
            # after the child starts.
            self.assertTrue(wait_until(lambda: re.search(
                r"Max cpu time\s+31\s+32\s+seconds", limits_of(children[0]))),
                limits_of(children[0]))
            self.assertEqual(os.getpgid(children[0]), children[0])
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=30), 143)
            output.join(timeout=10)
            errors.join(timeout=10)
            os.close(process.held_reader)
            report = json.loads(output.text())
            self.assertEqual((report["results"]["complete"], report["results"]["runs"]), (False, []))
            self.assertFalse(os.path.exists(f"/proc/{children[0]}"), "the child is left")
            self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
