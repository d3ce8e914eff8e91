#!/usr/bin/env bash
# Runs scripts/setup.sh with a path on which chosen commands are hidden and
# apt-get is absent or a stand-in that records its calls: where everything
# is there it installs nothing, and where something is missing it installs
# it with apt-get, or without apt-get names it and fails.
# Usage: check_setup.sh SETUP_SCRIPT
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/../install/lib.sh"

setup_script=$1
make_scratch_dir

# Makes directory $1 a path of links to every command on PATH but apt-get,
# sudo, dpkg, dpkg-query and those named after $2. With $2 "stand-in-apt" it
# adds an apt-get that only logs its arguments to $1.log, and a sudo that
# runs its command.
make_path() {
  local dir=$1 apt=$2 directory name
  shift 2
  mkdir -p "$dir"
  local IFS=:
  for directory in $PATH; do
    # A name already linked stays: the earlier directory wins, as on PATH.
    ln -s "$directory"/* "$dir"/ 2>/dev/null || true
  done
  for name in apt-get sudo dpkg dpkg-query "$@"; do rm -f "${dir:?}/$name"; done
  [ "$apt" = stand-in-apt ] || return 0
  printf '#!/bin/sh\necho "$*" >>"%s.log"\n' "$dir" >"$dir/apt-get"
  printf '#!/bin/sh\nexec "$@"\n' >"$dir/sudo"
  chmod +x "$dir/apt-get" "$dir/sudo"
}

count=0
# Runs the set-up (with ARGUMENT, by default --tests) with the path that APT
# and HIDDEN (space-separated) make; it must end with STATUS, have called
# apt-get as CALLS (one line a call) and said MESSAGE, or nothing at all
# where MESSAGE is empty.
check_case() {
  local name=$1 apt=$2 hidden=$3 status=$4 calls=$5 message=$6 argument=${7:---tests}
  local dir output actual_status logged
  dir=$scratch/path$((++count))
  # shellcheck disable=SC2086  # one word per hidden command
  make_path "$dir" "$apt" $hidden
  actual_status=0
  output=$(PATH=$dir bash "$setup_script" "$argument" 2>&1) || actual_status=$?
  [ "$actual_status" -eq "$status" ] ||
    fail "$name: status $actual_status, not $status; output:"$'\n'"$output"
  logged=$(cat "$dir.log" 2>/dev/null || true)
  [ "$logged" = "$calls" ] ||
    fail "$name: apt-get was called as:"$'\n'"$logged"$'\n'"not as:"$'\n'"$calls"
  if [ -z "$message" ]; then
    [ -z "$output" ] || fail "$name: says:"$'\n'"$output"
  else
    [[ $output == *"$message"* ]] || fail "$name: no '$message' in:"$'\n'"$output"
  fi
}

check_case "everything there, no apt-get" none "" 0 "" ""
check_case "two missing, no apt-get" none "valgrind mandoc" 1 "" \
  $'setup: missing:\n  - valgrind\n  - mandoc\nsetup: no apt-get here to install them'
check_case "everything there, apt-get at hand" stand-in-apt "" 0 "" ""
# The stand-in installs nothing, so the check after it still misses valgrind.
check_case "one missing, apt-get at hand" stand-in-apt valgrind 1 \
  $'update -qq\ninstall -y -qq --no-install-recommends valgrind' \
  $'setup: installing valgrind\nsetup: missing:\n  - valgrind\nsetup: still missing after apt-get install'
# Options are never taken for packages to install.
check_case "--help with one missing" stand-in-apt valgrind 0 "" \
  "usage: scripts/setup.sh [--tests] [--packages] [DEBIAN_PACKAGE...]" --help
check_case "an unknown option" stand-in-apt valgrind 2 "" "setup: unknown option --test" --test
# --packages lists what it checks for and installs nothing, even where
# something is missing.
check_case "--packages with one missing" stand-in-apt valgrind 0 "" "valgrind" --packages
