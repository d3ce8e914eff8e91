#!/usr/bin/env bash
# Runs the test suite of a build with nothing on the path but the commands
# of Debian's essential and required packages and of those that
# scripts/setup.sh --tests checks for, with everything they depend on, as on
# a fresh machine after the set-up: a test that calls a command the set-up
# neither checks for nor installs fails here, wherever else it is installed.
# Usage: run_on_covered_path.sh SETUP_SCRIPT BUILD_DIR [CTEST_ARGUMENT...]
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/../install/lib.sh"

setup_script=$1 build_dir=$2
shift 2
require_tools dpkg-query apt-cache ctest
make_scratch_dir

# The installed packages among those named and everything they depend on.
dependency_closure() {
  apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts \
    --no-breaks --no-replaces --no-enhances "$@" 2>/dev/null |
    sed -n 's/^ *\(Pre\)\{0,1\}Depends: //p; /^[a-z0-9]/p' | tr -d '<>' | sort -u
}

mapfile -t base < <(dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
  awk '$2 == "yes" || $3 == "required" { print $1 }')
mapfile -t checked < <(bash "$setup_script" --tests --packages)
mapfile -t packages < <(dependency_closure "${base[@]}" "${checked[@]}")

path=$scratch/bin
mkdir "$path"
for package in "${packages[@]}"; do
  dpkg-query -L "$package" 2>/dev/null | grep -E '^(/usr)?/s?bin/[^/]+$' || true
done | sort -u >"$scratch/commands"
while read -r command; do
  [ -x "$command" ] && ln -sf "$command" "$path/"
done <"$scratch/commands"
# Names that the alternatives system links (awk, which, gnuplot) are
# covered where what they resolve to is.
for command in /usr/bin/* /usr/sbin/*; do
  [ -L "$command" ] && [ ! -e "$path/${command##*/}" ] || continue
  target=$(readlink -f "$command")
  grep -qxF "$target" "$scratch/commands" && ln -s "$target" "$path/${command##*/}"
done
echo "covered path: $(find "$path" -mindepth 1 | wc -l) commands of ${#packages[@]} packages"
# ctest itself is found by its full path; the tests see only the covered path.
ctest=$(command -v ctest)
PATH=$path "$ctest" --test-dir "$build_dir" --output-on-failure "$@"
