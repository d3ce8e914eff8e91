"""OUT, where the builds go: what may stand there, and what a rebuild may
remove. A build's directory OUT/NAME is removed only where it is a real
directory directly inside OUT (no symbolic link on the way) that this tool
made: empty, or holding a build's log or stamp."""

import fcntl
import os
import shutil

import recipes

LOG, STAMP = "build.log", "stamp"
# pkg-config, libtool's scripts and a run path split or quote paths at these.
UNSAFE = set(":;\"'\\$`*?[]#<>|&(){}!")


class Refused(Exception):
    """OUT, or a build's directory in it, that the tool must not use."""


def inside(path, directory):
    """Whether the real path of `path` is `directory`'s or beneath it."""
    path, directory = os.path.realpath(path), os.path.realpath(directory)
    return os.path.commonpath([path, directory]) == directory


def checked_out(out):
    """OUT's absolute path; Refused where a path holding it would not
    survive the build's tools (a space, a control, ':' and the like)."""
    out = os.path.abspath(out)
    unsafe = sorted({character for character in os.path.realpath(out)
                     if character in UNSAFE or not character.isprintable() or character.isspace()})
    if unsafe:
        raise Refused(f"{out!r}: a path holding {unsafe[0]!r} would not survive "
                      "pkg-config, libtool and graphinv's run path; choose another --out")
    return out


def own_directory(out, name):
    """OUT/NAME where a rebuild may remove it (see the module's contract);
    Refused, saying why, otherwise."""
    here = os.path.join(out, name)
    why = recipes.name_refused(name)
    if why:
        raise Refused(f"{here}: {why}")
    if os.path.islink(here):
        raise Refused(f"{here} is a symbolic link, not a build's own directory: not removed")
    if os.path.realpath(here) != os.path.join(os.path.realpath(out), name):
        raise Refused(f"{here} is not a directory directly inside {out}: not removed")
    if not os.path.lexists(here):
        return here
    if not os.path.isdir(here):
        raise Refused(f"{here} is not a directory: not removed")
    entries = set(os.listdir(here))
    if entries and not entries & {LOG, STAMP}:
        raise Refused(f"{here} holds no {LOG}, so no build made it: not removed")
    return here


def removed(out, name):
    """Removes OUT/NAME, checked by own_directory right before, and makes
    it afresh, empty; its path."""
    here = own_directory(out, name)
    if os.path.lexists(here):
        shutil.rmtree(here)
    os.makedirs(here)
    return here


def check_sources(chosen, out):
    """Refused where a build's source tree or patch lies in a build's
    directory (removed on a rebuild), or OUT lies in a source tree (each
    build would copy the builds into itself)."""
    for recipe in chosen:
        trees = [source.tree for source in (recipe.ginac, recipe.cln)
                 if source is not None and source.tree]
        for tree in trees:
            if inside(out, tree):
                raise Refused(f"section {recipe.name!r}: {out} lies inside its source tree "
                              f"{tree!r}")
        for path in trees + ([recipe.patch] if recipe.patch else []):
            for other in chosen:
                if inside(path, os.path.join(out, other.name)):
                    raise Refused(f"section {recipe.name!r}: {path!r} lies inside "
                                  f"{os.path.join(out, other.name)}, which making "
                                  f"{other.name} removes")


def locked(out):
    """Holds OUT for this run (until the process ends); Refused where
    another run holds it."""
    descriptor = os.open(out, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(descriptor)
        raise Refused(f"{out}: another ginac-builds is making builds there")
    return descriptor
