"""The profile section of seeds.md, from seeds.json alone: each function's
own samples as CPU seconds and as a share of all the run's samples."""

import re

from common import report_common
from common import slot_claims


def slot_role(graph, slot):
    """The end of `graph`'s slots by median that `slot` is."""
    cells = slot_claims.cells(graph["sweep"]["summary"])
    if cells["fastest"] and slot == cells["fastest"][0]:
        return "fastest by median"
    if cells["slowest"] and slot == cells["slowest"][0]:
        return "slowest finished by median"
    return "profiled"


def slot_fingerprint(graph, slot):
    prints = {run["fingerprint"] for run in graph["sweep"]["runs"]
              if run["slot"] == slot and not run["over_limit"]}
    return f"{prints.pop():,}" if len(prints) == 1 else "—"


def comparison_lines(profiles, graph, rows=15):
    """The functions with the most samples in any profile, side by side: CPU
    seconds (samples over the sampling frequency) and share of all samples;
    then the slot's fingerprint and the profiled run's peak resident memory."""
    if not profiles:
        return []
    counts = [dict(found["samples"]) for found in profiles]
    totals = [found["total_samples"] for found in profiles]
    # Ties by name, so that the page is the same however Python orders a set.
    names = sorted({name for count in counts for name in count},
                   key=lambda name: (-max(count.get(name, 0) for count in counts), name))[:rows]
    lines = ["", "| Function (own samples) | " +
             " | ".join(f"slot {found['slot']} ({slot_role(graph, found['slot'])}): CPU s "
                        "(share of all samples)" for found in profiles) + " |",
             "|---|" + "---|" * len(profiles)]
    for name in names:
        cells = [f"{count.get(name, 0) / found['frequency']:.2f} "
                 f"({100 * count.get(name, 0) / total:.1f} %)"
                 for found, count, total in zip(profiles, counts, totals)]
        lines.append(f"| `{name}` | " + " | ".join(cells) + " |")
    lines.append("| all samples | " + " | ".join(
        f"{total / found['frequency']:.2f} (100 %)" for found, total in zip(profiles, totals)) +
        " |")
    lines.append("| the slot's fingerprint | " + " | ".join(
        slot_fingerprint(graph, found["slot"]) for found in profiles) + " |")
    lines.append("| peak resident memory of the profiled run | " + " | ".join(
        f"{found['max_rss_kb'] / 1024:.1f} MiB" if found.get("max_rss_kb") else "—"
        for found in profiles) + " |")
    return lines


def profile_lines(report):
    profiles = report.get("profiles") or []
    if not profiles:
        return []
    first = report["graphs"][0]
    lines = ["", "## Where the time goes", "",
             f"`perf record --call-graph dwarf` of one run of {report_common.label(first)} in "
             "each slot below (seed library preloaded, no clock), then `perf report "
             "--no-children`: each function's own samples, as CPU seconds and as a share of all "
             "the run's samples (functions under 0.5 % are in the total but not listed), and "
             "under it the call chains of the functions of 3 % and up. Peak resident memory "
             "from `/usr/bin/time`; the profiled run is not a timed one, so its samples need "
             "not add up to the slot's time in the tables above."]
    lines += comparison_lines([found for found in profiles if found.get("samples")], first)
    for found in profiles:
        lines += ["", f"### Slot {found['slot']} ({slot_role(first, found['slot'])}), with "
                  "callers", ""]
        if found.get("error"):
            lines.append(f"perf failed: {found['error']}")
            continue
        # perf pads each line to the terminal's width and adds two IPC columns,
        # "-" where the machine has no counters.
        lines += ["```"] + [re.sub(r"(\s+-)+$", "", line).rstrip() for line in found["report"]]
        lines += ["```"]
    return lines
