"""Running a peer system's program that reports its own inversion time
under a limit, and reading the seconds and the check value it prints
(graphinv itself runs through graphinv_time.run.graphinv_run)."""

import fractions
import os
import re
import signal
import subprocess
import threading
import time

# Seconds a program may take to start and read its input before its
# inversion's own time is reported; then the limit applies.
STARTUP_SECONDS = 10

TIMED_KEYS = re.compile(r"(?:^|\s)(seconds|micros|check)\s+(\S+)\s*$")


def _reported(lines):
    """{"seconds", "check"} from "seconds S", "micros U" and "check V" lines."""
    found = {}
    for line in lines:
        match = TIMED_KEYS.search(line)
        if not match:
            continue
        key, value = match.groups()
        try:
            if key == "micros":
                found["seconds"] = int(value) / 1e6
            elif key == "seconds":
                found["seconds"] = float(value)
            else:
                found["check"] = str(rational(value))
        except (ValueError, ZeroDivisionError):
            pass
    return found


def rational(text):
    """An exact rational as the systems print it: "-3/4", "(-3)/4", "5"."""
    return fractions.Fraction(text.replace("(", "").replace(")", "").replace(" ", ""))


def _collect(stream, lines):
    for raw in iter(stream.readline, b""):
        lines.append(raw.decode(errors="replace").rstrip("\n"))


def _feed(stream, data):
    try:
        stream.write(data)
        stream.close()
    except (BrokenPipeError, OSError):
        pass


def _kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def run_timed(command, limit, check_limit, stdin_bytes=b"", seconds_file=None, cwd=None,
              environment=None):
    """Runs a program that reports its own inversion time ("seconds S" or
    "micros U", on standard output or in `seconds_file`) and then a check
    value ("check V"). The limit bounds the inversion: the program is
    stopped when no time is reported within `limit` seconds (after
    STARTUP_SECONDS for start-up), and a reported time over `limit` counts as
    over it too. The check then gets `check_limit` seconds of its own.
    Returns {"status": "ok" | "unchecked" | "limit" | "failed", "seconds",
    "check", "detail"}; "unchecked" is a timed inversion whose check did not
    finish or failed. `cwd` is the working directory (Giac leaves a session
    file in its own); `environment` the program's, if not this process's."""
    if seconds_file and os.path.exists(seconds_file):
        os.remove(seconds_file)
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True, cwd=cwd,
                               env=environment)
    lines = []
    threads = [threading.Thread(target=_collect, args=(process.stdout, lines), daemon=True),
               threading.Thread(target=_feed, args=(process.stdin, stdin_bytes), daemon=True)]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + STARTUP_SECONDS + limit
    check_deadline = None
    killed = False
    while process.poll() is None:
        time.sleep(0.02)
        if check_deadline is None and "seconds" in _reported(lines + _file_lines(seconds_file)):
            check_deadline = time.monotonic() + check_limit
        if time.monotonic() > (check_deadline or deadline):
            _kill(process)
            killed = True
    threads[0].join(timeout=5)
    found = _reported(lines + _file_lines(seconds_file))
    seconds = found.get("seconds")
    if seconds is None:
        if killed:
            return {"status": "limit"}
        tail = [line for line in lines if line.strip()]
        return {"status": "failed", "detail": tail[-1][:200] if tail else "no output"}
    if seconds > limit:
        return {"status": "limit", "reported_seconds": seconds}
    if "check" not in found:
        tail = [line for line in lines if line.strip()]
        detail = f"check over the {check_limit:g} s limit" if killed else (
            tail[-1][:200] if tail else "no check value")
        return {"status": "unchecked", "seconds": seconds, "detail": detail}
    return {"status": "ok", "seconds": seconds, "check": found["check"]}


def _file_lines(path):
    if not path or not os.path.exists(path):
        return []
    with open(path) as handle:
        text = handle.read()
    # A line still being written is not read.
    return text.splitlines() if text.endswith("\n") else text.splitlines()[:-1]
