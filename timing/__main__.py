"""graphinv-time's entry, started by the graphinv-time script as
`python3 -I -B DIRECTORY SCRIPT_DIRECTORY ARGUMENT...`, DIRECTORY being
this file's (timing/ in a source tree, lib/graphinv/ once installed), which
Python puts first on the module path: the package graphinv_time beside this
file, and graphinv and its libraries where the script's directory says.

The launcher starts it with the stopping signals held; its handlers are
installed before the rest of graphinv-time is imported, so that a signal at
any instant ends it with 128 + the signal's number and one line."""

import os
import sys

from graphinv_time.run import signals


def started(arguments):
    """graphinv-time's exit status for `arguments` (after the script's
    directory): one that a stopping signal came before its command began
    ends with that signal, without starting the command."""
    from graphinv_time.cli import time_command
    from graphinv_time.report import progress
    status = None
    if signals.received() is None:
        script_directory = arguments[0]
        in_source_tree = os.path.isdir(os.path.join(script_directory, "graphinv_time"))
        status = time_command.main(arguments[1:],
                                   time_command.locations(script_directory, in_source_tree))
    status, stopped_by = signals.finish(status)
    if stopped_by is not None:
        progress.message(f"stopped by {stopped_by}")
    return status


if __name__ == "__main__":
    signals.take_charge()
    sys.exit(started(sys.argv[1:]))
