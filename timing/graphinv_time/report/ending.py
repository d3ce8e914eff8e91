"""How graphinv-time, its merge and its compare end: the exit status of a
report by the graphs it could not time, the report written to standard
output, and a comparison's status by the graphs that got slower."""

from . import progress
from ..run import signals
from ..run import streams

EXIT_TIMED, EXIT_REFUSED, EXIT_FAILED = 0, 1, 2
# compare's status where a graph got slower beyond --fail-above.
EXIT_SLOWER = 3
# A sweep's status where a graph had no run within the limit: timed, yet
# nothing measured.
EXIT_OVER_LIMIT = 4


def exit_status(outcomes, over_limit=False):
    """The status of a report whose graphs not timed ended in `outcomes`
    ("refused", "failed"), `over_limit` where a graph timed had no run
    within the limit; a failure or a refusal goes first."""
    return (EXIT_FAILED if "failed" in outcomes else EXIT_REFUSED if "refused" in outcomes
            else EXIT_OVER_LIMIT if over_limit else EXIT_TIMED)


def write_report(text):
    """Writes the report to standard output to its last byte; the exit
    status if that failed (with the line saying why), else None."""
    try:
        streams.write_all(1, streams.text_bytes(text))
    except OSError as error:
        progress.message(f"cannot write standard output: {error.strerror or 'a write failed'}")
        return EXIT_FAILED if signals.received() is None else 128 + signals.received()
    return None


def end_comparison(text, slower_lines, held_lines=()):
    """Writes a comparison's `text` to standard output, then each of
    `slower_lines` (graphs slower beyond --fail-above) and `held_lines`
    (graphs it could not judge, and why) to standard error; the exit
    status: EXIT_SLOWER where there are slower lines."""
    failed = write_report(text)
    if failed is not None:
        return failed
    for line in list(slower_lines) + list(held_lines):
        progress.message(line)
    return EXIT_SLOWER if slower_lines else EXIT_TIMED
