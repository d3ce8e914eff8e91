"""The builds that `make ginac-builds` made, as its builds.json lists them
(their --build values NAME=GRAPHINV:LIBDIR): a --build given by its NAME
alone is found there, in build-ginac/builds.json of the working directory
or the builds.json that GRAPHINV_GINAC_BUILDS names (the file, or the
directory holding it)."""

import json
import os
import re

from . import builds

VARIABLE = "GRAPHINV_GINAC_BUILDS"
LISTING = "builds.json"
DEFAULT = os.path.join("build-ginac", LISTING)
# A listing of a few builds is a few kilobytes; this bounds what is read.
MOST_READ = 16 << 20


def listing_path(environment=None):
    """The builds.json a NAME alone is looked up in."""
    given = (os.environ if environment is None else environment).get(VARIABLE)
    if not given:
        return DEFAULT
    return os.path.join(given, LISTING) if os.path.isdir(given) else given


def entries(path):
    """The entries of the listing at `path`; BuildError where it cannot be
    read or is not a list of objects."""
    try:
        with open(path, "rb") as handle:
            data = handle.read(MOST_READ + 1)
    except OSError as error:
        raise builds.BuildError(f"no build list at {path} ({error.strerror}): "
                                f"make ginac-builds makes one, {VARIABLE} names another")
    try:
        listed = json.loads(data.decode("utf-8")) if len(data) <= MOST_READ else None
    except (UnicodeDecodeError, ValueError):
        listed = None
    if not isinstance(listed, list) or not all(isinstance(entry, dict) for entry in listed):
        raise builds.BuildError(f"{path} is not a list of builds as make ginac-builds writes it")
    return listed


def find(name, environment=None):
    """The Build named `name` in the listing; BuildError where the name is
    not one, or the listing has no such build."""
    if not re.fullmatch(builds.NAME_PATTERN, name):
        raise builds.BuildError(f"not NAME=PATH[:LIBDIR] nor the NAME of a build made by make "
                                f"ginac-builds, of letters, digits, _, . or -: {name!r}")
    path = listing_path(environment)
    for entry in entries(path):
        value = entry.get("build")
        if entry.get("name") == name and isinstance(value, str):
            found = builds.parse(value)
            if found.name == name:
                return found
    raise builds.BuildError(f"no build {name} in {path}; make ginac-builds lists the builds "
                            f"it made there")
