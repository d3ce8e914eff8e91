"""The machine a run was made on, as data: what every results file stores
beside its figures, so that two files can be told apart by where they were
made. Python's standard library only: installed with graphinv-time."""

import datetime
import os
import platform
import socket
import uuid

# The Debian packages whose versions every file names.
GINAC_PACKAGES = ("libginac11", "libcln6")
# dpkg's database of installed packages, read once a description: what
# `dpkg-query -W` reads, without starting it (two of them cost a sweep's
# start 15 ms).
DPKG_STATUS = "/var/lib/dpkg/status"


def package_versions(packages, status_path=DPKG_STATUS):
    """{package: its installed version, or None} from dpkg's status file:
    the first entry of the package whose state is "installed" (of a
    package installed for several architectures, the first in the file);
    every version None where the file cannot be read."""
    try:
        with open(status_path, "rb") as status:
            database = b"\n" + status.read()
    except OSError:
        database = b""
    return {package: installed_version(database, package) for package in packages}


def installed_version(database, package):
    """The version of `package` in the status file's text `database` (its
    entries separated by blank lines, led by a newline), or None."""
    start = database.find(b"\nPackage: " + package.encode() + b"\n")
    while start >= 0:
        end = database.find(b"\n\n", start + 1)
        fields = dict(line.partition(b": ")[::2]
                      for line in database[start + 1:None if end < 0 else end].split(b"\n")
                      if not line.startswith(b" "))
        if fields.get(b"Status", b"").endswith(b" installed") and fields.get(b"Version"):
            return fields[b"Version"].decode("utf-8", "replace").strip()
        start = database.find(b"\nPackage: " + package.encode() + b"\n", start + 1)
    return None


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
    `packages`' Debian packages (dpkg's status file read once), the date
    (UTC), the host, the Slurm job and array task it ran in (None outside
    Slurm), a new batch name (what tells two invocations apart) and `extra`
    merged in."""
    machine = {
        "cpu_model": cpu_model(),
        "logical_cpus": os.cpu_count(),
        "affinity": affinity(),
        "load_at_start": load_average(),
        "load_at_end": None,
        "kernel": platform.release(),
        "distribution": distribution(),
        "packages": package_versions(dict.fromkeys(GINAC_PACKAGES + tuple(packages))),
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

