#!/usr/bin/env bash
# Runs graphinv under valgrind's memcheck on a small graph, quiet and with
# "-v", and on a refused input: each run must end with its usual status,
# with no invalid read or write and nothing definitely lost.
# Usage: valgrind_check.sh PROGRAM SUPPRESSIONS GRAPH
set -euo pipefail
program=$1 suppressions=$2 graph=$3
if ! command -v valgrind >/dev/null; then
  echo "valgrind_check: valgrind is not installed (run scripts/setup.sh)" >&2
  exit 1
fi

# check STATUS INPUT [ARGUMENT...]
check() {
  local expected=$1 input=$2 status=0
  shift 2
  valgrind --quiet --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=99 \
    --suppressions="$suppressions" "$program" "$@" < "$input" > /dev/null || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "valgrind_check: graphinv $* < $input ended with $status, expected $expected" >&2
    exit 1
  fi
}

refused=$(mktemp)
trap 'rm -f "$refused"' EXIT
printf 'a b\nc\n' > "$refused"

check 0 "$graph"
check 0 "$graph" -v
check 1 "$refused"
echo "valgrind_check: 3 runs clean"
