"""exact_stats for the instructions callgrind counts inside the inversion,
as the studies and their tests read them."""

import functools

from . import exact_stats

INFINITY = exact_stats.INFINITY
INSTRUCTIONS = exact_stats.Count("instructions", "instructions", "callgrind_seconds",
                                 "slower", "faster", "same instructions")
slot_counts = functools.partial(exact_stats.slot_counts, field="instructions")
mismatched_slots = functools.partial(exact_stats.mismatched_slots, field="instructions")
reruns_checked = exact_stats.reruns_checked
summarise_graph = functools.partial(exact_stats.summarise_graph, counted_as=INSTRUCTIONS)
compare_runs = functools.partial(exact_stats.compare_runs, counted_as=INSTRUCTIONS)
