"""The peak of the heap bytes live inside the inversion, above those live
at its start: what expression swell costs in memory. Counted in a rerun of
each run under the heap clock (graphinv_heap_clock), which must take the
native run's path; a count, the same in every rerun of a slot."""

from ..run import heap_clock
from . import exact
from . import measure

HEAP = measure.Measure(
    name="heap", word="heap bytes", field="heap_peak_bytes", kind=exact, unit="bytes",
    value_text=lambda value: f"{round(value):,} bytes", axis_label="peak heap bytes in the inversion",
    what=lambda report: "peak heap bytes live inside the inversion above its start, under the "
                        "heap clock (malloc_usable_size of each block)",
    default_runs=1, rerun=heap_clock.counted, rerun_seconds="heap_clock_seconds",
    rerun_words="under the heap clock", more="more", less="less")
