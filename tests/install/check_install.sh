#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and checks what lands there:
# every module's bytecode, valid whatever the files' times, a graphinv that
# runs, a graphinv-time that starts with no line but its own and on
# Debian's standard library alone (as does the source-tree script), the
# manual pages, compressed, with graphinv(1)'s
# examples showing what that graphinv prints, the example graphs, and
# graphinv-time(1)'s examples run as written there (check_time_examples.sh).
# Usage: check_install.sh CMAKE BUILD_DIR MAN_PAGE_SOURCE
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=tests/install/start_cases.sh
source "$(dirname "$0")/start_cases.sh"

cmake=$1
build_dir=$2
man_page_source=$3
require_tools groff mandoc gzip cmp diff readelf cc
make_scratch_dir
prefix=$scratch/prefix

output=$("$cmake" --install "$build_dir" --prefix "$prefix" 2>&1) ||
  fail "cmake --install failed:"$'\n'"$output"

check_module_bytecode "$prefix/lib/graphinv"
check_runs_on_tiny_graph "$prefix/bin/graphinv"
check_graphinv_time_runs "$prefix/bin/graphinv-time"
check_graphinv_time_start "$prefix/bin/graphinv-time" "$scratch"
source_dir=$(dirname "$(dirname "$man_page_source")")
check_script_start "$source_dir/timing/graphinv-time" "$build_dir" "$scratch/script"

man_page=$prefix/share/man/man1/graphinv.1.gz
[ -f "$man_page" ] || fail "no manual page at $man_page"
gzip -dc "$man_page" | cmp -s - "$man_page_source" ||
  fail "installed manual page differs from $man_page_source"
for page in man1/graphinv-time.1 man5/graphinv-time.5 man7/graphinv-time.7; do
  [ -f "$prefix/share/man/$page.gz" ] || fail "no manual page at $prefix/share/man/$page.gz"
  gzip -dc "$prefix/share/man/$page.gz" | cmp -s - "$source_dir/docs/${page#*/}" ||
    fail "installed $page differs from docs/${page#*/}"
  lint=$(gzip -dc "$prefix/share/man/$page.gz" | mandoc -Tlint 2>&1) || fail "mandoc -Tlint on $page:"$'\n'"$lint"
  [ -z "$lint" ] || fail "mandoc -Tlint on $page:"$'\n'"$lint"
done
docs=$prefix/share/doc/graphinv
for graph in "$source_dir"/examples/*.txt; do
  cmp -s "$graph" "$docs/examples/${graph##*/}" ||
    fail "example graph ${graph##*/} not installed in $docs/examples"
done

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
# first on the path and the package's documentation directory in this
# prefix; timing figures and trailing blanks are left out of the comparison.
actual=$(cd "$scratch" && for command in "${commands[@]}"; do
  PATH=$prefix/bin:$PATH bash -c "${command//\/usr\/share\/doc\/graphinv/$docs}" 2>&1 || true
done)
normalize() { sed -E 's/^-?[0-9]+ seconds to invert$/N seconds to invert/; s/[[:blank:]]+$//'; }
diff <(normalize <<<"$expected") <(normalize <<<"$actual") >&2 ||
  fail "the manual page's examples differ from what graphinv prints (above: < page, > program)"

# graphinv-time(1)'s examples, as installed: not for a sanitizer build, as in
# check_graphinv_time_runs.
readelf -d "$prefix/bin/graphinv" | grep -q 'NEEDED.*libasan' && exit 0
bash "$(dirname "$0")/check_time_examples.sh" "$prefix" "$scratch"
