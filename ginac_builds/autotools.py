"""CLN and GiNaC built with their own autotools into a prefix (their
libraries, headers and pkg-config files only: no tests, no docs), and
graphinv built with CMake against that prefix."""

import json
import os
import re
import shutil

from steps import StepFailed, run_logged

# Never copied from a source tree: its version control, and the mark of a
# Debian source unpacked.
SKIPPED = (".git", ".graphinv-unpacked")


def compiler_environment(recipe, tree, prefix):
    """The environment configure gets: CXX, the flags the recipe asks for
    (dpkg-buildflags' as Debian's rules would see them from `tree`, less
    those after "debian without "), and
    pkg-config finding the prefix's libraries first."""
    environment = dict(os.environ, CXX=recipe.compiler,
                       PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    debian, _, stripped = (recipe.flags or "").partition(" without ")
    if debian == "debian":
        # dpkg-buildflags drops the flags a package's maintainer strips.
        asked = dict(os.environ, **{f"DEB_{variable}_MAINT_STRIP": stripped
                                    for variable in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS")})
        for variable in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS"):
            environment[variable] = run_logged(
                "flags", ["dpkg-buildflags", "--get", variable], os.devnull, cwd=tree,
                environment=asked).strip()
    elif recipe.flags:
        environment["CXXFLAGS"] = recipe.flags
    return environment


def copied_tree(tree, destination, log):
    """A fresh copy of the source tree `tree` at `destination` (sources
    given are never written to), configure made where it has none; the
    state of the tree's files as copied is kept beside it (synced_tree)."""
    shutil.rmtree(destination, ignore_errors=True)
    state = tree_state(tree)
    shutil.copytree(tree, destination, symlinks=True, ignore=shutil.ignore_patterns(*SKIPPED))
    kept_state(destination, state)
    if not os.path.isfile(os.path.join(destination, "configure")):
        if shutil.which("autoreconf") is None:
            raise StepFailed("autoreconf", f"{tree} has no configure, and making one takes "
                                           "Debian's autoconf, automake and libtool")
        run_logged("autoreconf", ["autoreconf", "-i"], log, cwd=destination)
    return destination


def tree_state(tree):
    """{path within `tree`: [size, modification time in ns], or the target
    of a link} of each of its files, but those SKIPPED."""
    state = {}
    for directory, subdirectories, files in os.walk(tree):
        subdirectories[:] = [name for name in subdirectories if name not in SKIPPED]
        for name in files:
            if name in SKIPPED:
                continue
            path = os.path.join(directory, name)
            found = os.lstat(path)
            state[os.path.relpath(path, tree)] = (
                os.readlink(path) if os.path.islink(path) else [found.st_size, found.st_mtime_ns])
    return state


def kept_state(destination, state):
    with open(destination + ".state", "w", encoding="utf-8") as handle:
        json.dump(state, handle)


def synced_tree(tree, destination):
    """Brings the copy `destination` of `tree` to the tree's files as they
    are now: each file whose size, time or target changed since it was
    copied is copied again, with its time, so that make remakes only what
    depends on it; what the build itself wrote in the copy (configure's
    ginac.pc over the tree's, say) stays. A file removed from `tree` stays
    in the copy. The number of files copied."""
    with open(destination + ".state", encoding="utf-8") as handle:
        copied_state = json.load(handle)
    state = tree_state(tree)
    changed = [path for path, now in state.items() if copied_state.get(path) != now]
    for path in changed:
        copy = os.path.join(destination, path)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if os.path.lexists(copy):
            os.unlink(copy)
        shutil.copy2(os.path.join(tree, path), copy, follow_symlinks=False)
    kept_state(destination, state)
    return len(changed)


def patched(tree, patch, log):
    """Applies `patch` (a path, or None) to `tree` with patch -p1."""
    if patch:
        run_logged("patch", ["patch", "-p1", "--batch", "--forward", "-i", patch], log,
                   cwd=tree)


def configure(tree, prefix, environment, log):
    """./configure into `prefix`, shared libraries only."""
    run_logged("configure", ["./configure", f"--prefix={prefix}", "--disable-static"], log,
               cwd=tree, environment=environment)


def build_cln(tree, prefix, environment, jobs, log):
    """CLN's library, headers and cln.pc from the configured `tree`."""
    configure(tree, prefix, environment, log)
    run_logged("make cln", ["make", f"-j{jobs}", "-C", "src"], log, cwd=tree)
    run_logged("install cln", ["make", "-C", "src", "install"], log, cwd=tree)
    run_logged("install cln", ["make", "install-clnincludeHEADERS",
                               "install-nodist_clnincludeHEADERS", "install-pkgconfigDATA"],
               log, cwd=tree)


def build_ginac(tree, prefix, environment, jobs, log, configured=False):
    """GiNaC's library, headers and ginac.pc from `tree`, configured first
    unless `configured` (a rebuild, which make keeps to what changed)."""
    if not configured:
        configure(tree, prefix, environment, log)
    run_logged("make ginac", ["make", f"-j{jobs}", "-C", "ginac"], log, cwd=tree)
    run_logged("install ginac", ["make", "-C", "ginac", "install"], log, cwd=tree)
    run_logged("install ginac", ["make", "install-pkgconfigDATA"], log, cwd=tree)


def run_path(program, log):
    """The entries of `program`'s RUNPATH (or RPATH), as readelf reads them."""
    dynamic = run_logged("check graphinv", ["readelf", "--dynamic", "--wide", program], log)
    for line in dynamic.splitlines():
        match = re.search(r"\(R(?:UN)?PATH\)\s+Library r(?:un)?path: \[(.*)\]$", line)
        if match:
            return match.group(1).split(":")
    return []


def check_run_path(program, prefix, log):
    """StepFailed unless `program`'s run path starts with prefix/lib and
    holds absolute directories only, each once: an empty or relative entry
    is the working directory's, where the loader would look for libraries."""
    entries = run_path(program, log)
    wrong = [entry for entry in entries if not os.path.isabs(entry)]
    if wrong or len(set(entries)) != len(entries) or entries[:1] != [os.path.join(prefix, "lib")]:
        raise StepFailed("check graphinv", f"{program}'s run path is {':'.join(entries)!r}, "
                                           f"not {os.path.join(prefix, 'lib')!r} first and "
                                           "absolute directories only, each once")


def build_graphinv(project, build_dir, prefix, jobs, log):
    """graphinv (the program alone) configured in `build_dir` to link the
    GiNaC and CLN that pkg-config finds in `prefix` first, its run path the
    link's directories outside the system's (prefix/lib) and nothing else:
    CMake's build run path would end in an empty entry, kept as room for an
    install never made here. Returns the program's path."""
    environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    run_logged("configure graphinv", ["cmake", "-S", project, "-B", build_dir,
                                      "-DCMAKE_BUILD_TYPE=Release",
                                      "-DGRAPHINV_BUILD_TESTS=OFF",
                                      "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON",
                                      "-DCMAKE_INSTALL_RPATH_USE_LINK_PATH=ON"],
               log, environment=environment)
    run_logged("make graphinv", ["cmake", "--build", build_dir, "-j", str(jobs), "--target",
                                 "graphinv"], log, environment=environment)
    program = os.path.join(build_dir, "graphinv")
    if not os.access(program, os.X_OK):
        raise StepFailed("make graphinv", f"no graphinv at {program}")
    check_run_path(program, prefix, log)
    return program
