#!/usr/bin/env bash
# Runs graphinv under valgrind's memcheck on a small graph, quiet and with
# "-v", on a refused input, and on a graph whose inversion goes through
# GiNaC's modular gcd: each run must end with its usual status, with no
# invalid read or write and nothing definitely lost.
# Usage: valgrind_check.sh PROGRAM SUPPRESSIONS GRAPH GCD_GRAPH
set -euo pipefail
program=$1 suppressions=$2 graph=$3 gcd_graph=$4
if ! command -v valgrind >/dev/null; then
  echo "valgrind_check: valgrind is not installed (run scripts/setup.sh)" >&2
  exit 1
fi

log=$(mktemp)
refused=$(mktemp)
trap 'rm -f "$log" "$refused"' EXIT
printf 'a b\nc\n' > "$refused"

# check STATUS INPUT [ARGUMENT...]
check() {
  local expected=$1 input=$2 status=0
  shift 2
  valgrind -v --log-file="$log" --leak-check=full --errors-for-leak-kinds=definite \
    --error-exitcode=99 --suppressions="$suppressions" "$program" "$@" < "$input" > /dev/null ||
    status=$?
  if [ "$status" -ne "$expected" ]; then
    grep -v '^--' "$log" >&2 || true
    echo "valgrind_check: graphinv $* < $input ended with $status, expected $expected" >&2
    exit 1
  fi
}

check 0 "$graph"
check 0 "$graph" -v
check 1 "$refused"
check 0 "$gcd_graph"
# Without the modular gcd that run would check nothing the others do not.
if ! grep -q 'used_suppression: .* cln_modular_ring_cache ' "$log"; then
  echo "valgrind_check: $gcd_graph no longer reaches GiNaC's modular gcd; choose another graph" >&2
  exit 1
fi
echo "valgrind_check: 4 runs clean"
