"""The machine a run was made on, as data: what every results file stores
beside its figures, so that two files can be told apart by where they were
made. Python's standard library only: installed with graphinv-time."""

import datetime
import os
import platform
import socket
import subprocess
import uuid

# The Debian packages whose versions every file names.
GINAC_PACKAGES = ("libginac11", "libcln6")


def package_version(package):
    """The installed version of a Debian package, or None."""
    try:
        completed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                                   capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    if completed.returncode != 0:
        return None
    return completed.stdout.strip() or None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or None


def distribution():
    """PRETTY_NAME of /etc/os-release, and Debian's point release."""
    name = None
    try:
        with open("/etc/os-release") as release:
            for line in release:
                key, _, value = line.rstrip("\n").partition("=")
                if key == "PRETTY_NAME":
                    name = value.strip('"')
    except OSError:
        pass
    try:
        with open("/etc/debian_version") as version:
            debian = version.read().strip()
    except OSError:
        debian = None
    return {"name": name, "debian_version": debian}


def load_average():
    try:
        return [round(value, 2) for value in os.getloadavg()]
    except OSError:
        return None


def affinity():
    """The CPUs this process may run on, sorted."""
    try:
        return sorted(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return None


# Where a batch system ran the process: the job, and the job array and
# task of an array's task, as Slurm names them.
SLURM_VARIABLES = {"job": "SLURM_JOB_ID", "array_job": "SLURM_ARRAY_JOB_ID",
                   "array_task": "SLURM_ARRAY_TASK_ID"}


def slurm():
    """{"job", "array_job", "array_task"} as Slurm set them for this
    process (each None where unset), or None outside a Slurm job."""
    found = {name: os.environ.get(variable) or None
             for name, variable in SLURM_VARIABLES.items()}
    return found if found["job"] else None


def describe(packages=(), extra=None):
    """The machine as data: CPU model, logical CPUs, this process's affinity,
    load at the start, kernel, distribution, the versions of GiNaC's and
    `packages`' Debian packages, the date (UTC), the host, the Slurm job
    and array task it ran in (None outside Slurm), a new batch name (what
    tells two invocations apart) and `extra` merged in."""
    machine = {
        "cpu_model": cpu_model(),
        "logical_cpus": os.cpu_count(),
        "affinity": affinity(),
        "load_at_start": load_average(),
        "load_at_end": None,
        "kernel": platform.release(),
        "distribution": distribution(),
        "packages": {name: package_version(name)
                     for name in dict.fromkeys(GINAC_PACKAGES + tuple(packages))},
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
        "host": socket.gethostname(),
        "slurm": slurm(),
        "batch": uuid.uuid4().hex,
    }
    machine.update(extra or {})
    return machine


def finish(machine):
    """Records the load at the end of the run in `machine`; returns it."""
    machine["load_at_end"] = load_average()
    return machine

