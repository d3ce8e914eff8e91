"""CLN and GiNaC built with their own autotools into a prefix (their
libraries, headers and pkg-config files only: no tests, no docs), and
graphinv built with CMake against that prefix."""

import os
import shutil

from steps import StepFailed, run_logged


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


def build_ginac(tree, prefix, environment, jobs, log):
    """GiNaC's library, headers and ginac.pc from `tree`."""
    configure(tree, prefix, environment, log)
    run_logged("make ginac", ["make", f"-j{jobs}", "-C", "ginac"], log, cwd=tree)
    run_logged("install ginac", ["make", "-C", "ginac", "install"], log, cwd=tree)
    run_logged("install ginac", ["make", "install-pkgconfigDATA"], log, cwd=tree)


def build_graphinv(project, build_dir, prefix, jobs, log):
    """graphinv (the program alone) configured in `build_dir` to link the
    GiNaC and CLN that pkg-config finds in `prefix` first; CMake puts
    prefix/lib on its run path. Returns the program's path."""
    environment = dict(os.environ, PKG_CONFIG_PATH=os.path.join(prefix, "lib", "pkgconfig"))
    run_logged("configure graphinv", ["cmake", "-S", project, "-B", build_dir,
                                      "-DCMAKE_BUILD_TYPE=Release",
                                      "-DGRAPHINV_BUILD_TESTS=OFF"], log, environment=environment)
    run_logged("make graphinv", ["cmake", "--build", build_dir, "-j", str(jobs), "--target",
                                 "graphinv"], log, environment=environment)
    program = os.path.join(build_dir, "graphinv")
    if not os.access(program, os.X_OK):
        raise StepFailed("make graphinv", f"no graphinv at {program}")
    return program
