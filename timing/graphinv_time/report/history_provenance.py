"""The history page's table of provenance: per point (a build of a
report, or a report of one graphinv) the column it is drawn in, its
report, build and measure, the GiNaC and CLN it ran with and their
digests, batch, host and date."""

from .history_html import row, table, text


def machine_values(machine, key):
    """`key` of a report's machine and of each merged part's, each once."""
    parts = machine.get("shards") if isinstance(machine.get("shards"), list) else []
    found = [machine.get(key)] + [part["machine"].get(key) for part in parts
                                  if isinstance(part, dict) and
                                  isinstance(part.get("machine"), dict)]
    unique = []
    for value in found:
        if value is not None and value not in unique:
            unique.append(value)
    return unique


def library_cell(machine, path_key, digest_key):
    return (f"{text(machine.get(path_key))}<br><code>{text(machine.get(digest_key))}</code>")


def joined(machine, key):
    return "<br>".join(map(text, machine_values(machine, key))) or "-"


def point_cells(point, column):
    """A point's row: where it comes from and what it ran with."""
    machine, settings = point.report.machine, point.report.settings
    return [text(column), text(point.source), text(point.build and point.build.get("name")),
            text(settings.measure), f"{len(settings.slots)} × {settings.runs_per_slot}",
            text(machine.get("ginac_version")), text(machine.get("cln_version")),
            library_cell(machine, "ginac_library", "ginac_sha256"),
            library_cell(machine, "cln_library", "cln_sha256"),
            library_cell(machine, "graphinv_path", "graphinv_sha256"),
            *(joined(machine, key) for key in ("batch", "host", "date")),
            "yes" if point.report.complete else "no"]


POINT_HEADINGS = ["build on the page", "report", "build in the report", "measure",
                  "slots × runs", "GiNaC", "CLN", "libginac", "libcln", "graphinv", "batch",
                  "host", "date", "complete"]


def points_section(columns):
    """The provenance of every point of `columns` (history_columns.Column),
    by column."""
    rows = [row(point_cells(point, column.name)) for column in columns
            for point in column.points.values()]
    return ('<section id="points"><h2>Where each build comes from</h2>' +
            table("points", POINT_HEADINGS, rows) + "</section>")
