"""Helpers shared by the benchmark suite and the peer comparison: generating
graphs, running a program under a time limit, and describing the machine."""

import os
import platform
import re
import statistics
import subprocess
import time


def generate_graph(build_dir, family, nodes, seed=1):
    """The edge list of `family` on `nodes` nodes, as bytes."""
    program = os.path.join(build_dir, "bench", "graphinv_generate_graph")
    return subprocess.run([program, family, str(nodes), str(seed)],
                          check=True, capture_output=True).stdout


def parse_edges(text):
    """(source, target) pairs of an edge list as the generator writes it."""
    return [tuple(line.split(" ")[:2]) for line in text.decode().splitlines() if line]


def run_limited(command, limit, stdin_bytes=b"", env=None):
    """Runs `command`, killing it after `limit` seconds. Returns (seconds,
    completed) where completed is None when the limit was reached."""
    start = time.perf_counter()
    try:
        completed = subprocess.run(command, input=stdin_bytes, capture_output=True,
                                   env=env, timeout=limit)
    except subprocess.TimeoutExpired:
        return time.perf_counter() - start, None
    return time.perf_counter() - start, completed


def spread(values):
    """(min, median, max) of a non-empty list, or three Nones."""
    if not values:
        return None, None, None
    return min(values), statistics.median(values), max(values)


def seconds_text(value):
    """A duration for a table: three significant digits, or a dash."""
    if value is None:
        return "—"
    if value >= 100:
        return f"{value:.0f}"
    return f"{value:.3g}"


def _package_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else "not installed"


def _cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def _debian_version():
    try:
        with open("/etc/debian_version") as version:
            return version.read().strip()
    except OSError:
        return "unknown"


def _compiler_version():
    result = subprocess.run(["g++", "--version"], capture_output=True, text=True)
    return result.stdout.splitlines()[0] if result.returncode == 0 else "unknown"


def machine_lines(packages):
    """Markdown bullet lines naming the machine, the system and the versions
    of `packages` (Debian package names)."""
    load = os.getloadavg()
    lines = [
        f"- CPU: {_cpu_model()}, {os.cpu_count()} logical CPUs visible, "
        f"load average {load[0]:.2f} / {load[1]:.2f} / {load[2]:.2f} at the start",
        f"- System: Debian {_debian_version()}, Linux {platform.release()}",
        f"- Compiler: {_compiler_version()}",
    ]
    versions = ", ".join(f"{name} {_package_version(name)}" for name in packages)
    lines.append(f"- Packages: {versions}")
    return lines


def parse_keyed_lines(text, keys):
    """The values of lines "key value" for each of `keys` found in `text`."""
    found = {}
    for line in text.splitlines():
        match = re.match(r"^\s*(\w+)\s+(\S+)\s*$", line)
        if match and match.group(1) in keys:
            found[match.group(1)] = match.group(2)
    return found
