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


def scaled(side):
    """(`side`'s values divided by their largest, that largest): medians of
    values near the largest float then stay finite."""
    largest = max(max(values) for values in side) or 1.0
    return [[value / largest for value in values] for values in side], largest


def bootstrap_ratio(old, new, paired):
    """The 95 % percentile interval of the ratio of medians over slots,
    `old` and `new` being {slot: [values]} of positive seconds: slots
    resampled (the same ones on both sides where `paired`), then each
    slot's values; None where a value is over the limit, or a bound is not
    a finite number."""
    if any(math.isinf(v) for side in (old, new) for values in side.values() for v in values):
        return None
    numpy = importlib.import_module("numpy")
    generator = numpy.random.default_rng(RANDOM_SEED)
    (old_side, old_scale), (new_side, new_scale) = scaled(list(old.values())), \
        scaled(list(new.values()))
    old_slots = generator.integers(len(old_side), size=(RESAMPLES, len(old_side)))
    new_slots = old_slots if paired else generator.integers(len(new_side),
                                                             size=(RESAMPLES, len(new_side)))
    with numpy.errstate(all="ignore"):
        ratios = row_medians(numpy, resampled_medians(numpy, generator, new_side, new_slots)) \
            / row_medians(numpy, resampled_medians(numpy, generator, old_side, old_slots))
        ratios = numpy.sort(ratios) * (new_scale / old_scale)
    bounds = [float(ratios[int(0.025 * RESAMPLES)]), float(ratios[int(0.975 * RESAMPLES) - 1])]
    return bounds if all(math.isfinite(bound) for bound in bounds) else None
