#!/bin/bash
# One task of a Slurm job array times one shard of a graphinv-time sweep:
# task I of an array of N writes DIR/part-I.json, the I-th of N parts of the
# sweep's runs; `graphinv-time merge DIR/part-*.json` then makes the report.
#
# Usage: sbatch --array=1-N [sbatch option...] graphinv-time.sbatch DIR
#          [graphinv-time option...] GRAPH...
# DIR and the graphs must be on a file system every node sees. With
# --cpus-per-task=K each task makes K runs at once (graphinv-time --jobs K),
# one on each of its CPUs. GRAPHINV_TIME names the graphinv-time to run
# (default: graphinv-time on the path). A task succeeds when its part is
# whole, a refused graph included (merge reports the refusal); it fails
# with graphinv-time's status otherwise, and with 2 when it is not a task of
# an array over a plain range.
#SBATCH --job-name=graphinv-time
set -euo pipefail

fail() {
  echo "graphinv-time.sbatch: $*" >&2
  exit 2
}

[ $# -ge 2 ] || fail "usage: sbatch --array=1-N graphinv-time.sbatch DIR [OPTION...] GRAPH..."
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] ||
  fail "not a task of a job array: submit it with sbatch --array=1-N"
# Shards are numbered from 1 and need every task of the range: an array
# with a step or a list would leave some shards out.
first=${SLURM_ARRAY_TASK_MIN:-1}
last=${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_ID}
count=${SLURM_ARRAY_TASK_COUNT:-$((last - first + 1))}
[ "$count" -eq $((last - first + 1)) ] ||
  fail "the array $first-$last has gaps: give a plain range (--array=1-N)"
shard=$((SLURM_ARRAY_TASK_ID - first + 1))

# Bound to its own CPUs, a task's runs stay off its neighbours'; a cluster
# that does not bind tasks (TaskPlugin=task/none) would have every task on
# a node bind its runs to the same first CPUs.
jobs=${SLURM_CPUS_PER_TASK:-1}
if [ "$jobs" -gt 1 ] && [ "$(nproc)" -gt "$jobs" ]; then
  echo "graphinv-time.sbatch: this task may use $(nproc) CPUs, not its $jobs: Slurm does not" \
    "bind tasks to their CPUs here, so tasks on one node may share CPUs" >&2
fi

directory=$1
shift
mkdir -p "$directory"
part=$directory/part-$shard.json
# Written beside its final name and moved there only when complete, so
# that merge never reads half a part.
partial=$directory/.part-$shard.json.${SLURM_JOB_ID:-$$}
status=0
"${GRAPHINV_TIME:-graphinv-time}" --jobs "$jobs" "$@" \
  --shard "$shard/$count" --format json >"$partial" || status=$?
# Status 1, a graph refused, still leaves a whole part.
if [ "$status" -le 1 ]; then
  mv "$partial" "$part"
  exit 0
fi
rm -f "$partial"
exit "$status"
