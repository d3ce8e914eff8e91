#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what lands there:
# a graphinv that runs, and the manual page, compressed, whose examples show
# what that graphinv prints.
# Usage: check_install.sh CMAKE BUILD_DIR MAN_PAGE_SOURCE
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/lib.sh"

cmake=$1
build_dir=$2
man_page_source=$3
require_tools groff gzip cmp diff readelf
make_scratch_dir
prefix=$scratch/prefix

output=$("$cmake" --install "$build_dir" --prefix "$prefix" 2>&1) ||
  fail "cmake --install failed:"$'\n'"$output"

check_runs_on_tiny_graph "$prefix/bin/graphinv"
check_graphinv_time_runs "$prefix/bin/graphinv-time"

man_page=$prefix/share/man/man1/graphinv.1.gz
[ -f "$man_page" ] || fail "no manual page at $man_page"
gzip -dc "$man_page" | cmp -s - "$man_page_source" ||
  fail "installed manual page differs from $man_page_source"

# The EXAMPLES section, rendered wide so that no line wraps: each "$ " line
# is a command, the lines up to the next command or blank line its output.
rendered=$(groff -man -Tutf8 -P-cbou -rLL=200n "$man_page_source")
commands=()
expected=""
indent=-1
while IFS= read -r line; do
  if [[ $line =~ ^[A-Z] ]]; then
    break
  elif [[ $line =~ ^( +)'$ '(.*)$ ]]; then
    indent=${#BASH_REMATCH[1]}
    commands+=("${BASH_REMATCH[2]}")
  elif [ -z "$line" ]; then
    indent=-1
  elif [ "$indent" -ge 0 ]; then
    expected+="${line:$indent}"$'\n'
  fi
done < <(sed -n '/^EXAMPLES$/,$p' <<<"$rendered" | tail -n +2)
expected=${expected%$'\n'}
[ ${#commands[@]} -gt 0 ] || fail "no examples found in the manual page"

# Runs the commands in order in one directory, with the installed graphinv
# first on the path; timing figures and trailing blanks are left out of the
# comparison.
actual=$(cd "$scratch" && for command in "${commands[@]}"; do
  PATH=$prefix/bin:$PATH bash -c "$command" 2>&1 || true
done)
normalize() { sed -E 's/^-?[0-9]+ seconds to invert$/N seconds to invert/; s/[[:blank:]]+$//'; }
diff <(normalize <<<"$expected") <(normalize <<<"$actual") >&2 ||
  fail "the manual page's examples differ from what graphinv prints (above: < page, > program)"
