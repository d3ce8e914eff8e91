"""The inversion's wall seconds, read by the native clock in every run."""

from . import measure
from . import noisy

# Three runs a slot show the noise and feed the slot test.
WALL = measure.Measure(
    name="wall", word="seconds", field="wall_seconds", kind=noisy, unit="s",
    value_text=lambda value: f"{value:.4g} s", axis_label="inversion seconds",
    what=lambda report: "wall seconds of the inversion", default_runs=3)
