"""The peer study (`make bench-peers`, study.py and page.py) and the rerun of
its page's claims (`make bench-peers-recheck`, recheck_study.py and
recheck.py): one program writer per column (programs.py), the run of a
program that times itself (timed_programs.py) and SymPy's own script
(sympy_peer.py)."""
