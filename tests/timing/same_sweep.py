"""Whether two graphinv-time JSON reports are of the same sweep in everything
but the seconds: the same graphs with the same n and edges, the same runs
with the same outcomes and fingerprints, the same settings. For the merge
tests and the cluster test.

Usage: same_sweep.py A.json B.json (status 0 when the same, 1 with the first
difference on standard error otherwise)."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "timing"))
import sweep  # noqa: E402

# Where two machines, or two runs of one machine, may rightly differ.
UNCOMPARED = frozenset({"machine"})


def is_seconds(key):
    return key in sweep.TIMING_KEYS or (key.endswith("seconds") and key != "timeout_seconds")


def without_seconds(value):
    """`value` (parsed JSON) with every measured time left out."""
    if isinstance(value, dict):
        return {key: without_seconds(item) for key, item in value.items()
                if not is_seconds(key) and key not in UNCOMPARED}
    if isinstance(value, list):
        return [without_seconds(item) for item in value]
    return value


def first_difference(a, b, where="report"):
    """Where `a` and `b` first differ, in words; None if they do not."""
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key not in a or key not in b:
                return f"{where}.{key} is in one report only"
            found = first_difference(a[key], b[key], f"{where}.{key}")
            if found:
                return found
        return None
    if isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            return f"{where} has {len(a)} entries against {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, f"{where}[{i}]")
            if found:
                return found
        return None
    return None if a == b else f"{where}: {a!r} against {b!r}"


def main(argv):
    reports = []
    for path in argv:
        with open(path, encoding="utf-8") as handle:
            reports.append(without_seconds(json.load(handle)))
    difference = first_difference(*reports)
    if difference:
        print(f"{argv[0]} and {argv[1]} differ: {difference}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
