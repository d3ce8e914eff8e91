"""The peer systems of `make bench-peers`: one program writer per column
(programs.py) and SymPy's own script (sympy_peer.py)."""
