"""A report's schema, declared once on its dataclasses (records): each
field's kind, whether it may be null or absent, its range, its choices and
its items, and one loader that walks the declared fields of a JSON object.
A bool is no number, every number is finite, and a refusal names the field,
as "results.runs[3].wall_seconds", and what is wrong with it. The rules
across fields are rules.py's."""

import dataclasses
import functools
import json
import math
import re

from ..report import safe_text

# The seed library's highest slot (timing/seed_slot.cc).
MAX_SLOT = 2711811
ALGORITHMS = ("default", "gauss", "bareiss", "markowitz", "divfree")
# The most runs one sweep may plan: far beyond what a machine makes in a
# week, and few enough that a plan of them fits in memory.
MAX_PLANNED_RUNS = 10 ** 7
# What a finished run's figures can be beside its wall seconds W (see
# graphinv-time(5)). The clock reads the CPU time of the inversion's own
# thread inside its wall stamps, so it cannot exceed W: twice W (and a
# millisecond for the clocks' rounding) leaves room for a clock that counts
# a second thread, none of which GiNaC runs. It reads the wait on a run
# queue just outside the wall stamps, so a preemption between the readings
# adds to the wait alone: W and a second. A context switch takes more than
# a microsecond and an allocation more than a nanosecond, one more of each
# allowed under way.
CPU_PER_WALL = 2
CPU_SLACK_SECONDS = 1e-3
WAIT_SLACK_SECONDS = 1.0
SWITCHES_PER_SECOND = 10 ** 6
ALLOCATIONS_PER_SECOND = 10 ** 9
# The figures a clock logs of a finished run alone, absent over the limit.
CLOCK_FIELDS = ("waited_seconds", "involuntary_switches")
# How deep a report's JSON may nest: a machine's entries are two levels
# deep, a merged report's parts' four.
MAX_DEPTH = 32


class Invalid(Exception):
    """A field of a report that cannot be taken; the message names it and
    says why."""

    def __init__(self, field, why):
        # A field is named by the report's own keys: shown as data.
        super().__init__(safe_text.shown(f"{field}: {why}"))


def is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def kind_of(value, kind, field, nullable=False):
    """`value` if it is of `kind` (int, float for any number, str, bool,
    list or dict), or None where `nullable`; Invalid naming `field`
    otherwise. Numbers must be finite."""
    if value is None and nullable:
        return value
    if kind in (int, float):
        fits = is_number(value) and (kind is float or isinstance(value, int))
    else:
        fits = isinstance(value, kind)  # a bool is an int, never a str, list or dict
    if not fits:
        names = {int: "a whole number", float: "a number", str: "a string", bool: "true or false",
                 list: "a list", dict: "an object"}
        raise Invalid(field, f"not {names[kind]}{' or null' if nullable else ''}: "
                             f"{short(value)}")
    if kind is float and not math.isfinite(value):
        raise Invalid(field, f"not a finite number: {short(value)}")
    return value


def short(value):
    """A value as a refusal quotes it: as JSON, and never long."""
    text = json.dumps(value, ensure_ascii=False)
    return text if len(text) <= 40 else text[:37] + "..."


def strings_writable(document):
    """Invalid for a string, anywhere in `document`, holding a surrogate
    that stands for no byte of a name (only U+DC80 to U+DCFF do), or for
    nesting deeper than MAX_DEPTH. A field's name is made only for the one
    refused, and only containers wait their turn: a report holds hundreds
    of thousands of figures."""
    pending = [(document, None, 0)]
    while pending:
        value, place, depth = pending.pop()
        role = "value" if isinstance(value, dict) else "item"
        items = value.items() if isinstance(value, dict) else enumerate(value)
        for key, inner in items:
            if depth + 1 > MAX_DEPTH:
                raise Invalid(field_name((place, key, role)),
                              f"nested deeper than {MAX_DEPTH} levels")
            if isinstance(key, str):
                writable(key, (place, key, "key"))
            if isinstance(inner, (dict, list)):
                pending.append((inner, (place, key, role), depth + 1))
            elif isinstance(inner, str):
                writable(inner, (place, key, role))


def writable(text, place):
    """Invalid naming `place` where `text` holds a surrogate no byte stands for."""
    if UNWRITABLE_SURROGATE.search(text):
        raise Invalid(field_name(place), "a string holding a surrogate that is no byte of a name")


# A surrogate that no byte of a name was read as (those are U+DC80..U+DCFF).
UNWRITABLE_SURROGATE = re.compile("[\ud800-\udc7f\udd00-\udfff]")


def field_name(place):
    """The name of a field where strings_writable found it: `place` is
    (the parent's place, the key or index, "key", "value" or "item")."""
    if place is None:
        return ""
    parent, step, role = place
    above = field_name(parent)
    if role == "key":
        return f"a key of {above or 'the report'}"
    if role == "item":
        return f"{above}[{step}]"
    return f"{above}.{step}" if above else step


def declared(kind, *, nullable=False, absent=dataclasses.MISSING, minimum=None, maximum=None,
             choices=None, items=None, fields_of=None, figure_of=None, **keywords):
    """A dataclass field that load() checks: of `kind` (int, float for any
    number, str, bool, list or dict; a tuple for either), null where
    `nullable`, `absent` where the key is missing (a key without it must be
    there, null where nullable), at least `minimum` and at most `maximum`,
    one of `choices`, each item of a list declared by `items` (a dict of
    these keywords), an object's keys by the dataclass `fields_of`; a figure
    every finished run of the measure `figure_of` holds (finished_fields)."""
    shape = {"kind": kind, "nullable": nullable or absent is None, "absent": absent,
             "minimum": minimum, "maximum": maximum, "choices": choices, "items": items,
             "fields_of": fields_of, "figure_of": figure_of}
    return dataclasses.field(metadata=shape, **keywords)


def checked(value, shape, field):
    """`value` if it is as `shape` (declared()'s metadata) declares; Invalid
    naming `field` otherwise."""
    if value is None and shape.get("nullable"):
        return None
    kind = shape["kind"]
    if isinstance(kind, tuple):
        kind = next((one for one in kind if fits(value, one)), kind[0])
    kind_of(value, kind, field, shape.get("nullable", False))
    # A range bounds a number; a list's items have their own.
    if is_number(value):
        minimum, maximum = shape.get("minimum"), shape.get("maximum")
        if minimum is not None and value < minimum:
            raise Invalid(field, f"{short(value)} is below {minimum}")
        if maximum is not None and value > maximum:
            raise Invalid(field, f"{short(value)} is beyond {maximum}")
    elif isinstance(value, list) and shape.get("items"):
        for index, item in enumerate(value):
            checked(item, shape["items"], f"{field}[{index}]")
    elif isinstance(value, dict) and shape.get("fields_of"):
        load(shape["fields_of"], value, field)
    choices = shape.get("choices")
    if choices is not None and value not in choices:
        raise Invalid(field, f"not one of {', '.join(choices)}: {short(value)}")
    return value


def fits(value, kind):
    """Whether `value` is of `kind`, a bool never a number."""
    if kind in (int, float):
        return is_number(value) and (kind is float or isinstance(value, int))
    return isinstance(value, kind)


@functools.cache
def declared_fields(cls):
    """dataclasses.fields(cls), looked up once: a report loads its runs by
    the hundred thousand."""
    return dataclasses.fields(cls)


def load(cls, data, field):
    """{name: value} of each field the dataclass `cls` declares, from the
    JSON object `data`, each checked; Invalid naming `field` and the key of
    the first that is not as declared."""
    kind_of(data, dict, field)
    values = {}
    for declaration in declared_fields(cls):
        shape, name = declaration.metadata, declaration.name
        if name not in data and shape["absent"] is not dataclasses.MISSING:
            values[name] = shape["absent"]
            continue
        if name not in data:
            raise Invalid(f"{field}.{name}" if field else name, "missing")
        values[name] = checked(data.get(name), shape, f"{field}.{name}" if field else name)
    return values


def dumped(record):
    """The JSON object of the declared dataclass `record`: its fields in
    order, each equal to its `absent` value left out, so that a report
    without a field keeps the bytes it had before the field was there."""
    data = dataclasses.asdict(record)
    return {field.name: data[field.name] for field in dataclasses.fields(record)
            if field.metadata["absent"] is dataclasses.MISSING
            or data[field.name] != field.metadata["absent"]}


@functools.cache
def finished_fields(cls):
    """{measure: the fields every finished run of it holds, and no run over
    the limit}, from the dataclass `cls`'s fields declared `figure_of` a
    measure, in their order: the first measure's are the native clock's,
    which every finished run of every measure holds beside its own."""
    found = {}
    for declaration in dataclasses.fields(cls):
        if declaration.metadata["figure_of"] is not None:
            found.setdefault(declaration.metadata["figure_of"], []).append(declaration.name)
    native = next(iter(found.values()), [])
    return {name: tuple(dict.fromkeys(native + fields)) for name, fields in found.items()}
