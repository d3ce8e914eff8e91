"""The builds file (builds.conf): one section a build, read into Recipes.
Its format is described at the top of ginac_builds/builds.conf. A build's
name is its directory OUT/NAME, which a rebuild removes: so it is letters,
digits, '_', '.' and '-', not dots alone, not starting with '-', and none
of OUT_ENTRIES, the names of what the tool keeps in OUT beside the builds."""

import configparser
import dataclasses
import hashlib
import os
import re
import typing

NAME_PATTERN = "[A-Za-z0-9_.-]+"
KEYS = {"ginac", "cln", "compiler", "flags", "patch"}
# OUT's own entries: Debian's sources every build shares, and the list of builds.
SOURCES, BUILDS_JSON = "sources", "builds.json"
OUT_ENTRIES = (SOURCES, BUILDS_JSON)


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
        raise RecipeError(f"build {name}: {field} = {value!r}: no such directory {tree!r}")
    return Source(tree=os.path.realpath(tree))


def recipe(name, section, base):
    """The Recipe of the section `name`; RecipeError for a field it lacks
    or does not know, a value holding a control character, or a patch not
    there."""
    unknown = set(section) - KEYS
    if unknown:
        raise RecipeError(f"build {name}: unknown field {sorted(unknown)[0]!r} "
                          f"(known: {', '.join(sorted(KEYS))})")
    for field, value in section.items():
        if any(not character.isprintable() and character != "\t" for character in value):
            raise RecipeError(f"build {name}: {field} = {value!r} holds a control character")
    if "ginac" not in section:
        raise RecipeError(f"build {name}: no ginac = debian:SUITE or source tree")
    cln = section.get("cln", "debian")
    patch = section.get("patch")
    if patch:
        patch = os.path.realpath(os.path.join(base, patch))
        if not os.path.isfile(patch):
            raise RecipeError(f"build {name}: no patch at {patch!r}")
    return Recipe(name, source(section["ginac"], base, "ginac", name),
                  None if cln == "debian" else source(cln, base, "cln", name),
                  section.get("compiler", "g++"), section.get("flags") or None, patch)


def name_refused(name):
    """Why `name` cannot name a build's directory in OUT; None where it can."""
    if not re.fullmatch(NAME_PATTERN, name):
        return "a build name of letters, digits, _, . or - only"
    if not name.strip("."):
        return "a build name of dots alone names OUT or a directory above it"
    if name.startswith("-"):
        return "a build name starting with '-' reads as an option in its --build value"
    if name.casefold() in OUT_ENTRIES:
        return f"{name} is what the tool keeps in OUT beside the builds ({', '.join(OUT_ENTRIES)})"
    return None


def from_tree(name, tree):
    """The Recipe of the GiNaC source tree `tree` named `name`, as a section
    holding `ginac = TREE` alone would give (the system's CLN, g++,
    configure's flags); RecipeError for a name or tree refused."""
    why = name_refused(name)
    if why:
        raise RecipeError(f"--name {name!r}: {why}")
    return recipe(name, {"ginac": tree}, os.getcwd())


def builds_text(path):
    """The text of the builds file at `path`; RecipeError naming the line
    where it is not UTF-8."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise RecipeError(f"{path}: {error.strerror}")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data[:error.start].count(b"\n") + 1
        raise RecipeError(f"{path}: line {line}: not UTF-8 text")


def parse_error(error):
    """configparser's complaint in one line, with its line number."""
    if isinstance(error, configparser.MissingSectionHeaderError):
        return f"line {error.lineno}: {error.line!r} comes before any [section]"
    if isinstance(error, configparser.ParsingError):
        line, text = error.errors[0]
        return f"line {line}: {text} is no [section], field = value or comment"
    return " ".join(str(error).split())


def read(path):
    """The Recipes of the builds file at `path`, in its order; RecipeError
    naming the file (and the section or line) for one this tool refuses."""
    parser = configparser.ConfigParser(interpolation=None, default_section="no default")
    parser.optionxform = str
    try:
        parser.read_string(builds_text(path), source=path)
    except configparser.Error as error:
        raise RecipeError(f"{path}: {parse_error(error)}")
    base = os.path.dirname(os.path.abspath(path))
    recipes = []
    for name in parser.sections():
        why = name_refused(name)
        if why:
            raise RecipeError(f"{path}: section {name!r}: {why}")
        try:
            recipes.append(recipe(name, parser[name], base))
        except RecipeError as error:
            raise RecipeError(f"{path}: {error}")
    if not recipes:
        raise RecipeError(f"{path}: no build")
    return recipes
