"""graphinv-time's entry, started by the graphinv-time script as
`python3 -I -B graphinv_time.py SCRIPT_DIRECTORY ARGUMENT...`: the
modules beside this file, and graphinv and its libraries where the script's
directory says (timing/ in a source tree, bin/ once installed)."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))

import time_command  # noqa: E402

if __name__ == "__main__":
    script_directory = sys.argv[1]
    in_source_tree = os.path.isfile(os.path.join(script_directory, "time_command.py"))
    sys.exit(time_command.main(sys.argv[2:],
                               time_command.locations(script_directory, in_source_tree)))
