#!/usr/bin/env python3
"""Makes every build of a builds file (ginac_builds/builds.conf): its CLN
where built from source and its GiNaC into OUT/NAME/prefix, and a graphinv
linked to them in OUT/NAME/graphinv. A build whose stamp matches its
recipe (and, for a source tree, whose tree has no newer file) is skipped;
one of a GiNaC source tree without a patch whose files changed since is
made again in its kept copy, make remaking only what the change touches.
`--tree DIR --name NAME` makes one build of the tree DIR (the system's CLN,
g++, configure's flags) without a builds file. One line a build says what
became of it; a failed one names its step, why (a compiler's first error,
with its file and line), and its log; at a terminal each step is said as
it starts. OUT/builds.json lists each build made: its recipe and its
graphinv-time --build value, NAME=GRAPHINV:LIBDIR; a build not made in this
run keeps its entry.

A build's name is its directory: letters, digits, '_', '.' and '-', not dots
alone, not starting with '-', and not sources or builds.json (OUT's own).
OUT/NAME is removed before a build only where this tool made it
(out_directory.py): never a symbolic link, nor a directory it did not make.
Exit status 1, with one line, where the builds file or OUT is refused
(before anything is removed), or where any build failed."""

import argparse
import json
import os
import shutil
import sys

import autotools
import debian_sources
import out_directory
import recipes
import steps
from out_directory import LOG, STAMP
from steps import StepFailed

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def newest_change(tree):
    """The latest modification time of any file in `tree`."""
    newest = os.stat(tree).st_mtime
    for directory, subdirectories, files in os.walk(tree):
        subdirectories[:] = [name for name in subdirectories if name != ".git"]
        for name in files:
            try:
                newest = max(newest, os.lstat(os.path.join(directory, name)).st_mtime)
            except OSError:
                pass
    return newest


def made_from(recipe, here):
    """Whether the build in `here` was made from `recipe`, its sources
    aside (the stamp holds the recipe's key)."""
    try:
        with open(os.path.join(here, STAMP), encoding="utf-8") as handle:
            return handle.read().strip() == recipe.key()
    except OSError:
        return False


def changed_trees(recipe, here):
    """The recipe's source trees with a file newer than the build's stamp."""
    made = os.stat(os.path.join(here, STAMP)).st_mtime
    return [source for source in (recipe.ginac, recipe.cln)
            if source is not None and source.tree and newest_change(source.tree) > made]


def stamped(recipe, here):
    with open(os.path.join(here, STAMP), "w", encoding="utf-8") as handle:
        handle.write(recipe.key() + "\n")


def source_tree(source, package, out, log):
    """The tree of `source`: a given tree, or Debian's package fetched."""
    if source.tree:
        return source.tree
    return debian_sources.extracted(package, source.suite, os.path.join(out, recipes.SOURCES),
                                    log)


def make(recipe, out, jobs):
    """Makes the build `recipe` in OUT/NAME; its graphinv and library
    directory. StepFailed where a step fails; out_directory.Refused where
    OUT/NAME is not the build's own to remove."""
    here = out_directory.own_directory(out, recipe.name)
    prefix, log = os.path.join(here, "prefix"), os.path.join(here, LOG)
    program, libraries = os.path.join(here, "graphinv", "graphinv"), os.path.join(prefix, "lib")
    if made_from(recipe, here) and os.access(program, os.X_OK):
        changed = changed_trees(recipe, here)
        if not changed:
            return program, libraries, "up to date"
        if changed == [recipe.ginac] and not recipe.patch and \
                os.path.isfile(os.path.join(here, "ginac.state")):
            return program, libraries, remade(recipe, here, jobs)
    out_directory.removed(out, recipe.name)
    if recipe.cln is not None:
        tree = autotools.copied_tree(source_tree(recipe.cln, "cln", out, log),
                                     os.path.join(here, "cln"), log)
        autotools.build_cln(tree, prefix, autotools.compiler_environment(recipe, tree, prefix),
                            jobs, log)
    tree = autotools.copied_tree(source_tree(recipe.ginac, "ginac", out, log),
                                 os.path.join(here, "ginac"), log)
    autotools.patched(tree, recipe.patch, log)
    autotools.build_ginac(tree, prefix, autotools.compiler_environment(recipe, tree, prefix),
                          jobs, log)
    autotools.build_graphinv(PROJECT, os.path.join(here, "graphinv"), prefix, jobs, log)
    stamped(recipe, here)
    return program, libraries, "built"


def remade(recipe, here, jobs):
    """Brings the kept copy of the recipe's GiNaC tree to the tree's files,
    makes and installs it again (make remakes what they touch) and relinks
    graphinv where it must; what became of the build, in words."""
    prefix, log = os.path.join(here, "prefix"), os.path.join(here, LOG)
    copy = os.path.join(here, "ginac")
    copied = autotools.synced_tree(recipe.ginac.tree, copy)
    autotools.build_ginac(copy, prefix, autotools.compiler_environment(recipe, copy, prefix),
                          jobs, log, configured=True)
    autotools.build_graphinv(PROJECT, os.path.join(here, "graphinv"), prefix, jobs, log)
    stamped(recipe, here)
    return f"remade ({copied} changed file{'s' if copied != 1 else ''})"


def described(recipe):
    """The recipe as builds.json records it, paths inside the project
    relative to it."""
    def shown(path):
        inside = os.path.relpath(path, PROJECT)
        return path if inside.startswith("..") else inside

    return {"name": recipe.name, "ginac": recipe.ginac.text(),
            "cln": recipe.cln.text() if recipe.cln else "system",
            "compiler": recipe.compiler, "flags": recipe.flags or "configure's",
            "patch": shown(recipe.patch) if recipe.patch else None}


def arguments():
    """The command line's options."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", default=os.path.join(PROJECT, "ginac_builds", "builds.conf"),
                        help="the builds file (default ginac_builds/builds.conf)")
    parser.add_argument("--out", default=os.path.join(PROJECT, "build-ginac"),
                        help="where the builds go (default build-ginac)")
    parser.add_argument("--only", action="append", default=[],
                        help="make only this build of the file (repeatable)")
    parser.add_argument("--tree", help="make one build of this GiNaC source tree alone, "
                                       "not those of the builds file")
    parser.add_argument("--name", help="the name of the --tree build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="make's parallelism")
    parser.add_argument("--progress", action="store_true",
                        help="say each step as it starts (the default at a terminal)")
    return parser.parse_args()


def chosen_recipes(args):
    """The recipes this run makes: the --tree build alone, or the builds
    file's (those --only names); RecipeError for what is refused."""
    if args.tree is not None or args.name is not None:
        if args.tree is None or args.name is None or args.only:
            raise recipes.RecipeError("--tree and --name go together, without --only")
        return [recipes.from_tree(args.name, args.tree)]
    chosen = recipes.read(args.builds)
    unknown = set(args.only) - {recipe.name for recipe in chosen}
    if unknown:
        raise recipes.RecipeError(f"no build {sorted(unknown)[0]} in {args.builds}")
    return [recipe for recipe in chosen if not args.only or recipe.name in args.only]


def prepared(args):
    """(the builds chosen, OUT) once the builds file, OUT and every chosen
    build's directory pass, OUT made and held for this run; exits with one
    line where any is refused, before anything is removed."""
    try:
        chosen = chosen_recipes(args)
        out = out_directory.checked_out(args.out)
        for recipe in chosen:
            try:
                out_directory.own_directory(out, recipe.name)
            except out_directory.Refused as refusal:
                raise recipes.RecipeError(f"{args.builds}: section {recipe.name!r}: {refusal}")
        try:
            out_directory.check_sources(chosen, out)
        except out_directory.Refused as refusal:
            raise recipes.RecipeError(f"{args.builds}: {refusal}")
        os.makedirs(out, exist_ok=True)
        out_directory.locked(out)
    except (recipes.RecipeError, out_directory.Refused) as error:
        sys.exit(f"ginac-builds: {error}")
    except OSError as error:
        sys.exit(f"ginac-builds: {args.out}: {error.strerror}")
    return chosen, out


def failure_line(error):
    """Why an OSError of a build's own files stopped it, in one line."""
    if isinstance(error, shutil.Error):
        source, _, why = error.args[0][0]
        return f"cannot copy {source!r}: {why}"
    return f"{error.strerror}: {error.filename!r}" if error.filename else str(error)


def outcome(recipe, out, jobs):
    """(what became of the build `recipe`, in words; its builds.json entry,
    None where it failed)."""
    try:
        program, libraries, words = make(recipe, out, jobs)
    except StepFailed as failure:
        return (f"failed at {failure.step}: {failure} "
                f"(log: {os.path.join(out, recipe.name, LOG)})"), None
    except out_directory.Refused as refusal:
        return f"refused: {refusal}", None
    except OSError as error:
        return f"failed: {failure_line(error)}", None
    entry = dict(described(recipe), build=f"{recipe.name}={program}:{libraries}")
    return f"{words} ({program})", entry


def step_teller():
    """A steps.progress that says on standard error that a build's step
    starts, once for steps of one name in a row; the build is the directory
    of its log."""
    said = [None]

    def tell(log, step):
        name = os.path.basename(os.path.dirname(log))
        if said[0] != (name, step):
            said[0] = (name, step)
            print(f"ginac-builds: {name}: {step}...", file=sys.stderr, flush=True)
    return tell


def kept_entries(path, remade_names):
    """The entries of the builds.json at `path` for builds this run did not
    make again; none where it is missing or not such a list."""
    try:
        with open(path, encoding="utf-8") as handle:
            entries = json.load(handle)
    except (OSError, ValueError):
        return []
    if not isinstance(entries, list):
        return []
    return [entry for entry in entries if isinstance(entry, dict) and
            isinstance(entry.get("name"), str) and entry["name"] not in remade_names]


def main():
    args = arguments()
    chosen, out = prepared(args)
    if args.progress or sys.stderr.isatty():
        steps.progress = step_teller()
    listing = os.path.join(out, recipes.BUILDS_JSON)
    made = kept_entries(listing, {recipe.name for recipe in chosen})
    failed = 0
    for recipe in chosen:
        words, entry = outcome(recipe, out, args.jobs)
        print(f"ginac-builds: {recipe.name}: {words}", flush=True)
        if entry is None:
            failed += 1
        else:
            made.append(entry)
    try:
        with open(listing, "w", encoding="utf-8") as handle:
            json.dump(made, handle, indent=1)
    except OSError as error:
        sys.exit(f"ginac-builds: {listing}: {error.strerror}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
