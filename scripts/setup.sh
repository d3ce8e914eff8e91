#!/usr/bin/env bash
# Checks that what building graphinv needs is there, and with --tests what
# its tests need as well, by looking for it as the build does: a command on
# the path, a pkg-config module, a header the compiler finds. Where apt-get
# exists it installs the Debian packages of what is missing; elsewhere it
# names what is missing and stops. Further arguments are Debian package
# names (the benchmarks' and the fuzzer's extras), checked with dpkg-query
# where dpkg exists.
# With --packages it installs nothing and lists, one a line, every Debian
# package it checks for.
# Usage: setup.sh [--tests] [--packages] [DEBIAN_PACKAGE...]
# Exit status: 0 when everything is there (after installing), 1 otherwise,
# 2 for an unknown option.
set -euo pipefail

usage() {
  echo "usage: scripts/setup.sh [--tests] [--packages] [DEBIAN_PACKAGE...]"
  echo "Checks for what building graphinv needs (with --tests, what its tests need too) and"
  echo "installs what is missing with apt-get, or names it where there is no apt-get."
  echo "Further arguments are Debian packages to check for as well. --packages lists the"
  echo "Debian packages checked for, one a line, and installs nothing."
}

# The oldest CMake that builds graphinv (see CMakeLists.txt).
minimum_cmake=3.20

with_tests=false
list_packages=false
extra_packages=()
for argument in "$@"; do
  case $argument in
    --tests) with_tests=true ;;
    --packages) list_packages=true ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "setup: unknown option $argument" >&2; usage >&2; exit 2 ;;
    *) extra_packages+=("$argument") ;;
  esac
done

have() { command -v "$1" >/dev/null 2>&1; }

cmake_recent_enough() {
  local version
  version=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9.]*\).*/\1/p')
  [ -n "$version" ] &&
    [ "$(printf '%s\n%s\n' "$minimum_cmake" "$version" | sort -V | head -n 1)" = "$minimum_cmake" ]
}

# The C++ compiler CMake would pick: $CXX, else the first of c++, g++ and
# clang++ on the path.
compiler() {
  local candidate
  for candidate in ${CXX:-} c++ g++ clang++; do
    have "$candidate" && { echo "$candidate"; return 0; }
  done
  return 1
}

compiler_finds_header() {
  local cxx
  cxx=$(compiler) || return 1
  printf '#include <%s>\n' "$1" | "$cxx" -x c++ -E - >/dev/null 2>&1
}

# need DESCRIPTION DEBIAN_PACKAGE CHECK...: adds the dependency to missing
# (what to tell a person) and missing_packages (what apt-get would install)
# unless CHECK succeeds.
need() {
  local description=$1 package=$2
  shift 2
  checked_packages+=("$package")
  "$@" >/dev/null 2>&1 && return 0
  missing+=("$description")
  missing_packages+=("$package")
}

# Fills missing and missing_packages with every dependency that is not there.
find_missing() {
  missing=()
  missing_packages=()
  checked_packages=("${extra_packages[@]}")
  need "CMake $minimum_cmake or later" cmake cmake_recent_enough
  need make make have make
  need "a C++17 compiler (g++ or clang++)" g++ compiler
  need pkg-config pkg-config have pkg-config
  need "GiNaC, found by pkg-config as ginac (brings CLN and GMP)" libginac-dev \
    pkg-config --exists ginac gmp
  # The header CMake's FindBoost looks for.
  need "the Boost headers" libboost-dev compiler_finds_header boost/version.hpp
  # The inversion clock's client requests to callgrind.
  need "valgrind's callgrind.h" valgrind compiler_finds_header valgrind/callgrind.h
  need gzip gzip have gzip
  # graphinv-time draws its comparisons' bootstrap intervals with NumPy.
  need "NumPy, for graphinv-time's comparisons" python3-numpy /usr/bin/python3 -c "import numpy"
  # graphinv-time reads the GiNaC and CLN versions from the library files with it.
  need "Python's pyelftools (graphinv-time)" python3-pyelftools \
    /usr/bin/python3 -c "import elftools"
  if $with_tests; then
    need "GoogleTest, found by pkg-config as gtest" libgtest-dev pkg-config --exists gtest gtest_main
    need valgrind valgrind have valgrind
    need groff groff-base have groff
    need mandoc mandoc have mandoc
    need lintian lintian have lintian
    need "dpkg-deb (the package test)" dpkg have dpkg-deb
    # graphinv-time plot draws with it, and the tests draw.
    need gnuplot gnuplot-nox have gnuplot
    # graphinv-time history's page is tested in a real browser, headless.
    need "Chromium (the history page's browser test)" chromium have chromium
    # The report reader's fuzz test; graphinv-time itself needs none of it.
    need "Python's Hypothesis (the fuzz test of reports)" python3-hypothesis \
      /usr/bin/python3 -c "import hypothesis"
  fi
  local package status
  have dpkg-query || return 0
  for package in "${extra_packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] && continue
    missing+=("$package")
    missing_packages+=("$package")
  done
}

report_missing() {
  local item
  echo "setup: missing:" >&2
  for item in "${missing[@]}"; do echo "  - $item" >&2; done
}

find_missing
if $list_packages; then
  printf '%s\n' "${checked_packages[@]}" | sort -u
  exit 0
fi
if [ ${#extra_packages[@]} -gt 0 ] && ! have dpkg-query; then
  echo "setup: no dpkg here to check for ${extra_packages[*]}; install what your system" \
    "calls them if a later step says they are missing" >&2
fi
[ ${#missing[@]} -eq 0 ] && exit 0

if ! have apt-get; then
  report_missing
  echo "setup: no apt-get here to install them; install them with your system's package" \
    "manager and run this again (docs/building.md, \"The dependencies\", names their" \
    "packages on common systems)" >&2
  exit 1
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! have sudo; then
    report_missing
    echo "setup: not root and no sudo: run as root:" \
      "apt-get install ${missing_packages[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
mapfile -t packages < <(printf '%s\n' "${missing_packages[@]}" | sort -u)
echo "setup: installing ${packages[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${packages[@]}"

find_missing
if [ ${#missing[@]} -gt 0 ]; then
  report_missing
  echo "setup: still missing after apt-get install" >&2
  exit 1
fi
