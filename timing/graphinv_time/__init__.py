"""graphinv-time: times graphinv's inversion over GiNaC seed slots, and
compares, draws and merges its reports. Python's standard library only."""
