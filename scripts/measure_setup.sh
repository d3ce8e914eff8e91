#!/usr/bin/env bash
# Times what a newcomer runs first, on two CPUs: `make run` and then
# `make test` in a fresh clone of this checkout, and `make test` alone in
# another fresh clone, each timed by the shell's clock, and writes the
# seconds with the machine they were measured on to a page.
# Usage: measure_setup.sh [CPU,CPU] [PAGE]
#   CPU,CPU  the two CPUs to pin the commands to (taskset -c); default
#            SETUP_CPUS, or else the first two CPUs this process may use
#   PAGE     default bench/results/setup.md of this checkout
# The clones hold what is committed: changes not committed are not timed.
set -euo pipefail
export LC_ALL=C

fail() {
  echo "measure_setup: $*" >&2
  exit 1
}

# Expands a CPU list such as 0-3,8 into one CPU a line.
expand_cpus() {
  local part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part =~ ^([0-9]+)-([0-9]+)$ ]]; then
      seq "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    elif [[ $part =~ ^[0-9]+$ ]]; then
      echo "$part"
    else
      return 1
    fi
  done
}

source_dir=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
cpus=${1:-${SETUP_CPUS:-}}
if [ -z "$cpus" ]; then
  cpus=$(expand_cpus "$allowed" | head -2 | paste -sd,)
fi
[[ $cpus =~ ^[0-9]+,[0-9]+$ ]] || fail "give two CPUs as A,B, not '$cpus'"
for cpu in ${cpus//,/ }; do
  expand_cpus "$allowed" | grep -qx "$cpu" || fail "CPU $cpu is not among those allowed ($allowed)"
done
page=${2:-$source_dir/bench/results/setup.md}
commit=$(git -C "$source_dir" rev-parse --short HEAD)
if [ -n "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ]; then
  echo "measure_setup: the checkout has changes not committed; timing commit $commit" >&2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/graphinv-setup.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
load=$(cut -d' ' -f1-3 /proc/loadavg)

# Runs `make TARGET` in the clone DIR pinned to the CPUs, with none of the
# Makefile's variables or an outer make's flags taken from the environment,
# and prints its wall seconds; its output goes to DIR.TARGET.log.
timed_make() {
  local dir=$1 target=$2 log=$1.$2.log start end
  start=$EPOCHREALTIME
  if ! (cd "$dir" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u MAKEOVERRIDES \
      -u BUILD_DIR -u BUILD_TYPE -u CMAKE_FLAGS -u JOBS -u GRAPH -u ARGS \
      taskset -c "$cpus" make "$target") >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    fail "make $target failed in $dir (its output above)"
  fi
  end=$EPOCHREALTIME
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.1f", end - start }'
}

# The tests' own share of a `make test`, as ctest sums it up.
test_seconds() {
  sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p' "$1" | tail -1
}

git clone --quiet "$source_dir" "$scratch/first"
git clone --quiet "$source_dir" "$scratch/second"
echo "measure_setup: make run, then make test, in a fresh clone on CPUs $cpus" >&2
run_s=$(timed_make "$scratch/first" run)
test_after_run_s=$(timed_make "$scratch/first" test)
echo "measure_setup: make test alone in a fresh clone on CPUs $cpus" >&2
test_alone_s=$(timed_make "$scratch/second" test)
tests_after_run_s=$(test_seconds "$scratch/first.test.log")
tests_alone_s=$(test_seconds "$scratch/second.test.log")
summary=$(grep -h 'tests passed' "$scratch/first.test.log" "$scratch/second.test.log" | sort -u | paste -sd' ')
if grep -q '^setup: installing' "$scratch"/*.log; then
  installed="scripts/setup.sh installed packages during the runs (apt-get's time is in the figures)."
else
  installed="scripts/setup.sh found everything it checks for already installed, so no package was installed: on a machine without them, apt-get's download and installation come on top."
fi

cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
system=$(. /etc/os-release && echo "$PRETTY_NAME")
cat >"$page" <<EOF
# Set-up times on two CPUs

Written by \`make bench-setup\` (scripts/measure_setup.sh). Commit $commit, cloned afresh with \`git clone\` for each series, every command pinned with \`taskset -c $cpus\` (so \`make\` builds with \`-j 2\`, from \`nproc\`) and timed by the shell's clock from its start to its end. $installed

## Machine

- CPU: ${cpu_model:-unknown}, $(nproc --all) logical CPUs, CPUs $cpus used, load average $load at the start
- System: $system, Linux $(uname -r)
- Compiler: $(c++ --version | head -1)

## Seconds

| Clone | Command | Wall s | Of it, tests (ctest) s |
|---|---|---|---|
| first | \`make run\` | $run_s | - |
| first | \`make test\`, after \`make run\` | $test_after_run_s | ${tests_after_run_s:--} |
| second | \`make test\` alone | $test_alone_s | ${tests_alone_s:--} |

ctest's summary: ${summary:-none}
EOF
echo "measure_setup: wrote $page" >&2
