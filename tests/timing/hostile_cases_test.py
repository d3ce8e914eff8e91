"""graphinv-time where things go wrong: signals during a run, failing and
closed streams, odd arguments, hostile names and reports, and a hostile
environment (HostileCases); and one signal in each phase (SignalByPhase). Each case states
its status and its message, and that nothing is left behind: no process
started for the case (each one carries a mark in its environment) and no
file in the case's own TMPDIR. The long runs are the seed probe sleeping
between its two time() calls, so no case depends on how long an inversion
takes.

Run by ctest with GRAPHINV_TIME, GRAPHINV, GRAPHINV_LIBRARIES, SEED_PROBE
and EXAMPLES in the environment."""

import contextlib
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import uuid

TOOL = os.environ["GRAPHINV_TIME"]
GRAPHINV = os.environ["GRAPHINV"]
LIBRARIES = os.environ["GRAPHINV_LIBRARIES"]
PROBE = os.environ["SEED_PROBE"]
EXAMPLES = os.environ["EXAMPLES"]
CYCLE_4 = os.path.join(EXAMPLES, "cycle_4.txt")
MARK_VARIABLE = "GRAPHINV_TEST_CASE"
# A run that lasts until something ends it.
SLEEPING = {"GRAPHINV_PROBE_SLEEP": "60"}
# 24 graph names of about 4 kB each: a report larger than a pipe holds.
LONG_NAME = "./" * 1990 + "cycle_4.txt"


def marked_processes(mark):
    """The pids of every process whose environment holds `mark`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if f"{MARK_VARIABLE}={mark}".encode() in environ.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


def executable(pid):
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


def limits_of(pid):
    with open(f"/proc/{pid}/limits") as limits:
        return limits.read()


def wait_until(condition, seconds=10):
    """Polls `condition` until it holds or `seconds` pass; its last value."""
    deadline = time.monotonic() + seconds
    while not (value := condition()) and time.monotonic() < deadline:
        time.sleep(0.05)
    return value


class Collector(threading.Thread):
    """Reads a pipe to its end in the background."""

    def __init__(self, pipe, limit=None, delay=0):
        super().__init__(daemon=True)
        self.pipe, self.limit, self.delay, self.data = pipe, limit, delay, b""
        self.start()

    def run(self):
        time.sleep(self.delay)
        while self.limit is None or len(self.data) < self.limit:
            part = self.pipe.read1(4096)
            if not part:
                break
            self.data += part
        self.pipe.close()

    def text(self):
        return self.data.decode(errors="surrogateescape")


# Every control byte a file name can hold, and a shell command after a newline.
CONTROL_BYTES = "".join(map(chr, range(1, 32))) + "\x7f"
HOSTILE_NAME = f"g{CONTROL_BYTES}'\"`@x\n!touch TOUCHED\n#"
# A name that is not UTF-8.
LATIN_1_NAME = b"cycle \xe9t\xe9 \xff.txt"


def timed_report(work, graph, format="json"):
    """Times the file `graph` (str or bytes) in `work` holding cycle_4's edge
    list once with the probe; its report's text in `format`."""
    shutil.copyfile(CYCLE_4, os.path.join(os.fsencode(work), os.fsencode(graph)))
    return subprocess.run([TOOL, "--graphinv", PROBE, "--libraries", LIBRARIES, "--format",
                           format, "--seeds", "1", "--runs", "1", "--", graph], cwd=work,
                          capture_output=True, check=True).stdout


def crafted_report(work, name="report.json", change=None, timed=None):
    """Writes `name` in `work`: a report of one graph, timed once and then
    passed to change(document) (which may edit it in place) or replaced by
    what it returns, given as text or bytes as it is."""
    document = json.loads(timed_report(work, timed or "cycle_4.txt"))
    changed = change(document) if change else None
    text = changed if changed is not None else json.dumps(document)
    with open(os.path.join(work, name), "wb") as handle:
        handle.write(text if isinstance(text, bytes) else text.encode("utf-8", "surrogatepass"))


def shard_parts(work, change=None):
    """part-1.json and part-2.json in `work`: the two shards of a sweep of
    two graphs, the second passed to change(document) to edit in place."""
    shutil.copyfile(CYCLE_4, os.path.join(work, "a.txt"))
    shutil.copyfile(CYCLE_4, os.path.join(work, "b.txt"))
    for index in (1, 2):
        text = subprocess.run([TOOL, "--graphinv", PROBE, "--libraries", LIBRARIES, "--format",
                               "json", "--seeds", "1", "--runs", "1", "--shard", f"{index}/2",
                               "a.txt", "b.txt"], cwd=work, capture_output=True,
                              check=True).stdout
        document = json.loads(text)
        if index == 2 and change:
            change(document)
        with open(os.path.join(work, f"part-{index}.json"), "w") as handle:
            json.dump(document, handle)


def cut_to_first_graph(document):
    """A part whose graph list was cut to its first graph, runs and all."""
    for key in ("graphs", "graph_sha256"):
        del document["settings"][key][1:]
    del document["results"]["graphs"][1:]
    document["results"]["runs"] = [run for run in document["results"]["runs"]
                                   if run["graph"] == 0]


def unread_second_graph(document):
    """A part on whose machine the second graph could not be read."""
    document["settings"]["graph_sha256"][1] = None
    document["results"]["graphs"][1] = {"graph": "b.txt", "failed": "cannot read: Permission "
                                                                    "denied"}
    document["results"]["runs"] = [run for run in document["results"]["runs"]
                                   if run["graph"] == 0]


def setting(key, value, where="settings"):
    """change() for crafted_report: the report's `where`.`key` set to `value`."""
    return lambda document: document[where].__setitem__(key, value)


def first_run(key, value):
    """change() for crafted_report: its first run's `key` set to `value`."""
    return lambda document: document["results"]["runs"][0].__setitem__(key, value)


def as_text(change, word):
    """change() for crafted_report: `change` made with the value "MARK",
    which the text then holds as `word` (which JSON may lack)."""
    return lambda document: (change(document), json.dumps(document).replace('"MARK"', word))[1]


def decoys(work):
    """A graphinv on PATH (the probe) in work/bin, and programs named
    graphinv and gauss in `work` and on PATH that leave DECOY behind if run;
    and a copy of the libraries in the directory "lib=x"."""
    os.makedirs(os.path.join(work, "bin"))
    os.makedirs(os.path.join(work, "decoys"))
    shutil.copy(PROBE, os.path.join(work, "bin", "graphinv"))
    for path in ("graphinv", "decoys/graphinv", "decoys/gauss"):
        with open(os.path.join(work, path), "w") as decoy:
            decoy.write(f"#!/bin/sh\ntouch {work}/DECOY\n")
        os.chmod(os.path.join(work, path), 0o755)
    shutil.copytree(LIBRARIES, os.path.join(work, "lib=x"),
                    ignore=lambda directory, names: [name for name in names if name not in (
                        "graphinv_reference", "libgraphinv_cln_random_state.so",
                        "libgraphinv_inversion_clock.so", "libgraphinv_seed_slot.so")])
    shutil.copyfile(CYCLE_4, os.path.join(work, "cycle_4.txt"))


def timed_program_is(ending):
    """output() of a JSON report of one run that names and digests the
    program whose path ends in `ending`."""
    def check(text):
        report = json.loads(text)
        return (report["settings"]["graphinv"] == report["machine"]["graphinv_path"]
                and report["settings"]["graphinv"].endswith(ending)
                and len(report["results"]["runs"]) == 1)
    return check


def slow_report(work):
    """report.json in `work`: a whole report of 3000 slots, three runs each,
    whose statistics take merge, compare and plot a good while."""
    def widened(document):
        document["settings"].update(slots=list(range(3000)), runs_per_slot=3)
        document["results"]["runs"] = [
            dict(document["results"]["runs"][0], slot=slot, run=run, fingerprint=slot % 7,
                 wall_seconds=1 + (slot * 7 + run) % 10 / 10) for run in (1, 2, 3)
            for slot in range(3000)]
    crafted_report(work, change=widened)


def fake_gnuplot(work, then):
    """report.json in `work`, and work/bin/gnuplot, which takes its commands
    and then runs the shell line `then`."""
    crafted_report(work)
    os.makedirs(os.path.join(work, "bin"))
    with open(os.path.join(work, "bin", "gnuplot"), "w") as gnuplot:
        gnuplot.write(f"#!/bin/sh\ncat >/dev/null\n{then}\n")
    os.chmod(os.path.join(work, "bin", "gnuplot"), 0o755)


def slow_gnuplot(work):
    """A gnuplot that sleeps: plot is still drawing a second later."""
    fake_gnuplot(work, "exec sleep 60")


def slow_describer(work):
    """work/lib: the libraries, with a graphinv_reference that describes
    nothing and sleeps."""
    shutil.copytree(LIBRARIES, os.path.join(work, "lib"), ignore=lambda directory, names: [
        name for name in names if not name.endswith(".so")])
    with open(os.path.join(work, "lib", "graphinv_reference"), "w") as describer:
        describer.write("#!/bin/sh\nexec sleep 60\n")
    os.chmod(os.path.join(work, "lib", "graphinv_reference"), 0o755)


def tmpfs_tmpdir(options, fill=0, where='"$TMPDIR"'):
    """A wrapper that runs graphinv-time in a mount namespace of its own
    with TMPDIR (or the directory `where`) a tmpfs mounted with `options`,
    `fill` bytes of it taken."""
    return ["unshare", "-rm", "sh", "-c", f'mount -t tmpfs -o {options} tmpfs {where} && '
            f'head -c {fill} /dev/zero > {where}/.fill && exec "$@"', "sh"]


def then_magic(picture):
    """A wrapper that runs graphinv-time and, where it succeeds, writes the
    first bytes of `picture` on standard output, as file(1) reads them."""
    return ["sh", "-c", f'"$@" && od -An -c -N 8 {picture}', "sh"]


def then_show(name):
    """A wrapper that runs graphinv-time and then writes the file `name` on
    standard output, ending with graphinv-time's status."""
    return ["sh", "-c", f'"$@"; status=$?; cat {name}; exit $status', "sh"]


def many_graphs(count, timeout=None):
    """report.json in `work`: one timed graph copied under `count` names,
    with the limit `timeout` and the first run over it where given."""
    def widened(document):
        settings, results = document["settings"], document["results"]
        settings["graphs"] = [f"g{index}.txt" for index in range(count)]
        settings["graph_sha256"] *= count
        results["graphs"] = [dict(results["graphs"][0], graph=name) for name in settings["graphs"]]
        results["runs"] = [dict(run, graph=index) for index in range(count)
                           for run in results["runs"]]
        if timeout is not None:
            settings["timeout_seconds"] = timeout
            results["runs"][0].update(over_limit=True, wall_seconds=None, cpu_seconds=None,
                                      fingerprint=None)
    return lambda work: crafted_report(work, change=widened)


def cutting_gnuplot(work):
    """A gnuplot that writes the first bytes of a PNG only, as a full disk
    leaves it."""
    fake_gnuplot(work, "printf '\\211PNG\\r\\n'")


def library_copies(work):
    """work/lib dir (a name with a space) holding copies of the libginac and
    libcln that graphinv loads."""
    directory = os.path.join(work, "lib dir")
    os.mkdir(directory)
    listed = subprocess.run(["ldd", GRAPHINV], capture_output=True, text=True, check=True).stdout
    for name, path in re.findall(r"^\s*(lib(?:ginac|cln)\.so\S*) => (\S+)", listed, re.MULTILINE):
        shutil.copyfile(path, os.path.join(directory, name))


def sparse_file(path, size):
    """A file of `size` bytes at `path` that takes no room on disk."""
    with open(path, "wb") as handle:
        handle.truncate(size)


def long_path(work):
    """work/path.txt: a path of 8001 nodes, whose matrix of 64 million
    entries no 300 MB of address space holds."""
    with open(os.path.join(work, "path.txt"), "w") as graph:
        graph.writelines(f"{node} {node + 1}\n" for node in range(8000))


def counted(document):
    """A report of instructions: every finished run given a count."""
    document["settings"]["measure"] = "instructions"
    for run in document["results"]["runs"]:
        run.update(instructions=1000 + run["slot"], callgrind_seconds=0.5)


def one_count_dropped(document):
    """An instruction report whose run lost its count."""
    counted(document)
    del document["results"]["runs"][0]["instructions"]


def built_without(key):
    """change() for crafted_report: a report of one build whose record lacks `key`."""
    def change(document):
        build = {"name": "one", "graphinv": document["settings"]["graphinv"],
                 "library_path": None, "ginac_version": None, "cln_version": None}
        del build[key]
        document["settings"]["builds"] = [build]
        for run in document["results"]["runs"]:
            run["build"] = "one"
    return change


def resized(document):
    """A report whose first graph says 999 nodes and one edge."""
    document["results"]["graphs"][0].update(n=999, edges=1)


def append_edge(work, name):
    """Adds the edge "a b" to the graph file `name` in `work`."""
    with open(os.path.join(work, name), "a") as handle:
        handle.write("a b\n")


def faked_digest(document):
    """A part whose machine's GiNaC library has another digest."""
    document["machine"]["ginac_sha256"] = "0" * 64


# Within this much address space every hostile report is refused.
SMALL_MEMORY = {resource.RLIMIT_AS: 200 * 1024 * 1024}


def named_report(work):
    """A report of a graph named HOSTILE_NAME, as graphinv-time writes it."""
    with open(os.path.join(work, "report.json"), "wb") as handle:
        handle.write(timed_report(work, HOSTILE_NAME))


def no_raw_controls(text):
    """Whether `text` holds no control character but newlines."""
    return not re.search("[\x00-\x09\x0b-\x1f\x7f]", text)


def stream_setup(stdin, stdout, stderr):
    """What the child does to its standard streams before graphinv-time
    starts (a test of its own: preexec_fn is safe here)."""
    def setup():
        for fd, how in ((0, stdin), (1, stdout), (2, stderr)):
            if how == "closed":
                os.close(fd)
    return setup


def start(case, scratch, mark):
    """Starts graphinv-time for `case`; (process, stdout collector or None,
    stderr collector)."""
    case = {key: value(case.get("cwd")) if key in ("environment", "graphinv", "libraries") and
            callable(value) else value for key, value in case.items()}
    environment = dict(os.environ, TMPDIR=scratch, **{MARK_VARIABLE: mark},
                       **case.get("environment", {}))
    prefix = [] if case.get("subcommand") else [
        "--graphinv", case.get("graphinv", PROBE), "--libraries", case.get("libraries", LIBRARIES)]
    command = case.get("wrapper", []) + [TOOL] + prefix + case["arguments"]
    stdin, stdout = case.get("stdin", b""), case.get("stdout", "pipe")
    files = {"directory": "/", "full": "/dev/full"}
    setup_streams = stream_setup(stdin, stdout, case.get("stderr", "pipe"))
    limits = case.get("limits", {})

    def setup():
        setup_streams()
        # As a terminal's shell starts it, whatever ignores Ctrl-Z here (a
        # background job without job control) and graphinv-time keeps.
        signal.signal(signal.SIGTSTP, signal.SIG_DFL)
        for limit, value in limits.items():
            resource.setrlimit(limit, (value, value))

    opened = {name: os.open(path, os.O_RDONLY if name == "directory" else os.O_WRONLY)
              for name, path in files.items()}
    # A pipe that graphinv-time finds non-blocking, and full until a reader
    # comes a second later.
    opened["reader"], opened["non-blocking"] = os.pipe()
    os.set_blocking(opened["non-blocking"], False)
    # A pipe whose reader never reads, closed only once the case has ended.
    held_reader, opened["never read"] = os.pipe()
    try:
        process = subprocess.Popen(
            command, env=environment, cwd=case.get("cwd"), preexec_fn=setup,
            stdin=opened["directory"] if stdin == "directory" else subprocess.PIPE,
            stdout=opened[stdout] if stdout in ("full", "non-blocking", "never read")
            else subprocess.PIPE,
            stderr=opened["full"] if case.get("stderr") == "full" else subprocess.PIPE,
            start_new_session=case.get("own_group", False),
            # A group of its own beside this process's, as a shell's job:
            # the kernel drops a stop in a group with no parent outside it.
            process_group=0 if case.get("job") else None)
    except BaseException:
        os.close(held_reader)
        raise
    finally:
        for name, fd in opened.items():
            if not (name == "reader" and stdout == "non-blocking"):
                os.close(fd)
    process.held_reader = held_reader
    if process.stdin and stdin != "held open":
        if isinstance(stdin, bytes):
            process.stdin.write(stdin)
        process.stdin.close()
    if stdout == "non-blocking":
        output = Collector(open(opened["reader"], "rb"), delay=1)
    else:
        output = Collector(process.stdout, 100 if stdout == "early reader" else None) \
            if process.stdout else None
    errors = Collector(process.stderr) if process.stderr else None
    return process, output, errors


def send_signal(case, process, errors):
    """Once the line `after` is on standard error (or a second has passed,
    for None), sends the case's signal to graphinv-time, or to its group."""
    signum, after = case["signal"]
    if after is None:
        time.sleep(1)
    else:
        assert wait_until(lambda: re.search(after, errors.text(), re.MULTILINE), 30), \
            errors.text()
    if case.get("own_group"):
        os.killpg(process.pid, signum)
    else:
        process.send_signal(signum)


def results(text):
    """The results of a JSON report."""
    return json.loads(text)["results"]


def runs_of(text, graph=0):
    """The runs a JSON report holds of its graph `graph`."""
    return [run for run in results(text)["runs"] if run["graph"] == graph]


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

# One signal in each phase of graphinv-time and of its commands.
SIGNAL_CASES = [
    {"name": "SIGINT ends the last run: no \"done\" before \"stopped\"",
     "signal": (signal.SIGINT, r"^graphinv-time: run 1 "),
     "arguments": ["--verbose", "--seeds", "1", "--runs", "1", CYCLE_4], "environment": SLEEPING,
     "status": 130, "message": r"^graphinv-time: stopped after 0 of 1 runs", "absent": "done:"},
    # The plan is described, not listed: the first run starts at once.
    {"name": "SIGTERM just after the start of a plan of 10^7 runs", "seconds": 10,
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "arguments": ["--verbose", "--format", "json", "--seeds", "1", "--runs", "10000000",
                   CYCLE_4],
     "status": 143, "message": r"^graphinv-time: run 1 of 10000000, ",
     "output": lambda text: results(text)["complete"] is False},
    {"name": "SIGTERM in the first of 8.1 million runs, in 500 MB of address space",
     "seconds": 15, "limits": {resource.RLIMIT_AS: 500 * 1024 * 1024},
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "arguments": ["--verbose", "--slots", "0-2711811", "--runs", "3", "--jobs", "2", CYCLE_4],
     "status": 143, "message": r"^graphinv-time: stopped by SIGTERM before every run was made",
     "output": lambda text: "seed slots 0 to 2711811, 3 runs each" in text},
    {"name": "SIGTERM while a graph is described", "work": slow_describer,
     "libraries": lambda work: os.path.join(work, "lib"), "signal": (signal.SIGTERM, None),
     "arguments": [CYCLE_4], "status": 143,
     "message": r"^graphinv-time: stopped by SIGTERM before any run was made$"},
    {"name": "SIGTERM during a run, standard output a pipe nobody reads", "stdout": "never read",
     "signal": (signal.SIGTERM, r"^graphinv-time: run 1 "), "environment": SLEEPING,
     "seconds": 15, "cwd": EXAMPLES,
     "arguments": ["--verbose", "--format", "json", "--seeds", "1", "--runs", "1"] + [LONG_NAME] * 24,
     "status": 143, "message": r"^graphinv-time: cannot write standard output: the reader "
                               r"took nothing for 2 s after SIGTERM$"},
    {"name": "SIGTERM after the last run, in the statistics", "seconds": 30,
     "signal": (signal.SIGTERM, r"^graphinv-time: done: "),
     "arguments": ["--format", "json", "--seeds", "400", "--runs", "3", "--jobs", "4", CYCLE_4],
     "status": 143, "message": r"^graphinv-time: stopped by SIGTERM (while the statistics were "
                               r"worked out; the report holds every run, without them|after "
                               r"every run was made; the report is whole)$",
     "output": lambda text: len(results(text)["runs"]) == 1200 and (
         results(text)["complete"] == bool(results(text)["summaries"]))},
] + [
    # Signals whose default would end graphinv-time at once, some with a
    # core file (allowed here, in the case's own directory): each ends it as
    # SIGTERM does.
    {"name": f"{signal.Signals(signum).name if signum != signal.SIGRTMIN + 3 else 'SIGRTMIN+3'} "
             f"during a run", "signal": (signum, r"^graphinv-time: run 1 "),
     "work": lambda work: None, "limits": {resource.RLIMIT_CORE: resource.RLIM_INFINITY},
     "arguments": ["--verbose", "--format", "json", "--seeds", "2", "--runs", "1", CYCLE_4],
     "environment": SLEEPING, "status": 128 + signum, "message": r"stopped by SIG",
     "output": lambda text: results(text)["complete"] is False}
    for signum in (signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGRTMIN + 3)
] + [
    {"name": "SIGINT during merge's statistics", "subcommand": True, "work": slow_report,
     "signal": (signal.SIGINT, None), "seconds": 15, "arguments": ["merge", "report.json"],
     "status": 130, "message": r"^graphinv-time: merge: stopped by SIGINT$",
     "output": lambda text: text == ""},
    {"name": "SIGTERM during compare", "subcommand": True, "work": slow_report,
     "signal": (signal.SIGTERM, None), "seconds": 15,
     "arguments": ["compare", "report.json", "report.json"], "status": 143,
     "message": r"^graphinv-time: compare: stopped by SIGTERM$"},
    {"name": "SIGINT to the whole group during plot", "subcommand": True, "work": slow_gnuplot,
     "environment": lambda work: {"PATH": f"{work}/bin:{os.environ['PATH']}"},
     "own_group": True, "signal": (signal.SIGINT, None), "seconds": 15,
     "arguments": ["plot", "report.json", "out.png"], "status": 130,
     "message": r"^graphinv-time: plot: stopped by SIGINT$"},
]


def check_cases(test, cases):
    """Runs each case of `cases` as a subtest of `test`: its status, its
    message, no traceback, nothing left running or written."""
    for case in cases:
        with test.subTest(case["name"]), tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            if "work" in case:
                case = dict(case, cwd=os.path.join(scratch, "work"))
                os.mkdir(case["cwd"])
                case["work"](case["cwd"])
                before = set(os.listdir(case["cwd"]))
            began = time.monotonic()
            process, output, errors = start(case, scratch, mark)
            try:
                if "signal" in case:
                    send_signal(case, process, errors)
                status = process.wait(timeout=60)
                for collector in (output, errors):
                    if collector:
                        collector.join(timeout=10)
            finally:
                if process.poll() is None:
                    process.kill()
                if process.stdin:
                    process.stdin.close()
                os.close(process.held_reader)
            error = errors.text() if errors else ""
            if "seconds" in case:
                test.assertLess(time.monotonic() - began, case["seconds"])
            test.assertEqual(status, case["status"], error)
            if "absent" in case:
                test.assertNotRegex(error, case["absent"])
            if "message" in case:
                test.assertRegex(error, re.compile(case["message"], re.MULTILINE))
            test.assertNotIn("Traceback", error)
            for line in error.splitlines():
                test.assertTrue(line.startswith("graphinv-time: ") or line.startswith("Try "),
                                error)
            if "output" in case:
                test.assertTrue(case["output"](output.text()), output.text())
            test.assertEqual(wait_until(lambda: not marked_processes(mark)), True,
                             "a process of the case is left")
            if "work" in case:
                test.assertEqual(set(os.listdir(case["cwd"])) - before,
                                 set(case.get("writes", [])), "a file written unasked")
                shutil.rmtree(case["cwd"])
            left = os.listdir(scratch)
            if case.get("leaves_scratch"):
                shutil.rmtree(os.path.join(scratch, left[0]))
            else:
                test.assertEqual(left, [], "files are left in TMPDIR")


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


def state(pid):
    """The state letter of the process `pid` (T: stopped), or None."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def children_of(pid):
    """The pids of the children of the process `pid`, at once."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with contextlib.suppress(OSError), open(f"/proc/{pid}/task/{task}/children") as listed:
            found += [int(child) for child in listed.read().split()]
    return found


class SignalByPhase(unittest.TestCase):
    def test_one_signal_ends_each_phase_with_128_plus_its_number(self):
        check_cases(self, SIGNAL_CASES)

    def test_ctrl_z_stops_the_run_and_its_limit_and_sigcont_resumes_them(self):
        with tempfile.TemporaryDirectory() as scratch:
            mark = uuid.uuid4().hex
            process, output, errors = start(
                {"arguments": ["--format", "json", "--seeds", "1", "--runs", "1", "--timeout",
                               "3", CYCLE_4], "environment": SLEEPING, "job": True}, scratch, mark)
            try:
                child = wait_until(lambda: [pid for pid in children_of(process.pid)
                                            if executable(pid) == os.path.realpath(PROBE)])
                self.assertTrue(child, errors.text())
                process.send_signal(signal.SIGTSTP)
                self.assertTrue(wait_until(lambda: state(child[0]) == "T"), state(child[0]))
                self.assertTrue(wait_until(lambda: state(process.pid) == "T"))
                # Stopped for longer than the limit: the run is not killed
                # meanwhile, nor at once when it goes on.
                time.sleep(3.5)
                self.assertEqual(state(child[0]), "T")
                process.send_signal(signal.SIGCONT)
                self.assertTrue(wait_until(lambda: state(child[0]) in ("S", "R")),
                                state(child[0]))
                time.sleep(0.2)
                self.assertIn(state(child[0]), ("S", "R"))
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(timeout=30), 143)
            finally:
                if process.poll() is None:
                    process.kill()
                os.close(process.held_reader)
            output.join(timeout=10)
            errors.join(timeout=10)
            self.assertNotIn("killed at the limit", errors.text())
            self.assertEqual(results(output.text())["runs"], [])
            self.assertEqual(wait_until(lambda: not marked_processes(mark)), True)
            self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main()
