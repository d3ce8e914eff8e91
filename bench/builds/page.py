"""ginac_builds.md from ginac_builds.json alone: each effect read from its
control pair (two builds that differ in one thing) by graphinv-time's own
comparison, in instructions (exact) and in seconds (paired by slot in the
control's batch); what Debian's flags cost and which flag; each build's
count beside Debian's binary; and the builds."""

from common import bench_common
from common import instruction_counts
from common import report_common
from graphinv_time.stats import seconds_stats

# The directory `make ginac-builds` makes its builds in.
BUILDS_DIRECTORY = "build-ginac"
SECONDS_WORDS = ("faster", "slower", "~", "untestable", "disturbed")
# How the page names a recipe's field as a factor.
FACTORS = {"ginac": "GiNaC release", "cln": "CLN", "compiler": "compiler", "flags": "flags",
           "patch": "patch", "built here": "built here", "none": "none (one program twice)"}


def short(digest):
    return digest[:12] if digest else "none"


def shown_path(path):
    """A library's path as the page shows it: from the builds' directory
    (build-ginac/...) where it is one of them, so that the maker's own
    checkout does not show; a system library's as it is."""
    if not path:
        return path
    parts = path.split("/")
    return "/".join(parts[parts.index(BUILDS_DIRECTORY):]) if BUILDS_DIRECTORY in parts else path


def percent(ratio):
    """A ratio as a change in per cent, three decimals and a sign."""
    return f"{(ratio - 1) * 100:+.3f} %"


def recipes_of(document):
    """{name: recipe}, Debian's binary first."""
    settings = document["settings"]
    baseline = {"name": settings["baseline"], "ginac": "Debian's binary package",
                "cln": "system", "compiler": "Debian's", "flags": "Debian's", "patch": None}
    return {recipe["name"]: recipe for recipe in [baseline] + settings["recipes"]}


def change_text(document, effect):
    """What the pair changes: the factor's value in the control, then in
    the build (both names for Debian's binary against a build)."""
    field = effect["factor"]
    recipes = recipes_of(document)
    if field not in recipes[effect["build"]]:
        return f"{effect['control']} → {effect['build']}"
    values = [recipes[effect[side]][field] or "none" for side in ("control", "build")]
    return f"{values[0]} → {values[1]}"


def counted_rows(effect):
    """compare's instruction rows of the pair that have both counts."""
    return [row for row in effect["instructions"] if row["ratio"] is not None]


def instructions_summary(effect):
    """(ratio range over graphs, slot ratio range, graphs that differ, graphs)
    from compare's rows: the ratio of the medians, and its interval the
    lowest and highest ratio of one slot (1 where every slot counted alike)."""
    rows = counted_rows(effect)
    if not rows:
        return None, None, 0, 0
    ratios = [row["ratio"] for row in rows]
    slots = [bound for row in rows for bound in (row["ratio_interval"] or [1.0, 1.0])]
    differ = sum(row["verdict"] != "same instructions" for row in rows)
    return (min(ratios), max(ratios)), (min(slots), max(slots)), differ, len(rows)


def instructions_cell(effect):
    ratios, slots, differ, graphs = instructions_summary(effect)
    if ratios is None:
        return "not counted"
    if not differ:
        return "= (same instructions in every slot)"
    spread = percent(ratios[0]) if ratios[0] == ratios[1] else \
        f"{percent(ratios[0])} .. {percent(ratios[1])}"
    return f"{spread} [slots {percent(slots[0])} .. {percent(slots[1])}]"


def seconds_summary(effect):
    """(verdict counts, ratio range, interval range, graphs on another path,
    graphs) from the control batch's comparisons."""
    rows = effect["seconds"]
    verdicts = {word: sum(row["verdict"] == word for row in rows) for word in SECONDS_WORDS}
    ratios = [row["ratio"] for row in rows if row["ratio"] is not None]
    bounds = [bound for row in rows for bound in (row["ratio_interval"] or [])]
    other = sum(not row["same_path"] for row in rows)
    return (verdicts, (min(ratios), max(ratios)) if ratios else None,
            (min(bounds), max(bounds)) if bounds else None, other, len(rows))


def batches_of(effect):
    """The pair's seconds comparisons in each of its control's batches."""
    return [effect["seconds"]] + effect.get("seconds_again", [])


def survived(effect):
    """The graphs whose first batch called the pair faster or slower and
    every later batch called it alike; None with one batch."""
    batches = batches_of(effect)
    if len(batches) < 2:
        return None
    return sum(row["verdict"] in ("faster", "slower") and
               all(later[index]["verdict"] == row["verdict"] for later in batches[1:])
               for index, row in enumerate(batches[0]))


def seconds_cell(effect):
    _, ratios, bounds, _, _ = seconds_summary(effect)
    if ratios is None:
        return "-"
    interval = f" [intervals {bounds[0]:.3f} .. {bounds[1]:.3f}]" if bounds else ""
    return f"{ratios[0]:.3f} .. {ratios[1]:.3f}{interval}"


def effect_rows(document):
    """The first table: per pair its factor, its change, and what each
    measure called."""
    rows = ["| Factor | Change | Control → build | Instructions: change of the graphs' medians "
            "[of one slot] | Instructions: graphs that differ | Seconds: ratio of the graphs' "
            "medians | Seconds: faster / slower / ~ / untestable / disturbed | Seconds: called "
            "alike in every batch | Other path |",
            "|---|---|---|---|---|---|---|---|---|"]
    for effect in document["results"]["effects"]:
        _, _, differ, graphs = instructions_summary(effect)
        verdicts, _, _, other, timed = seconds_summary(effect)
        kept = survived(effect)
        rows.append(
            f"| {FACTORS.get(effect['factor'], effect['factor'])} | {change_text(document, effect)} "
            f"| {effect['control']} → {effect['build']} | {instructions_cell(effect)} | "
            f"{differ} of {graphs} | {seconds_cell(effect)} | "
            f"{' / '.join(str(verdicts[word]) for word in SECONDS_WORDS)} (of {timed}) | "
            f"{'one batch' if kept is None else f'{kept} of {timed}'} | {other} of {timed} |")
    return rows


def effect_named(document, control, build):
    return next((effect for effect in document["results"]["effects"]
                 if (effect["control"], effect["build"]) == (control, build)), None)


def flag_lines(document):
    """What Debian's flags cost at each release, and what each build of
    Debian's flags less some shows of the flags it lacks."""
    recipes, lines, found = recipes_of(document), [], []
    for effect in document["results"]["effects"]:
        if effect["factor"] != "flags" or not counted_rows(effect):
            continue
        old, new = (recipes[effect[side]]["flags"] or "configure's"
                    for side in ("control", "build"))
        if not (new.startswith("debian") or old.startswith("debian")):
            continue
        _, _, differ, graphs = instructions_summary(effect)
        lines.append(f"- {effect['build']} ({new}) against {effect['control']} ({old}): "
                     f"{instructions_cell(effect)}, differing on {differ} of {graphs} graphs.")
        lacking = new.partition(" without ")[2]
        if old == "configure's" and lacking and not differ:
            found.append(f"- So {lacking} is the whole of what Debian's flags add to the count: "
                         f"without it they count what configure's count in every slot of "
                         f"{graphs} of {graphs} graphs.")
    return lines + found


def called_lines(document):
    """The sentences above the table: what instructions and seconds called
    over every pair."""
    effects = document["results"]["effects"]
    counted = [instructions_summary(effect) for effect in effects]
    timed = [seconds_summary(effect) for effect in effects]
    differ, graphs = sum(c[2] for c in counted), sum(c[3] for c in counted)
    called = sum(t[0]["faster"] + t[0]["slower"] for t in timed)
    kept = [survived(effect) for effect in effects]
    batches = document["settings"].get("seconds_batches", 1)
    again = ("" if batches < 2 or None in kept else
             f"; {sum(kept)} of them called alike in each of the control's {batches} batches")
    return [f"- Instructions, exact: {differ} of {graphs} pair-graphs differ; each pair's "
            "count compared by `graphinv-time compare` of its two reports, slot by slot.",
            f"- Seconds: {called} of {sum(t[4] for t in timed)} pair-graphs called faster or "
            f"slower by the control's first batch (Holm-corrected, paired by slot){again}, on "
            "a loaded machine: see above what they carry."]


def graph_columns(document):
    return [report_common.label(entry) for entry in document["results"]["instructions"]["graphs"]]


def instruction_graph_rows(document):
    """Pair by graph: compare's ratio of the medians as a change, = where
    every slot counted alike."""
    labels = graph_columns(document)
    rows = ["| Control → build | " + " | ".join(labels) + " |", "|---|" + "---|" * len(labels)]
    for effect in document["results"]["effects"]:
        cells = ["=" if row["verdict"] == "same instructions" else
                 "-" if row["ratio"] is None else percent(row["ratio"])
                 for row in effect["instructions"]]
        rows.append(f"| {effect['control']} → {effect['build']} | " + " | ".join(cells) + " |")
    return rows


def seconds_graph_rows(document):
    """Graph by pair: the control batch's ratio and verdict."""
    effects = document["results"]["effects"]
    rows = ["| Graph | " + " | ".join(f"{e['control']} → {e['build']}" for e in effects) + " |",
            "|---|" + "---|" * len(effects)]
    for index, entry in enumerate(document["results"]["seconds_graphs"]):
        cells = []
        for effect in effects:
            rows_here = [batch[index] for batch in batches_of(effect)]
            path = "" if all(row["same_path"] for row in rows_here) else ", other path"
            cells.append(" / ".join(f"{row['ratio']:.3f} {row['verdict']}" for row in rows_here)
                         + path)
        rows.append(f"| {report_common.label(entry)} | " + " | ".join(cells) + " |")
    return rows


def count_rows(document):
    """Graph by build: each build's median count over the slots
    (graphinv-time's median, half a count where two middle counts differ),
    Debian's binary one column among them."""
    counted = document["results"]["instructions"]["builds"]
    names = [name for name in recipes_of(document) if name in counted]
    rows = ["| Graph | " + " | ".join(names) + " |", "|---|" + "---|" * len(names)]
    for index, entry in enumerate(document["results"]["instructions"]["graphs"]):
        cells = []
        for name in names:
            values = list(counted[name]["counts"][index].values())
            cells.append(instruction_counts.count_text(seconds_stats.median(values))
                         if values else "-")
        rows.append(f"| {report_common.label(entry)} | " + " | ".join(cells) + " |")
    return rows


def recipe_rows(document):
    """The builds table: each build's recipe and what its runs loaded."""
    identities = {build["name"]: build for build in document["results"]["builds"]}
    rows = ["| Build | GiNaC | CLN | Compiler | Flags | Patch | libginac loaded (sha256) | "
            "libcln loaded (sha256) |", "|---|---|---|---|---|---|---|---|"]
    for recipe in recipes_of(document).values():
        found = identities.get(recipe["name"], {})
        rows.append(
            f"| {recipe['name']} | {recipe['ginac']} → {found.get('ginac_version')} | "
            f"{recipe['cln']} → {found.get('cln_version')} | {recipe['compiler']} | "
            f"{recipe['flags']} | {recipe['patch'] or '-'} | "
            f"`{shown_path(found.get('libginac'))}` "
            f"({short(found.get('libginac_sha256'))}) | "
            f"`{shown_path(found.get('libcln'))}` "
            f"({short(found.get('libcln_sha256'))}) |")
    return rows


def intro(document):
    """The page's opening: how each measure was made."""
    settings, results = document["settings"], document["results"]
    return [
        "# GiNaC builds: each effect from its control pair", "",
        "Written by `make bench-ginac` (bench/builds/study.py, this page by "
        "bench/builds/page.py from ginac_builds.json alone); the builds by `make "
        "ginac-builds` from ginac_builds/builds.conf.", "",
        "> Each effect is read from a control pair: two builds that differ in one thing (the "
        "factor), the first the control. Instructions: callgrind's exact count inside the "
        f"inversion, symbols bound at load, {len(results['instructions']['graphs'])} graphs "
        f"of up to {settings['instruction_budget_seconds']:g} s natively, seed slots "
        f"{settings['slots']}, one run a slot (a rerun counts the same), one report a build, "
        "each pair compared by `graphinv-time compare`. Seconds: "
        f"{len(results['seconds_graphs'])} graphs of up to {settings['budget_seconds']:g} s, "
        f"{settings['runs_per_slot']} runs a slot, one graphinv-time batch a control with its "
        "builds interleaved (`--build`), graphinv-time's own comparison of each build with "
        "the control, paired by slot. A change below 0 is fewer instructions; a seconds ratio "
        "below 1 is faster. Debian's binary (debian) is a build like the others: it is the "
        "control only of the pair that checks a build made here from its source.",
        "> Instruction counts are exact: the machine's load does not change them, so they carry "
        "to another machine running the same builds, and they are this page's attribution. "
        "The seconds were made on a loaded machine (other sessions built and tested beside "
        "them, see Machine): each pair was interleaved in one batch, so its ratio compares "
        "like with like, but a seconds effect of a few per cent is credible only where it "
        "survives another batch, and a seconds effect without an instruction effect is "
        "layout or the machine, not work. " + report_common.BATCH_SECONDS, ""]


def page(document):
    """The Markdown page."""
    view = bench_common.report_view(document)
    batches = document["machine"].get("batches") or []
    lines = intro(document) + [
        "## Effects by factor", "", *called_lines(document), "", *effect_rows(document), "",
        "## What Debian's flags cost, and which flag", "",
        *(flag_lines(document) or ["- No pair of Debian's flags among these builds."]), "",
        "## Instructions by graph: each pair's change (compare's ratio of the medians)", "",
        *instruction_graph_rows(document), "",
        "## Seconds by graph: each pair's ratio and verdict, in each of its control's batches",
        "",
        *seconds_graph_rows(document), "",
        "## Each build's median count over the slots (graphinv-time's median; Debian's binary "
        "one column)", "", *count_rows(document),
        "", "## The builds", "", *recipe_rows(document), "",
        "## Machine", "", *view["machine"], view["load_at_end"],
        f"- Batches: {', '.join(map(str, batches))}; the study took "
        f"{document['settings'].get('duration')}",
    ]
    if document.get("note"):
        lines.append(f"- Note: {document['note']}")
    return "\n".join(lines) + "\n"
