"""The bootstrap interval of a ratio of medians over slots, on arrays:
NumPy, imported when first needed, so that what never compares does not pay
for it. The draws use a fixed seed, so the same values always give the
same interval."""

import importlib
import math

RESAMPLES = 2000
RANDOM_SEED = 20


def row_medians(numpy, array):
    """The median of each row of `array` (sorting short rows is faster than
    numpy.median's partition); the middle two halved before they are added."""
    ordered = numpy.sort(array, axis=1)
    middle = ordered.shape[1] // 2
    if ordered.shape[1] % 2:
        return ordered[:, middle]
    return ordered[:, middle - 1] / 2 + ordered[:, middle] / 2


def resampled_medians(numpy, generator, side, chosen):
    """An array shaped as `chosen` (resamples by slots drawn, each an index
    into `side`, a list of slots' values): at each place the median of a
    fresh resample of the values of the slot drawn there. Slots of one
    length are drawn together."""
    medians = numpy.empty(chosen.shape)
    for length in sorted({len(values) for values in side}):
        members = [index for index, values in enumerate(side) if len(values) == length]
        table = numpy.array([side[index] for index in members])
        row_of = numpy.full(len(side), -1)
        row_of[members] = numpy.arange(len(members))
        rows = row_of[chosen]
        where = rows >= 0
        picked = rows[where]
        draws = table[picked[:, None], generator.integers(length, size=(len(picked), length))]
        medians[where] = row_medians(numpy, draws)
    return medians


def bootstrap_ratio(old, new, paired):
    """The 95 % percentile interval of the ratio of medians over slots,
    `old` and `new` being {slot: [values]} of seconds: slots resampled (the
    same ones on both sides where `paired`), then each slot's values; None
    where a value is over the limit or a resample's medians are both 0. A bound
    past the largest float is infinite (the report names it beyond_float)."""
    if any(math.isinf(v) for side in (old, new) for values in side.values() for v in values):
        return None
    numpy = importlib.import_module("numpy")
    generator = numpy.random.default_rng(RANDOM_SEED)
    old_side, new_side = list(old.values()), list(new.values())
    old_slots = generator.integers(len(old_side), size=(RESAMPLES, len(old_side)))
    new_slots = old_slots if paired else generator.integers(len(new_side),
                                                             size=(RESAMPLES, len(new_side)))
    with numpy.errstate(all="ignore"):
        ratios = row_medians(numpy, resampled_medians(numpy, generator, new_side, new_slots)) \
            / row_medians(numpy, resampled_medians(numpy, generator, old_side, old_slots))
    if numpy.isnan(ratios).any():
        return None
    ratios.sort()
    return [float(ratios[int(0.025 * RESAMPLES)]), float(ratios[int(0.975 * RESAMPLES) - 1])]
