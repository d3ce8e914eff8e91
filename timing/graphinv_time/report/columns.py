"""The columns of a report, whatever its measure: what it times side by
side (algorithms, or builds), the keys and name of a column's summary, the
baseline the others are compared with, and each column's runs."""


def baseline(algorithms):
    """The algorithm the others are compared with: default where timed."""
    return "default" if "default" in algorithms else algorithms[0]


def columns(settings):
    """{name: (build, algorithm)} of what a report times side by side: each
    build by its name where there are builds, else each algorithm."""
    if settings.builds:
        return {name: (name, algorithm) for algorithm in settings.algorithms
                for name in settings.build_names()}
    return {name: (None, name) for name in settings.algorithms}


def column_fields(graph, column):
    """The keys naming a column's summary or comparison: the build only in
    a report with builds, so that one without keeps its bytes."""
    build, algorithm = column
    return ({"graph": graph} if build is None else {"graph": graph, "build": build}) | {
        "algorithm": algorithm}


def label(entry):
    """A summary's or comparison's column name: its build, else its
    algorithm."""
    return entry.get("build") or entry["algorithm"]


def column_runs(report, graph):
    """{column name: runs} of a timed graph, the columns without runs left
    out (as in a shard)."""
    runs = {name: report.runs_of(graph, algorithm, build)
            for name, (build, algorithm) in columns(report.settings).items()}
    return {name: made for name, made in runs.items() if made}
