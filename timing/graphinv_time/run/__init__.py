"""graphinv-time's run/: making runs: graphinv natively and under callgrind, the sweep's execution over pinned workers, signals and the standard streams."""
