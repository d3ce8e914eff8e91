"""The builds file (builds.conf): one section a build, read into Recipes.
Its format is described at the top of ginac_builds/builds.conf."""

import configparser
import dataclasses
import hashlib
import os
import re
import typing

NAME_PATTERN = "[A-Za-z0-9_.-]+"
KEYS = {"ginac", "cln", "compiler", "flags", "patch"}


class RecipeError(Exception):
    """A builds file that names no build this tool can make."""


@dataclasses.dataclass(frozen=True)
class Source:
    """Where sources come from: Debian's source package of `suite`, or the
    directory `tree` (an absolute path)."""
    suite: typing.Optional[str] = None
    tree: typing.Optional[str] = None

    def text(self):
        return f"debian:{self.suite}" if self.suite else self.tree


@dataclasses.dataclass(frozen=True)
class Recipe:
    """One build: its GiNaC source, its CLN source (None: the system's),
    its compiler, its flags ("debian" or CXXFLAGS; None: configure's), and
    the absolute path of its patch or None."""
    name: str
    ginac: Source
    cln: typing.Optional[Source]
    compiler: str
    flags: typing.Optional[str]
    patch: typing.Optional[str]

    def key(self):
        """A digest of everything the build is made from but the sources'
        own files, with the patch's contents: a change to any remakes it."""
        patch = b""
        if self.patch:
            with open(self.patch, "rb") as handle:
                patch = handle.read()
        text = repr((self.ginac.text(), self.cln and self.cln.text(), self.compiler,
                     self.flags, hashlib.sha256(patch).hexdigest()))
        return hashlib.sha256(text.encode()).hexdigest()


def source(value, base, field, name):
    """The Source that `value` names; a relative tree is relative to `base`."""
    match = re.fullmatch(r"debian:([a-z][a-z0-9-]*)", value)
    if match:
        return Source(suite=match.group(1))
    if value.startswith("debian"):
        raise RecipeError(f"build {name}: {field} = {value!r} is not debian:SUITE")
    tree = os.path.join(base, os.path.expanduser(value))
    if not os.path.isdir(tree):
        raise RecipeError(f"build {name}: {field} = {value!r}: no such directory {tree}")
    return Source(tree=os.path.realpath(tree))


def recipe(name, section, base):
    """The Recipe of the section `name`; RecipeError for a field it lacks
    or does not know, or a patch not there."""
    unknown = set(section) - KEYS
    if unknown:
        raise RecipeError(f"build {name}: unknown field {sorted(unknown)[0]!r} "
                          f"(known: {', '.join(sorted(KEYS))})")
    if "ginac" not in section:
        raise RecipeError(f"build {name}: no ginac = debian:SUITE or source tree")
    cln = section.get("cln", "debian")
    patch = section.get("patch")
    if patch:
        patch = os.path.realpath(os.path.join(base, patch))
        if not os.path.isfile(patch):
            raise RecipeError(f"build {name}: no patch at {patch}")
    return Recipe(name, source(section["ginac"], base, "ginac", name),
                  None if cln == "debian" else source(cln, base, "cln", name),
                  section.get("compiler", "g++"), section.get("flags") or None, patch)


def read(path):
    """The Recipes of the builds file at `path`, in its order."""
    parser = configparser.ConfigParser(interpolation=None, default_section="no default")
    parser.optionxform = str
    try:
        with open(path, encoding="utf-8") as handle:
            parser.read_file(handle)
    except (OSError, configparser.Error) as error:
        raise RecipeError(f"{path}: {error}")
    base = os.path.dirname(os.path.abspath(path))
    recipes = []
    for name in parser.sections():
        if not re.fullmatch(NAME_PATTERN, name):
            raise RecipeError(f"{path}: a build name of letters, digits, _, . or - only: {name!r}")
        recipes.append(recipe(name, parser[name], base))
    if not recipes:
        raise RecipeError(f"{path}: no build")
    return recipes
