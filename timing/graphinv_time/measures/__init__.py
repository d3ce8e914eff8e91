"""graphinv-time's measures/: each measure (seconds, instructions) as one
Measure object that the one pipeline takes."""

from . import instructions
from . import seconds

BY_NAME = {measure.name: measure for measure in (seconds.SECONDS, instructions.INSTRUCTIONS)}


def of(settings):
    """The Measure of a sweep's settings (records.Sweep)."""
    return BY_NAME[settings.measure]
