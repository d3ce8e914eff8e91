"""A sweep's seed slots as a report holds them: each slot, or [first, last]
for a long run of consecutive ones, so that a plan of millions of slots is
written in a few bytes and read back as a range, never listed."""

from . import schema

SLOT = {"kind": int, "minimum": 0, "maximum": schema.MAX_SLOT}
# A report's slots: each a slot, or [first, last] for a run of consecutive
# ones, so that a plan of millions of slots takes a few bytes.
SLOT_ITEM = {"kind": (int, list), "minimum": 0, "maximum": schema.MAX_SLOT, "items": SLOT}
# Runs of consecutive slots at least this long are written as ranges; a
# shorter list of slots reads as it always has.
SLOT_RANGE_SHORTEST = 16


def slots_to_json(slots):
    """`slots` as a report holds them: each run of SLOT_RANGE_SHORTEST or
    more consecutive slots as [first, last], every other slot as itself."""
    if isinstance(slots, range) and slots.step == 1:
        return [[slots.start, slots.stop - 1]] if len(slots) >= SLOT_RANGE_SHORTEST \
            else list(slots)
    values, items, start = list(slots), [], 0
    while start < len(values):
        end = start
        while end + 1 < len(values) and values[end + 1] == values[end] + 1:
            end += 1
        if end - start + 1 >= SLOT_RANGE_SHORTEST:
            items.append([values[start], values[end]])
        else:
            items.extend(values[start:end + 1])
        start = end + 1
    return items


def slots_from_json(items, field):
    """The slots a report's `items` hold, in order: a range where they are
    one run of consecutive slots, else a list; schema.Invalid naming the
    item of a range that is not [first, last] with first below last."""
    parts = []
    for index, item in enumerate(items):
        if isinstance(item, list) and (len(item) != 2 or item[0] >= item[1]):
            raise schema.Invalid(f"{field}[{index}]", "a range of slots is [first, last], "
                                 f"first below last: {schema.short(item)}")
        parts.append(range(item[0], item[1] + 1) if isinstance(item, list)
                     else range(item, item + 1))
    if parts and all(a.stop == b.start for a, b in zip(parts, parts[1:])):
        return range(parts[0].start, parts[-1].stop)
    return [slot for part in parts for slot in part]


def slot_indexer(slots):
    """index(slot): the place of `slot` in `slots`, without a table of every
    slot where they are a range."""
    if isinstance(slots, range):
        return slots.index
    return {value: index for index, value in enumerate(slots)}.__getitem__
