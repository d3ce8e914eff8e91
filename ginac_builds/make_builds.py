#!/usr/bin/env python3
"""Makes every build of a builds file (ginac_builds/builds.conf): its CLN
where built from source and its GiNaC into OUT/NAME/prefix, and a graphinv
linked to them in OUT/NAME/graphinv. A build whose stamp matches its
recipe (and, for a source tree, whose tree has no newer file) is skipped.
One line a build says what became of it; a failed one names its step, why,
and its log. OUT/builds.json lists each build made: its recipe and its
graphinv-time --build value, NAME=GRAPHINV:LIBDIR. Exit status 1 where any
failed."""

import argparse
import json
import os
import shutil
import sys

import autotools
import debian_sources
import recipes
from steps import StepFailed

PROJECT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STAMP = "stamp"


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


def up_to_date(recipe, here):
    """Whether the build in `here` was made from `recipe` as it is now."""
    stamp = os.path.join(here, STAMP)
    try:
        with open(stamp, encoding="utf-8") as handle:
            if handle.read().strip() != recipe.key():
                return False
    except OSError:
        return False
    made = os.stat(stamp).st_mtime
    return all(newest_change(source.tree) <= made for source in (recipe.ginac, recipe.cln)
               if source is not None and source.tree)


def source_tree(source, package, out, log):
    """The tree of `source`: a given tree, or Debian's package fetched."""
    if source.tree:
        return source.tree
    return debian_sources.extracted(package, source.suite, os.path.join(out, "sources"), log)


def make(recipe, out, jobs):
    """Makes the build `recipe` in OUT/NAME; its graphinv and library
    directory. StepFailed where a step fails."""
    here = os.path.join(out, recipe.name)
    prefix, log = os.path.join(here, "prefix"), os.path.join(here, "build.log")
    program, libraries = os.path.join(here, "graphinv", "graphinv"), os.path.join(prefix, "lib")
    if up_to_date(recipe, here) and os.access(program, os.X_OK):
        return program, libraries, True
    shutil.rmtree(here, ignore_errors=True)
    os.makedirs(here)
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
    with open(os.path.join(here, STAMP), "w", encoding="utf-8") as handle:
        handle.write(recipe.key() + "\n")
    return program, libraries, False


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--builds", default=os.path.join(PROJECT, "ginac_builds", "builds.conf"),
                        help="the builds file (default ginac_builds/builds.conf)")
    parser.add_argument("--out", default=os.path.join(PROJECT, "build-ginac"),
                        help="where the builds go (default build-ginac)")
    parser.add_argument("--only", action="append", default=[],
                        help="make only this build of the file (repeatable)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1,
                        help="make's parallelism")
    args = parser.parse_args()
    try:
        chosen = recipes.read(args.builds)
    except recipes.RecipeError as error:
        sys.exit(f"ginac-builds: {error}")
    unknown = set(args.only) - {recipe.name for recipe in chosen}
    if unknown:
        sys.exit(f"ginac-builds: no build {sorted(unknown)[0]} in {args.builds}")
    chosen = [recipe for recipe in chosen if not args.only or recipe.name in args.only]
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    made, failed = [], 0
    for recipe in chosen:
        log = os.path.join(out, recipe.name, "build.log")
        try:
            program, libraries, skipped = make(recipe, out, args.jobs)
        except StepFailed as failure:
            failed += 1
            print(f"ginac-builds: {recipe.name}: failed at {failure.step}: {failure} "
                  f"(log: {log})", flush=True)
            continue
        made.append(dict(described(recipe), build=f"{recipe.name}={program}:{libraries}"))
        print(f"ginac-builds: {recipe.name}: {'up to date' if skipped else 'built'} "
              f"({program})", flush=True)
    with open(os.path.join(out, "builds.json"), "w", encoding="utf-8") as handle:
        json.dump(made, handle, indent=1)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
