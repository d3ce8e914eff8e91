"""graphinv-time's measures/: each measure (wall seconds, instructions, heap
bytes) declared as data (measure.Measure), of one of two kinds (noisy,
exact) whose functions the one pipeline takes."""

from . import heap
from . import instructions
from . import wall

BY_NAME = {measure.name: measure for measure in (wall.WALL, instructions.INSTRUCTIONS, heap.HEAP)}


def of(settings):
    """The Measure of a sweep's settings (records.Sweep)."""
    return BY_NAME[settings.measure]
