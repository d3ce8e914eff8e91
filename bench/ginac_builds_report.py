"""ginac_builds.md from ginac_builds.json alone: each GiNaC build against
Debian's libginac, in seconds (interleaved, paired by slot) and in
instructions (exact), what each measure sees, and whether the build made
here from Debian's source counts what Debian's binary counts."""

import statistics

import bench_common
import report_common
from graphinv_time.report import figures

VERDICT_WORDS = ("faster", "slower", "~", "untestable", "disturbed")


def short(digest):
    return digest[:12] if digest else "none"


def seconds_cell(comparison):
    """"ratio [low..high] verdict", with "other path" where the allocation
    counts differ."""
    low, high = comparison["ratio_interval"] or (None, None)
    interval = f" [{low:.3f}..{high:.3f}]" if low is not None else ""
    path = "" if comparison["same_path"] else ", other path"
    return f"{comparison['ratio']:.3f}{interval} {comparison['verdict']}{path}"


def slot_changes(counts, baseline):
    """The per-slot change of `counts` against `baseline` ({slot: Ir}), in
    per cent, over the slots both counted."""
    return [(counts[slot] / baseline[slot] - 1) * 100 for slot in sorted(baseline)
            if slot in counts and baseline[slot]]


def instruction_cell(changes):
    """The median per-slot change, and how many slots differ at all."""
    if not changes:
        return "-"
    differing = sum(change != 0 for change in changes)
    if not differing:
        return f"= (identical in {len(changes)} slots)"
    return f"{statistics.median(changes):+.3f} % ({differing} of {len(changes)} slots differ)"


def recipe_rows(document):
    """The builds table: each build's recipe and what its runs loaded."""
    identities = {build["name"]: build for build in document["results"]["seconds"]["builds"]}
    recipes = [{"name": document["settings"]["baseline"], "ginac": "Debian's binary package",
                "cln": "system", "compiler": "Debian's", "flags": "Debian's", "patch": None}]
    recipes += document["settings"]["recipes"]
    rows = ["| Build | GiNaC | CLN | Compiler | Flags | Patch | libginac loaded (sha256) | "
            "libcln loaded (sha256) |", "|---|---|---|---|---|---|---|---|"]
    for recipe in recipes:
        found = identities.get(recipe["name"], {})
        rows.append(
            f"| {recipe['name']} | {recipe['ginac']} → {found.get('ginac_version')} | "
            f"{recipe['cln']} → {found.get('cln_version')} | {recipe['compiler']} | "
            f"{recipe['flags']} | {recipe['patch'] or '-'} | `{found.get('libginac')}` "
            f"({short(found.get('libginac_sha256'))}) | `{found.get('libcln')}` "
            f"({short(found.get('libcln_sha256'))}) |")
    return rows


def build_names(document):
    return [recipe["name"] for recipe in document["settings"]["recipes"]]


def seconds_rows(document):
    """Graph by build: each build's ratio to Debian's."""
    names = build_names(document)
    rows = ["| Graph | Debian's median s | " + " | ".join(names) + " |",
            "|---|---|" + "---|" * len(names)]
    for entry in document["results"]["seconds"]["graphs"]:
        by_build = {comparison["build"]: comparison for comparison in entry["comparisons"]}
        baseline = entry["median_seconds"].get(document["settings"]["baseline"])
        cells = [seconds_cell(by_build[name]) if name in by_build else "-" for name in names]
        rows.append(f"| {report_common.label(entry)} | {figures.seconds_text(baseline)} | "
                    + " | ".join(cells) + " |")
    return rows


def instruction_changes(document):
    """{build: [per graph, the per-slot changes against Debian's]}."""
    counted = document["results"]["instructions"]["builds"]
    baseline = counted[document["settings"]["baseline"]]["counts"]
    return {name: [slot_changes(counts, base) for counts, base in
                   zip(counted[name]["counts"], baseline)]
            for name in build_names(document) if name in counted}


def instruction_rows(document):
    """Graph by build: the change in instructions against Debian's."""
    names = build_names(document)
    changes = instruction_changes(document)
    counted = document["results"]["instructions"]["builds"][document["settings"]["baseline"]]
    rows = ["| Graph | Debian's median Ir | " + " | ".join(names) + " |",
            "|---|---|" + "---|" * len(names)]
    for index, entry in enumerate(document["results"]["instructions"]["graphs"]):
        counts = list(counted["counts"][index].values())
        median = f"{statistics.median_low(counts):,}" if counts else "-"
        cells = [instruction_cell(changes[name][index]) if name in changes else "-"
                 for name in names]
        rows.append(f"| {report_common.label(entry)} | {median} | " + " | ".join(cells) + " |")
    return rows


def seen_by_seconds(document, name):
    """(verdict counts, ratio range, graphs on another path) of build
    `name` over the timed graphs."""
    compared = [comparison for entry in document["results"]["seconds"]["graphs"]
                for comparison in entry["comparisons"] if comparison["build"] == name]
    verdicts = {word: sum(c["verdict"] == word for c in compared) for word in VERDICT_WORDS}
    ratios = [c["ratio"] for c in compared if c["ratio"] is not None]
    other = sum(not c["same_path"] for c in compared)
    return verdicts, (min(ratios), max(ratios)) if ratios else None, other, len(compared)


def seen_by_instructions(changes):
    """(graphs whose count differs in any slot, graphs, the range of the
    graphs' median change in per cent)."""
    differing = [graph for graph in changes if any(change != 0 for change in graph)]
    medians = [statistics.median(graph) for graph in changes if graph]
    return len(differing), len(changes), (min(medians), max(medians)) if medians else None


def answer_lines(document):
    """What each measure told apart from Debian's, over every build."""
    changes = instruction_changes(document)
    names = build_names(document)
    told = sum(seen_by_instructions(changes.get(name, []))[0] for name in names)
    counted = sum(seen_by_instructions(changes.get(name, []))[1] for name in names)
    same = [name for name in names if changes.get(name) and
            not seen_by_instructions(changes[name])[0]]
    pairs = [seen_by_seconds(document, name) for name in names]
    called = sum(verdicts["faster"] + verdicts["slower"] for verdicts, _, _, _ in pairs)
    total = sum(pair[3] for pair in pairs)
    return [f"- Instructions told a build from Debian's on {told} of {counted} build-graph "
            "pairs, each slot's count exact" + (f"; the same in every slot for "
                                              f"{', '.join(same)}" if same else "") + ".",
            f"- Seconds called {called} of {total} build-graph pairs faster or slower, the "
            "rest ~, or disturbed where a run of either side waited for its CPU (no verdict): "
            "one batch resolves a few per cent at best, and its verdicts are that batch's "
            "(batches.md)."]


def summary_rows(document):
    """Per build: what seconds call and what instructions see."""
    changes = instruction_changes(document)
    rows = ["| Build | Seconds: faster / slower / ~ / untestable / disturbed | Seconds ratio range | "
            "Other path (allocations) | Instructions: graphs that differ | Instructions "
            "change, range of the graphs' medians |", "|---|---|---|---|---|---|"]
    for name in build_names(document):
        verdicts, ratios, other, total = seen_by_seconds(document, name)
        differing, graphs, spread = seen_by_instructions(changes.get(name, []))
        ratio_text = f"{ratios[0]:.3f}..{ratios[1]:.3f}" if ratios else "-"
        spread_text = f"{spread[0]:+.3f} % .. {spread[1]:+.3f} %" if spread else "-"
        rows.append(f"| {name} | {' / '.join(str(verdicts[w]) for w in VERDICT_WORDS)} "
                    f"(of {total}) | {ratio_text} | {other} of {total} | {differing} of {graphs} "
                    f"| {spread_text} |")
    return rows


def twin_of(document, name):
    """The build of the same recipe as `name` but for its patch, or None."""
    recipes = {recipe["name"]: recipe for recipe in document["settings"]["recipes"]}

    def unpatched(recipe):
        return {key: value for key, value in recipe.items() if key not in ("name", "patch")}

    return next((other for other, recipe in recipes.items() if not recipe.get("patch")
                 and unpatched(recipe) == unpatched(recipes[name])), None)


def paired_ratios(entry, name, other):
    """Per slot, the median seconds of `name` over those of `other` (both
    timed in the slot's round of one batch)."""
    mine, theirs = (entry["slot_medians"].get(build, {}) for build in (name, other))
    return [mine[slot] / theirs[slot] for slot in sorted(theirs)
            if mine.get(slot) and theirs[slot]]


def paired_cell(ratios):
    """The median per-slot ratio with the fewest and the most: the
    distribution-free interval over six or more slots (96.9 % at six)."""
    if len(ratios) < 6:
        return f"{statistics.median(ratios):.3f} (no interval: <6 slots)" if ratios else "-"
    low, high = min(ratios), max(ratios)
    seen = "slower" if low > 1 else "faster" if high < 1 else "~"
    return f"{statistics.median(ratios):.3f} [{low:.3f}..{high:.3f}] {seen}"


def patch_rows(document, name, twin):
    """Graph by measure: the patched build against its unpatched twin."""
    counted = document["results"]["instructions"]["builds"]
    counts = {(entry["family"], entry["nodes"]): slot_changes(mine, theirs)
              for entry, mine, theirs in zip(document["results"]["instructions"]["graphs"],
                                             counted[name]["counts"], counted[twin]["counts"])}
    rows = [f"| Graph | Instructions, {name} against {twin} | Seconds, {name} against {twin}, "
            "paired by slot |", "|---|---|---|"]
    for entry in document["results"]["seconds"]["graphs"]:
        changes = counts.get((entry["family"], entry["nodes"]))
        rows.append(f"| {report_common.label(entry)} | "
                    f"{instruction_cell(changes) if changes is not None else 'not counted'} | "
                    f"{paired_cell(paired_ratios(entry, name, twin))} |")
    return rows


def patch_answer(document):
    """Per patched build with an unpatched twin: what each measure saw of
    the patch alone, in a sentence and a table."""
    lines = []
    counted = document["results"]["instructions"]["builds"]
    for recipe in document["settings"]["recipes"]:
        name, twin = recipe["name"], twin_of(document, recipe["name"])
        if not recipe.get("patch") or twin is None or not {name, twin} <= set(counted):
            continue
        flat = [change for mine, theirs in zip(counted[name]["counts"], counted[twin]["counts"])
                for change in slot_changes(mine, theirs)]
        graphs = [paired_ratios(entry, name, twin)
                  for entry in document["results"]["seconds"]["graphs"]]
        called = [paired_cell(ratios).split()[-1] for ratios in graphs]
        lines += [
            f"- **{name}** is {twin} with {recipe['patch']}. Instructions, exact: "
            f"{min(flat):+.3f} % to {max(flat):+.3f} % against {twin}, more in "
            f"{sum(change > 0 for change in flat)} of {len(flat)} graph-slots and the same in "
            f"the others, where the graph's path calls no gcd. Seconds, paired by slot in one "
            f"batch, the interval over slots: slower on {called.count('slower')}, faster on "
            f"{called.count('faster')} and ~ on {called.count('~')} of {len(graphs)} graphs. "
            "A build that does more work and is called faster shows seconds seeing "
            "something besides the work (the library's layout, the machine): the builds take "
            "turns in each slot's round, so no build has the same place in every round.", "",
            *patch_rows(document, name, twin), ""]
    return lines


def same_source_answer(document):
    """Whether the build made here from Debian's source of Debian's release,
    with Debian's flags, counts what Debian's binary counts."""
    changes = instruction_changes(document)
    lines = []
    for recipe in document["settings"]["recipes"]:
        if recipe.get("flags") != "debian" or recipe.get("patch") or recipe["cln"] != "system":
            continue
        graphs = changes.get(recipe["name"], [])
        identical = sum(bool(graph) and all(change == 0 for change in graph) for graph in graphs)
        flat = [change for graph in graphs for change in graph]
        spread = f"; per slot {min(flat):+.4f} % to {max(flat):+.4f} %" if flat else ""
        verdicts, _, other, total = seen_by_seconds(document, recipe["name"])
        files = {build["name"]: build["libginac_sha256"]
                 for build in document["results"]["seconds"]["builds"]}
        same_file = files.get(recipe["name"]) == files.get(document["settings"]["baseline"])
        lines.append(f"- **{recipe['name']}** ({recipe['ginac']}, Debian's flags, "
                     f"{recipe['compiler']}): the same count as Debian's binary in every slot "
                     f"on {identical} of {len(graphs)} graphs{spread}; seconds: ~ on "
                     f"{verdicts['~']} of {total} graphs, another path on {other}. Its "
                     f"libginac is {'the same file' if same_file else 'another file'} "
                     f"(sha256 {short(files.get(recipe['name']))} against "
                     f"{short(files.get(document['settings']['baseline']))}).")
    return lines


def page(document):
    """The Markdown page."""
    settings, results = document["settings"], document["results"]
    timed = len(results["seconds"]["graphs"])
    counted = len(results["instructions"]["graphs"])
    view = bench_common.report_view(document)
    lines = [
        "# GiNaC builds against Debian's libginac", "",
        "Written by `make bench-ginac` (bench/bench_ginac_builds.py, this page by "
        "bench/ginac_builds_report.py from ginac_builds.json alone); the builds by `make "
        "ginac-builds` from ginac_builds/builds.conf.", "",
        f"> Each build against Debian's own libginac ({settings['baseline']}), in seed slots "
        f"{settings['slots']}: in seconds, {timed} graphs whose native inversion takes up to "
        f"{settings['budget_seconds']:g} s, {settings['runs_per_slot']} runs a slot, every "
        "build in one graphinv-time batch (`--build`), each slot's round running every build "
        "in turn and compare pairing them by slot; in instructions, callgrind's exact count "
        f"inside the inversion, {counted} graphs of up to "
        f"{settings['instruction_budget_seconds']:g} s, one run a slot (a rerun counts the "
        "same). A ratio below 1 is faster than Debian's; \"other path\" means the allocation "
        "counts differ, so the build took another path through the elimination, not only "
        "another speed.",
        "> " + report_common.BATCH_SECONDS, "",
        "## What each measure sees", "", *answer_lines(document), "", *summary_rows(document),
        "",
        "### The patch alone, against its unpatched build", "",
        *(patch_answer(document) or ["- No patched build among these."]), "",
        "### Built here from Debian's source against Debian's binary", "",
        *(same_source_answer(document) or ["- No build of Debian's flags and CLN among these."]),
        "",
        "## The builds", "", *recipe_rows(document), "",
        "## Seconds against Debian's: ratio of medians [95 % interval] and compare's verdict",
        "", *seconds_rows(document), "",
        "## Instructions against Debian's: the median per-slot change", "",
        *instruction_rows(document), "",
        "## Machine", "", *view["machine"], view["load_at_end"],
        f"- Batch {document['machine'].get('batch')}, took {settings.get('duration')}",
    ]
    if document.get("note"):
        lines.append(f"- Note: {document['note']}")
    return "\n".join(lines) + "\n"
