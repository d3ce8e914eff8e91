"""Builds of graphinv timed side by side in one batch (--build
NAME=PATH[:LIBDIR]): each build's graphinv and the library directory put
first on its LD_LIBRARY_PATH, so that another GiNaC or CLN can be loaded,
and what the report records of it. Timed in the same slots, on the same
CPU, one after the other, builds share the machine's drift, which reports
made at different times do not."""

import dataclasses
import os
import re
import typing

from . import versions

NAME_PATTERN = "[A-Za-z0-9_.-]+"


class BuildError(Exception):
    """A --build that names no build graphinv-time can time."""


@dataclasses.dataclass
class Build:
    """A build as given: its name, its graphinv (an absolute path) and the
    directory first on its LD_LIBRARY_PATH, or None."""
    name: str
    graphinv: str
    library_path: typing.Optional[str] = None

    def environment(self, base=None):
        """`base` (this process's environment when None) with the build's
        library directory first on LD_LIBRARY_PATH."""
        environment = dict(os.environ if base is None else base)
        if self.library_path is not None:
            earlier = environment.get("LD_LIBRARY_PATH")
            environment["LD_LIBRARY_PATH"] = self.library_path + (f":{earlier}" if earlier
                                                                  else "")
        return environment


def parse(text):
    """The Build of "NAME=PATH[:LIBDIR]": LIBDIR is what follows the last
    colon, so a PATH holding a colon ends with one (an empty LIBDIR, none).
    BuildError for a value that is not of that form."""
    match = re.fullmatch(f"({NAME_PATTERN})=(.+)", text, re.DOTALL)
    if not match:
        raise BuildError(f"not NAME=PATH[:LIBDIR] with a NAME of letters, digits, _, . "
                         f"or -: {text!r}")
    name, rest = match.groups()
    path, colon, library_path = rest.rpartition(":")
    if not colon:
        path, library_path = rest, ""
    if not path:
        raise BuildError(f"no graphinv in {text!r}")
    if ";" in library_path:
        raise BuildError(f"a library directory holding ';', at which the loader splits "
                         f"LD_LIBRARY_PATH: {library_path}")
    return Build(name, path, library_path or None)


def resolved(build):
    """`build` with absolute paths, its graphinv checked executable and its
    library directory a directory; BuildError otherwise."""
    graphinv = os.path.realpath(build.graphinv)
    if not (os.path.isfile(graphinv) and os.access(graphinv, os.X_OK)):
        raise BuildError(f"build {build.name}: no graphinv to run at {build.graphinv}")
    library_path = build.library_path
    if library_path is not None:
        library_path = os.path.realpath(library_path)
        if not os.path.isdir(library_path):
            raise BuildError(f"build {build.name}: no library directory at "
                             f"{build.library_path}")
    checked = Build(build.name, graphinv, library_path)
    if library_path is not None:
        check_supplies(checked)
    return checked


def check_supplies(build):
    """BuildError unless the build's library directory supplies one of the
    libraries its graphinv loads (with LD_LIBRARY_PATH the loader takes a
    library only of a soname the program asks for): the message names what
    was loaded instead, GiNaC's and CLN's where it loads them."""
    loaded = versions.loaded_libraries(build.graphinv, build.environment())
    if not loaded or any(os.path.realpath(os.path.dirname(path)) == build.library_path
                         for path in loaded.values()):
        return
    named = {soname: path for soname, path in loaded.items()
             if soname.startswith(("libginac.", "libcln."))} or loaded
    held = sorted(name for name in os.listdir(build.library_path)
                  if name.startswith(("libginac.so", "libcln.so")))
    raise BuildError(
        f"build {build.name}: the library directory {build.library_path} supplies none of "
        f"the libraries {build.graphinv} loads; it loads "
        + ", ".join(f"{soname} from {path}" for soname, path in sorted(named.items()))
        + (f" ({build.library_path} holds {', '.join(held)})" if held else ""))


def without_paths(identities):
    """The builds' identities but for where their files are, which may
    differ between the machines that made the shards of one sweep."""
    return [{key: value for key, value in identity.items()
             if key not in ("graphinv", "library_path", "libginac", "libcln")}
            for identity in identities]


def difference(identities, others):
    """How the builds of two parts of a sweep differ (but for where their
    files are), in words; None if they do not."""
    mine, theirs = without_paths(identities or []), without_paths(others or [])
    names = [[build["name"] for build in side] for side in (mine, theirs)]
    if names[0] != names[1]:
        return f"builds {', '.join(names[0]) or 'none'} against {', '.join(names[1]) or 'none'}"
    for build, other in zip(mine, theirs):
        for key, value in build.items():
            if other.get(key) != value:
                return f"build {build['name']}'s {key} {value} against {other.get(key)}"
    return None


def identity(build, version):
    """What a report's settings record of `build`: its name, graphinv and
    library directory, and the GiNaC and CLN it loads with their digests
    (versions.describe with the build's LD_LIBRARY_PATH)."""
    found = versions.describe(build.graphinv, version, build.environment())
    return {"name": build.name, "graphinv": build.graphinv,
            "graphinv_sha256": found["graphinv_sha256"], "library_path": build.library_path,
            "ginac_version": found["ginac_version"], "cln_version": found["cln_version"],
            "libginac": found["ginac_library"], "libginac_sha256": found["ginac_sha256"],
            "libcln": found["cln_library"], "libcln_sha256": found["cln_sha256"]}

