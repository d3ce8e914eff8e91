"""What the hostile and signal tables share: how a case's graphinv-time is
started (its streams, limits, environment and mark), the fixtures its work
directory is made from, and check_cases, which runs a table and checks each
case's status, message, output and that nothing is left behind: no process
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
import uuid

import report_fixture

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
            for key in ("waited_seconds", "involuntary_switches"):  # no run over it has them
                results["runs"][0].pop(key, None)
    return lambda work: crafted_report(work, change=widened)


def cutting_gnuplot(work):
    """A gnuplot that writes the first bytes of a PNG only, as a full disk
    leaves it."""
    fake_gnuplot(work, "printf '\\211PNG\\r\\n'")


def valued_runs(values, measure="wall"):
    """change() for crafted_report: slot i's runs took `values[i]` (a list
    of seconds, or of instructions for the measure "instructions"), under
    a limit above every figure."""
    def change(document):
        settings, first = document["settings"], document["results"]["runs"][0]
        settings.update(slots=list(range(len(values))), runs_per_slot=len(values[0]),
                        measure=measure, timeout_seconds=1.79e308)
        document["results"]["runs"] = [
            dict(first, slot=slot, run=run, **({"wall_seconds": value} if measure == "wall" else
                                               {"instructions": value, "callgrind_seconds": 0.5}))
            for slot, figures in enumerate(values) for run, value in enumerate(figures, 1)]
    return change


def in_removed_directory():
    """A wrapper that starts graphinv-time's Python as its launchers do
    (the source tree's shell launcher says a getcwd line of its own) in a
    working directory "gone" removed just before."""
    here = os.path.dirname(os.path.realpath(TOOL))
    return ["sh", "-c", 'mkdir gone && cd gone && rmdir ../gone && shift && '
            'exec /usr/bin/python3 -I -B "$0" "$0" "$@"', here]


# A report of one graph and six slots, as standard input's bytes.
STDIN_REPORT = json.dumps(report_fixture.report([
    ("a.txt", report_fixture.runs(0, report_fixture.BASE, report_fixture.BASE_PATHS))])).encode()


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
    command = case.get("wrapper", []) + [case.get("tool", TOOL)] + prefix + case["arguments"]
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


@contextlib.contextmanager
def running(case, scratch, mark):
    """start()'s (process, stdout collector, stderr collector) for the block;
    after it the process killed where it still runs, the held pipe closed
    and both streams read to their end."""
    process, output, errors = start(case, scratch, mark)
    try:
        yield process, output, errors
    finally:
        if process.poll() is None:
            process.kill()
        os.close(process.held_reader)
    output.join(timeout=10)
    errors.join(timeout=10)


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
