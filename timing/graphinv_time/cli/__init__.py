"""graphinv-time's cli/: graphinv-time's commands: the timing command and its options, compare, plot and merge."""
