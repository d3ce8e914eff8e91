"""CLN and GiNaC built with their own autotools into a prefix (their
libraries, headers and pkg-config files only: no tests, no docs), and
graphinv built with CMake against that prefix."""

import os
import re
import shutil

from steps import StepFailed, run_logged


def compiler_environment(recipe, tree, prefix):
    """The environment configure gets: CXX, the flags the recipe asks for
    (dpkg-buildflags' as Debian's rules would see them from `tree`), and
    pkg-config finding the prefix's libraries first."""
    environment = dict(os.environ, CXX=recipe.compiler,
                       PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    if recipe.flags == "debian":
        for variable in ("CPPFLAGS", "CXXFLAGS", "LDFLAGS"):
            environment[variable] = run_logged(
                "flags", ["dpkg-buildflags", "--get", variable], os.devnull, cwd=tree).strip()
    elif recipe.flags:
        environment["CXXFLAGS"] = recipe.flags
    return environment


def copied_tree(tree, destination, log):
    """A fresh copy of the source tree `tree` at `destination` (sources
    given are never written to), configure made where it has none."""
    shutil.rmtree(destination, ignore_errors=True)
    shutil.copytree(tree, destination, symlinks=True,
                    ignore=shutil.ignore_patterns(".git", ".graphinv-unpacked"))
    if not os.path.isfile(os.path.join(destination, "configure")):
        if shutil.which("autoreconf") is None:
            raise StepFailed("autoreconf", f"{tree} has no configure, and making one takes "
                                           "Debian's autoconf, automake and libtool")
        run_logged("autoreconf", ["autoreconf", "-i"], log, cwd=destination)
    return destination


def synced_tree(tree, destination):
    """Brings the copy `destination` of `tree` to its files as they are now:
    each file whose size or modification time differs from its copy's is
    copied again with its time, so that make remakes only what depends on
    it. A file removed from `tree` stays in the copy. The number of files
    copied."""
    copied = 0
    for directory, subdirectories, files in os.walk(tree):
        subdirectories[:] = [name for name in subdirectories
                             if name not in (".git", ".graphinv-unpacked")]
        there = os.path.join(destination, os.path.relpath(directory, tree))
        os.makedirs(there, exist_ok=True)
        for name in files:
            source, copy = os.path.join(directory, name), os.path.join(there, name)
            if same_file_state(source, copy):
                continue
            if os.path.lexists(copy):
                os.unlink(copy)
            shutil.copy2(source, copy, follow_symlinks=False)
            copied += 1
    return copied


def same_file_state(source, copy):
    """Whether `copy` has the size and modification time of `source`, or
    both are links to one target."""
    try:
        first, second = os.lstat(source), os.lstat(copy)
        if os.path.islink(source) or os.path.islink(copy):
            return os.path.islink(copy) and os.readlink(source) == os.readlink(copy)
    except OSError:
        return False
    return (first.st_size, first.st_mtime_ns) == (second.st_size, second.st_mtime_ns)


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
