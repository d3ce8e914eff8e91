#!/usr/bin/env bash
# Runs graphinv-time(1)'s EXAMPLES as installed in PREFIX, as a user would:
# every "$ " line of the installed page, in order, in an empty directory,
# with PREFIX/bin first on the path, by a user without root (nobody, through
# setpriv, when the test runs as root). Each must exit 0, and the first table
# shown must have the headings and rows (graph and build) the command prints;
# its figures differ from run to run.
# Usage: check_time_examples.sh PREFIX SCRATCH_DIR
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/lib.sh"

prefix=$1
scratch=$2
require_tools groff gzip
page=$prefix/share/man/man1/graphinv-time.1.gz
example=$(gzip -dc "$page" | groff -man -Tutf8 -P-cbou -rLL=300n | sed -n '/^EXAMPLES$/,/^[A-Z]/p')
commands=()
while IFS= read -r line; do
  commands+=("$line")
done < <(sed -nE 's/^ +\$ //p' <<<"$example")
[ ${#commands[@]} -gt 0 ] || fail "no examples found in graphinv-time(1)"
grep -q '/usr/share/doc' <<<"$example" &&
  fail "graphinv-time(1)'s examples read a directory a user cannot write to"

# The directory, the prefix and the commands on the path are open to the
# user who runs them: the path's commands as links to what they resolve to,
# as the directories on the path may be closed to that user.
work=$scratch/examples
mkdir "$work"
as_user=()
user_path=$PATH
if [ "$(id -u)" -eq 0 ]; then
  require_tools setpriv readlink
  chmod a+rx "$scratch"
  chown nobody "$work"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  mkdir "$scratch/path"
  IFS=: read -ra directories <<<"$PATH"
  for directory in "${directories[@]}"; do
    for command in "$directory"/*; do
      if [ -x "$command" ] && [ ! -e "$scratch/path/${command##*/}" ]; then
        ln -s "$(readlink -f "$command")" "$scratch/path/${command##*/}"
      fi
    done
  done
  user_path=$scratch/path
fi
index=0
first_table=""
for command in "${commands[@]}"; do
  status=0
  output=$(cd "$work" && "${as_user[@]}" env -i HOME="$work" PATH="$prefix/bin:$user_path" \
    bash -c "$command" 2>&1) || status=$?
  [ "$status" -eq 0 ] ||
    fail "graphinv-time(1)'s example '$command' exited with status $status:"$'\n'"$output"
  index=$((index + 1))
  if [ "$index" -eq 3 ]; then first_table=$output; fi
done

# The third command, the first graphinv-time, prints the page's first table.
rows() { awk '$1 == "graph" { $1 = $1; print; next } $1 ~ /[.]txt$/ { print $1, $2 }'; }
shown=$(awk '/^ +[$] / { n++; next } n == 3' <<<"$example" | rows)
[ "$(rows <<<"$first_table")" = "$shown" ] ||
  fail "'${commands[2]}' prints other headings or rows than graphinv-time(1) shows:"$'\n'"$first_table"
