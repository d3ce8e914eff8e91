"""graphinv-time's measures/: each measure (seconds, instructions) as one
Measure object that the one pipeline takes. A measure's module is imported
where it is first looked up, so that a wall-clock sweep never loads the
callgrind support."""

import collections.abc
import importlib

# Each measure by its name: its module here, and the Measure's name in it.
MODULES = {"wall": ("seconds", "SECONDS"), "instructions": ("instructions", "INSTRUCTIONS")}
# Runs a slot by default, by measure: the help names both without importing either.
DEFAULT_RUNS = {"wall": 3, "instructions": 1}


class _ByName(collections.abc.Mapping):
    """{name: Measure}, each module imported at its first lookup."""

    def __getitem__(self, name):
        module, measure = MODULES[name]
        return getattr(importlib.import_module(f".{module}", __name__), measure)

    def __iter__(self):
        return iter(MODULES)

    def __len__(self):
        return len(MODULES)


BY_NAME = _ByName()


def __getattr__(name):
    """measures.seconds and measures.instructions, imported at first use."""
    if name in {module for module, _ in MODULES.values()}:
        return importlib.import_module(f".{name}", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def of(settings):
    """The Measure of a sweep's settings (records.Sweep)."""
    return BY_NAME[settings.measure]
