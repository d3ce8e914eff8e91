"""graphinv-time's stats/: the statistics of runs: seconds, instructions, and the words put on a comparison."""
