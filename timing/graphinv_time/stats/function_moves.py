"""Where instructions moved between two sides of a comparison: in each seed
slot both counted on one path, each function's own instructions on either
side (callgrind's, records.Run.functions); the functions whose summed
difference is largest, and one "other" line, so that in every slot the
lines add up exactly to the two runs' difference in instructions. Names
are shortened where templates make them long."""

import re

OTHER = "other"
# A shortened name keeps at most this many characters, its two ends, so
# that a table of functions fits 100 columns.
LONGEST_NAME = 56
# Template arguments deeper than this are shown as an ellipsis, and all of
# them where the name is still too long.
TEMPLATE_DEPTH = 1
# A compiler's copy of a function, and a function's parameters at the end.
CLONE_SUFFIX = re.compile(r"( \[clone [^]]*\])+$")
PARAMETERS = re.compile(r"\([^()]*\)( const)?$")


def slot_runs(runs):
    """{slot: the first run of the slot with functions counted} (reruns under
    callgrind count alike)."""
    found = {}
    for run in sorted(runs, key=lambda run: (run.slot, run.run)):
        if run.functions is not None and not run.over_limit:
            found.setdefault(run.slot, run)
    return found


def moved(old_runs, new_runs, count):
    """{"common_slots", "slots_left_out", "functions"} of NEW against OLD:
    "functions" the `count` functions whose own instructions, summed over
    the common slots, differ most (of those that differ in some slot), then
    "other", each {"function", "old", "new"} with lists by "common_slots"; "slots_left_out" those slots where
    the two sides took different paths (another count of allocations).
    None where either side counted no functions."""
    old, new = slot_runs(old_runs), slot_runs(new_runs)
    if not old or not new:
        return None
    shared = [slot for slot in old if slot in new]
    common = [slot for slot in shared if old[slot].fingerprint == new[slot].fingerprint]
    names = sorted({name for slot in common for side in (old, new)
                    for name in side[slot].functions})

    def counts(side, name):
        return [side[slot].functions.get(name, 0) for slot in common]

    def difference(name):
        return sum(counts(new, name)) - sum(counts(old, name))

    moving = [name for name in names if counts(old, name) != counts(new, name)]
    leading = sorted(moving, key=lambda name: (-abs(difference(name)), name))[:count]
    lines = [{"function": shortened(name), "old": counts(old, name), "new": counts(new, name)}
             for name in leading]
    lines.append({"function": OTHER,
                  "old": remainder(old, common, lines, "old"),
                  "new": remainder(new, common, lines, "new")})
    return {"common_slots": common, "slots_left_out": [slot for slot in shared
                                                       if slot not in common],
            "functions": lines}


def remainder(side, slots, lines, key):
    """Each slot's instructions of `side` less those of the `lines` named."""
    return [side[slot].instructions - sum(line[key][index] for line in lines)
            for index, slot in enumerate(slots)]


def shortened(name):
    """`name` as a table shows it, the first of these that fits LONGEST_NAME
    characters: template arguments nested deeper than TEMPLATE_DEPTH shown
    as "...", then every one, then without a compiler's clone suffix
    ([clone .isra.0]), then with its parameters as (...); a template
    function's return type always left out; else its middle cut."""
    for depth in (TEMPLATE_DEPTH, 0):
        text = without_return_type(flattened_templates(name, depth))
        if len(text) <= LONGEST_NAME:
            return text
    unclone = CLONE_SUFFIX.sub("", text)
    for shorter in (unclone, PARAMETERS.sub("(...)", unclone)):
        if len(shorter) <= LONGEST_NAME:
            return shorter
    half = (LONGEST_NAME - 3) // 2
    return shorter[:half] + "..." + shorter[-half:]


def flattened_templates(name, deepest):
    """`name` with the template arguments nested deeper than `deepest`
    shown as "..."; the angle brackets of an operator's own name
    (operator<<) are not a template's."""
    kept, depth, at = [], 0, 0
    while at < len(name):
        if name.startswith("operator", at):
            end = at + len("operator")
            while end < len(name) and name[end] in "<>=":
                end += 1
            if depth <= deepest:
                kept.append(name[at:end])
            at = end
            continue
        character = name[at]
        if character == "<":
            depth += 1
            if depth == deepest + 1:
                kept.append("<...")
        elif character == ">":
            depth = max(depth - 1, 0)
        if depth <= deepest:
            kept.append(character)
        at += 1
    return "".join(kept)


def without_return_type(name):
    """`name` without what comes before its qualified name at the outer
    level (the return type demangling gives a template function)."""
    depth, cut = 0, 0
    for at, character in enumerate(name):
        if character in "<(":
            if character == "(" and depth == 0 and not name.startswith("(anonymous", at):
                break
            depth += 1
        elif character in ">)":
            depth = max(depth - 1, 0)
        elif character == " " and depth == 0 and not name[:at].endswith("operator"):
            cut = at + 1
    return name[cut:]


def attach(rows, runs_of, count):
    """Adds "functions" (moved()) to each comparison row of `rows` whose two
    sides counted functions; `runs_of(row)` gives (old runs, new runs)."""
    for row in rows:
        found = moved(*runs_of(row), count)
        if found is not None:
            row["functions"] = found
    return rows
