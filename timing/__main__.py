"""graphinv-time's entry, started by the graphinv-time script as
`python3 -I -B DIRECTORY SCRIPT_DIRECTORY ARGUMENT...`, DIRECTORY being
this file's (timing/ in a source tree, lib/graphinv/ once installed), which
Python puts first on the module path: the package graphinv_time beside this
file, and graphinv and its libraries where the script's directory says."""

import os
import sys

from graphinv_time.cli import time_command

if __name__ == "__main__":
    script_directory = sys.argv[1]
    in_source_tree = os.path.isdir(os.path.join(script_directory, "graphinv_time"))
    sys.exit(time_command.main(sys.argv[2:],
                               time_command.locations(script_directory, in_source_tree)))
