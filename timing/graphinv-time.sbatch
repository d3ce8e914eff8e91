#!/bin/bash
# One task of a Slurm job array times one shard of a graphinv-time sweep:
# task I writes DIR/part-I-of-N.json, the I-th of the sweep's N shards;
# `graphinv-time merge DIR/part-*-of-N.json` then makes the report.
#
# Usage: sbatch --array=1-N [sbatch option...] graphinv-time.sbatch --shards N DIR
#          [graphinv-time option...] [--] GRAPH...
# The shard is the task's own array index, and N is given, not taken from
# the array: `sbatch --array=3 ... --shards N DIR ...` reruns shard 3 of N
# alone and leaves the other parts as they are. DIR and the graphs must be on
# a file system every node sees. With --cpus-per-task=K each task makes K
# runs at once (graphinv-time --jobs K), one on each of its CPUs.
# GRAPHINV_TIME names the graphinv-time to run (default: graphinv-time on the
# path). A task succeeds when its part is whole, a refused graph included
# (merge reports the refusal); it fails with graphinv-time's status
# otherwise, and with 2 when it cannot make its shard.
#SBATCH --job-name=graphinv-time
set -euo pipefail

fail() {
  echo "graphinv-time.sbatch: $*" >&2
  exit 2
}

usage() {
  fail "usage: sbatch --array=1-N graphinv-time.sbatch --shards N DIR [OPTION...] [--] GRAPH..."
}

# The parts of another shard count in `directory`, one a line: a rerun with
# another N would merge with them into neither sweep's split.
parts_of_other_counts() {
  local directory=$1 count=$2 found
  for found in "$directory"/part-*-of-*.json; do
    [ -e "$found" ] || [ -L "$found" ] || continue
    case ${found##*/} in
      part-*-of-"$count".json) ;;
      *) echo "${found##*/}" ;;
    esac
  done
}

# Runs graphinv-time for shard `shard` of `count` into a directory of its
# own inside `directory` (made by mktemp, so new, private and not a planted
# link), and renames the part into place only when it is whole: merge never
# reads half a part, and a task killed leaves no part behind.
make_part() {
  local directory=$1 shard=$2 count=$3 jobs=$4 status=0
  shift 4
  work=$(mktemp -d "$directory/.part-$shard-of-$count.XXXXXX")
  # The options go first, so that graph names after the caller's -- stay
  # graph names.
  "${GRAPHINV_TIME:-graphinv-time}" --jobs "$jobs" --shard "$shard/$count" --format json \
    "$@" >"$work/part.json" || status=$?
  # Status 1, a graph refused, still leaves a whole part.
  if [ "$status" -le 1 ]; then
    # -T: a link planted at the part's name is replaced, never followed.
    mv -f -T "$work/part.json" "$directory/part-$shard-of-$count.json"
    status=0
  fi
  return "$status"
}

remove_work() {
  if [ -n "$work" ]; then
    rm -rf -- "$work"
  fi
}

main() {
  [ $# -ge 4 ] && [ "$1" = --shards ] || usage
  local count=$2 directory=$3 shard jobs others
  shift 3
  [[ $count =~ ^[1-9][0-9]*$ ]] || fail "--shards takes a whole number of at least 1: $count"
  shard=${SLURM_ARRAY_TASK_ID:-}
  [ -n "$shard" ] || fail "not a task of a job array: submit it with sbatch --array=1-$count"
  [[ $shard =~ ^[1-9][0-9]*$ ]] && [ "$shard" -le "$count" ] ||
    fail "array task $shard is no shard of 1 to $count: give --array within 1-$count"
  mkdir -p -- "$directory"
  others=$(parts_of_other_counts "$directory" "$count")
  [ -z "$others" ] ||
    fail "$directory holds parts of another shard count (${others//$'\n'/, }); give another DIR"
  # Bound to its own CPUs, a task's runs stay off its neighbours'; a cluster
  # that does not bind tasks (TaskPlugin=task/none) would have every task
  # on a node bind its runs to the same first CPUs.
  jobs=${SLURM_CPUS_PER_TASK:-1}
  if [ "$jobs" -gt 1 ] && [ "$(nproc)" -gt "$jobs" ]; then
    echo "graphinv-time.sbatch: this task may use $(nproc) CPUs, not its $jobs: Slurm does" \
      "not bind tasks to their CPUs here, so tasks on one node may share CPUs" >&2
  fi
  make_part "$directory" "$shard" "$count" "$jobs" "$@"
}

work=""
trap remove_work EXIT
# scancel and a time limit send SIGTERM: ending through the EXIT trap removes
# the unfinished part.
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
main "$@"
