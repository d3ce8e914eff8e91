"""Whether two graphinv-time JSON reports are of the same sweep in everything
but the seconds: the same settings, the same graphs with the same n and
edges, the same runs with the same fingerprints and the same runs over the
limit. For the merge tests and the cluster test.

Usage: same_sweep.py A.json B.json (status 0 when the same, 1 with the first
difference on standard error otherwise)."""

import json
import sys


def comparable(document):
    """What two reports of one sweep share wherever and however it ran: the
    settings but for the jobs, and every graph and run but for the seconds
    and the switches the machine forced (and the statistics made from them)."""
    settings = {key: value for key, value in document["settings"].items() if key != "jobs"}
    results = document["results"]
    runs = [{key: value for key, value in run.items() if not key.endswith("seconds") and key != "involuntary_switches"}
            for run in results["runs"]]
    return {"settings": settings, "complete": results["complete"], "graphs": results["graphs"],
            "runs": runs}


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
            reports.append(comparable(json.load(handle)))
    difference = first_difference(*reports)
    if difference:
        print(f"{argv[0]} and {argv[1]} differ: {difference}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
