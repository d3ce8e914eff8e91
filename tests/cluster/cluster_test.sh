#!/usr/bin/env bash
# A real one-node Slurm, started here as root from a configuration in a
# scratch directory, runs a small sweep as a 4-task job array through the
# shipped timing/graphinv-time.sbatch; a dependent job merges the parts, and
# the merged report must equal one process's report of the same sweep in
# everything but the seconds. Installs Debian's slurm-wlm and munge where
# they are missing; skips, saying why, where that cannot be done. Stops the
# daemons it started by their process ids and removes the scratch directory.
# Usage: cluster_test.sh BUILD_DIR
# Exit status: 0 passed or skipped, 1 failed.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:?usage: cluster_test.sh BUILD_DIR}" && pwd)
tool=$source_dir/timing/graphinv-time
# Each daemon's pid once started, and the array's job id once submitted.
daemons=()
jobs_submitted=()
sweep=()
scratch=""
policy_written=false

say() { echo "cluster-test: $*"; }
skip() {
  say "skipped: $*"
  exit 0
}
fail() {
  say "FAIL: $*" >&2
  exit 1
}

have_slurm() {
  local command
  for command in munged slurmctld slurmd sbatch sinfo scancel; do
    command -v "$command" >/dev/null || return 1
  done
}

# Installs slurm-wlm and munge, with no service started by the packages: a
# policy-rc.d that forbids it is in place while apt-get runs, unless the
# machine has its own.
install_slurm() {
  command -v apt-get >/dev/null || skip "Slurm is not installed, and there is no apt-get"
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    policy_written=true
  fi
  say "installing slurm-wlm and munge"
  if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    slurm-wlm munge; } >"$scratch/apt.log" 2>&1; then
    skip "apt-get could not install slurm-wlm and munge: $(tail -n 1 "$scratch/apt.log")"
  fi
  remove_policy
}

remove_policy() {
  if $policy_written; then
    rm -f /usr/sbin/policy-rc.d
    policy_written=false
  fi
}

# The Slurm and munge processes whose environment names this test's
# configuration: its daemons, and any job step they left.
processes_of_this_cluster() {
  local process
  for process in /proc/[0-9]*; do
    { grep -qxE 'munged|slurmctld|slurmd|slurmstepd|slurmscriptd' "$process/comm" &&
      tr '\0' '\n' <"$process/environ" | grep -qxF "SLURM_CONF=$scratch/slurm.conf" &&
      echo "${process#/proc/}"; } 2>/dev/null
  done
  return 0
}

jobs_left() {
  [ -n "$(squeue -h -j "$(IFS=,; echo "${jobs_submitted[*]}")" 2>/dev/null)" ]
}

stop_cluster() {
  local status=$? pid left tries
  trap - EXIT
  remove_policy
  # Jobs cancelled and gone before their slurmd is, so that no job step
  # outlives it.
  if [ ${#jobs_submitted[@]} -gt 0 ]; then
    scancel "${jobs_submitted[@]}" 2>/dev/null || true
    for ((tries = 0; tries < 60 && ${#daemons[@]} == 3; tries++)); do
      jobs_left || break
      sleep 0.5
    done
  fi
  for pid in "${daemons[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${daemons[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$scratch" ]; then
    # A job step ends a moment after its job leaves the queue.
    for ((tries = 0; tries < 20; tries++)); do
      left=$(processes_of_this_cluster)
      [ -z "$left" ] && break
      sleep 0.5
    done
    if [ -n "$left" ]; then
      say "FAIL: processes left behind, now ended: $(echo $left)" >&2
      kill $left 2>/dev/null || true
      status=1
    fi
    rm -rf "$scratch"
  fi
  exit "$status"
}

# Two TCP ports free now, for slurmctld and slurmd, so that this cluster
# does not meet another one on the machine.
free_ports() {
  python3 -c 'import socket
sockets = [socket.socket() for _ in range(2)]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in sockets))'
}

# One node, this machine with the CPUs and memory slurmd finds; no
# cgroups, no accounting; every file under the scratch directory.
write_configuration() {
  local node=$1 ports hardware
  read -r -a ports < <(free_ports)
  hardware=$(slurmd -C | sed -n 1p)
  cat >"$scratch/slurm.conf" <<EOF
ClusterName=graphinvtest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=${ports[0]}
SlurmdPort=${ports[1]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
$hardware NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
  # Read only if a cgroup plugin were configured; there for completeness.
  echo "CgroupPlugin=autodetect" >"$scratch/cgroup.conf"
}

# munged wants its socket's directory open to all and its key private.
start_munge() {
  mkdir -m 755 "$scratch/munge"
  head -c 1024 /dev/urandom >"$scratch/munge/munge.key"
  chmod 400 "$scratch/munge/munge.key"
  munged --foreground --key-file="$scratch/munge/munge.key" \
    --socket="$scratch/munge/munge.socket" --pid-file="$scratch/munge/munged.pid" \
    --log-file="$scratch/log/munged.log" --seed-file="$scratch/munge/munged.seed" \
    >>"$scratch/log/daemons.out" 2>&1 &
  daemons+=($!)
  wait_for "munged's socket" test -S "$scratch/munge/munge.socket"
}

start_slurm() {
  local node=$1
  slurmctld -D -i >>"$scratch/log/daemons.out" 2>&1 &
  daemons+=($!)
  slurmd -D -N "$node" >>"$scratch/log/daemons.out" 2>&1 &
  daemons+=($!)
  wait_for "the node to be idle" node_idle "$node"
}

node_idle() {
  [ "$(sinfo -h -n "$1" -o %T 2>/dev/null)" = idle ]
}

# wait_for WHAT COMMAND...: up to 60 s until COMMAND succeeds.
wait_for() {
  local what=$1 tries
  shift
  for ((tries = 0; tries < 120; tries++)); do
    "$@" && return 0
    sleep 0.5
  done
  fail "no $what after 60 s; the daemons said:"$'\n'"$(tail -n 20 "$scratch"/log/*)"
}

run_array_and_merge() {
  local array
  array=$(cd "$source_dir" && GRAPHINV_TIME=$tool sbatch --parsable --array=1-4 \
    --output="$scratch/log/task-%a.out" timing/graphinv-time.sbatch "$scratch/parts" \
    "${sweep[@]}")
  jobs_submitted+=("$array")
  # Run only if every task succeeded, and dropped from the queue otherwise.
  jobs_submitted+=("$(sbatch --parsable --dependency="afterok:$array" --kill-on-invalid-dep=yes \
    --output="$scratch/merged.json" --error="$scratch/log/merge.err" \
    --wrap="$tool merge --format json $scratch/parts/part-*.json")")
  say "submitted the array as job $array, its merge as job ${jobs_submitted[1]}"
  local tries
  for ((tries = 0; tries < 360; tries++)); do
    jobs_left || break
    sleep 0.5
  done
  jobs_left && fail "the jobs did not end within 3 minutes"
  [ -s "$scratch/merged.json" ] && [ ! -s "$scratch/log/merge.err" ] ||
    fail "no merged report; the tasks and the merge said:"$'\n'"$(tail -n 5 \
      "$scratch"/log/task-* "$scratch/log/merge.err" 2>/dev/null)"
  say "the array and its merge ended"
}

check_merged_report() {
  local parts=("$scratch"/parts/part-*.json)
  [ ${#parts[@]} -eq 4 ] || fail "expected 4 parts, found: ${parts[*]}"
  (cd "$source_dir" && "$tool" --format json "${sweep[@]}" >"$scratch/local.json" \
    2>"$scratch/log/local.err") || fail "the local run failed: $(tail -n 1 "$scratch/log/local.err")"
  python3 -c 'import json, sys
runs = json.load(open(sys.argv[1]))["results"]["runs"]
sys.exit(0 if len(runs) == 12 else f"the merged report holds {len(runs)} runs, not 12")' \
    "$scratch/merged.json" || fail "the merged report is short"
  python3 "$source_dir/tests/timing/same_sweep.py" "$scratch/local.json" "$scratch/merged.json" ||
    fail "the merged report is not the local one's"
}

main() {
  [ "$(id -u)" -eq 0 ] || skip "starting slurmd and slurmctld takes root"
  command -v python3 >/dev/null || fail "no python3"
  trap stop_cluster EXIT
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/graphinv-cluster-test.XXXXXX")
  # munged checks that every directory above its socket lets all search it.
  chmod 711 "$scratch"
  mkdir "$scratch/state" "$scratch/spool" "$scratch/log" "$scratch/parts"
  have_slurm || install_slurm
  have_slurm || skip "slurm-wlm and munge installed, but their commands are not on the path"
  local node
  node=$(hostname -s)
  # The sweep: two tiny graphs, three slots, two runs each, 12 runs in all.
  printf 'a b\na c\nb a\nb c\nc a\nc b\n' >"$scratch/complete_3.txt"
  sweep=(--graphinv "$build_dir/graphinv" --libraries "$build_dir/timing" --seeds 3 --runs 2
    --timeout 60 examples/cycle_4.txt "$scratch/complete_3.txt")
  export SLURM_CONF=$scratch/slurm.conf
  write_configuration "$node"
  start_munge
  start_slurm "$node"
  say "slurmctld and slurmd answer on node $node"
  run_array_and_merge
  check_merged_report
  say "passed: 4 shards merged equal one process's report"
}

main
