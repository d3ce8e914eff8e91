"""What the tests of jobs bound to CPUs share: two CPUs to bind jobs to, and
the binding a process started now inherits."""

import os
import subprocess
import unittest


def two_cpus():
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < 2:
        raise unittest.SkipTest("needs two allowed CPUs")
    return allowed[:2]


def child_cpus():
    """The CPUs a process started now may run on, as the kernel lists them."""
    with_status = subprocess.run(["grep", "Cpus_allowed_list", "/proc/self/status"],
                                 capture_output=True, text=True, check=True)
    return with_status.stdout.split(":")[1].strip()
