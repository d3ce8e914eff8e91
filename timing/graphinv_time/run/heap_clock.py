"""A rerun of a native run under the heap clock (inversion_clock.cc built
with GRAPHINV_TRACK_HEAP), which logs the peak of the heap bytes live inside
the inversion: in the native run's slot and environment, its fingerprint
counted as the native clock counts it, so that a rerun on another path is
refused rather than taken."""

import dataclasses
import os

from . import graphinv_run
from . import run_output

# The heap clock's wrappers cost a few instructions an allocation; a rerun
# past this many times its native run, and a start-up, is over the limit.
SLOWDOWN_ALLOWANCE = 10
STARTUP_ALLOWANCE_SECONDS = 5.0


def counted(native, native_whole_seconds, program, graph, libraries, arguments=(),
            environment=None, functions=False):
    """The records.Run `native` (finished, in its slot) with the heap's peak
    bytes and the rerun's whole seconds, or over the limit; RunFailure where
    the rerun took another path, or the clock wrote no peak. A rerun of the
    reference inversion (`arguments` name its algorithm) writes its output."""
    if not os.path.exists(os.path.join(libraries, graphinv_run.HEAP_CLOCK_LIBRARY)):
        raise graphinv_run.RunFailure(
            f"no {graphinv_run.HEAP_CLOCK_LIBRARY} in {libraries} (--libraries)")
    output = run_output.REFERENCE_OUTPUT if arguments else run_output.GRAPHINV_OUTPUT
    result = graphinv_run.run(program, graph, libraries, native.slot,
                              SLOWDOWN_ALLOWANCE * native_whole_seconds + STARTUP_ALLOWANCE_SECONDS,
                              arguments, environment=environment, output=output,
                              clock_library=graphinv_run.HEAP_CLOCK_LIBRARY)
    if result.status == "limit":
        return dataclasses.replace(native, wall_seconds=None, cpu_seconds=None,
                                   fingerprint=None, over_limit=True, waited_seconds=None,
                                   involuntary_switches=None,
                                   heap_clock_seconds=result.whole_seconds)
    if result.status != "ok" or result.clock.heap_peak_bytes is None:
        raise graphinv_run.RunFailure(f"seed slot {native.slot}: the heap clock wrote no peak "
                                      "of the heap; is it the clock library of another build?")
    if result.clock.fingerprint != native.fingerprint:
        raise graphinv_run.RunFailure(
            f"seed slot {native.slot} took another path under the heap clock "
            f"({result.clock.fingerprint} allocations, natively {native.fingerprint})")
    return dataclasses.replace(native, heap_peak_bytes=result.clock.heap_peak_bytes,
                               heap_clock_seconds=result.whole_seconds)
