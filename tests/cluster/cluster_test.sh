#!/usr/bin/env bash
# A real Slurm of three hosts on this machine: a controller and two compute
# nodes, each in a network namespace of its own on a bridge made here, with
# its own hostname, mount namespace and munge daemon (one key), sharing the
# file system as NFS would. The shipped timing/graphinv-time.sbatch runs
# small sweeps as job arrays over both nodes, each merged by a job that
# depends on its array, and the test fails unless:
#   - every part records its host, Slurm job, array task and CPUs, one task
#     a part, over both nodes, and the merged report equals one process's
#     report of the same sweep in everything but the seconds;
#   - a node killed while its task runs has the task requeued by Slurm on
#     the other node, and the merged report is whole again;
#   - a node that loads another libginac (a copy with a byte appended,
#     mounted over the library in that node's own mount namespace) makes a
#     part that merge refuses, naming both hosts and both digests, and
#     leaves no merged report.
# Installs Debian's slurm-wlm, munge and iproute2 where they are missing;
# skips, saying why, where it cannot run (not root). Stops every daemon it
# started by its process id and removes the namespaces, the bridge and the
# scratch directory however it ends.
# Usage: cluster_test.sh BUILD_DIR
# Exit status: 0 passed or skipped, 1 failed.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=$(cd "${1:?usage: cluster_test.sh BUILD_DIR}" && pwd)
tool=$source_dir/timing/graphinv-time
# A private range on a bridge of this test's own: the only addresses it talks to.
subnet=10.213.29
bridge=gicl$$
hosts=(ctl node1 node2)
nodes=(node1 node2)
# Each daemon's pid by name ("munged ctl", "slurmd node1", ...), the jobs
# submitted, the namespaces made and whether the bridge was.
declare -A daemons=()
jobs_submitted=()
namespaces=()
bridge_made=false
cluster_up=false
scratch=""
policy_written=false
started=$SECONDS

say() { echo "cluster-test: [$((SECONDS - started)) s] $*"; }
skip() {
  say "skipped: $*"
  exit 0
}
fail() {
  say "FAIL: $*" >&2
  if $cluster_up; then
    say "the nodes as Slurm sees them:"$'\n'"$(node_states)" >&2
  fi
  exit 1
}

have_tools() {
  local command
  for command in munged slurmctld slurmd sbatch sinfo squeue scontrol scancel ip nsenter \
    unshare taskset; do
    command -v "$command" >/dev/null || return 1
  done
}

# Installs slurm-wlm, munge and iproute2, with no service started by the
# packages: a policy-rc.d that forbids it is in place while apt-get runs,
# unless the machine has its own.
install_tools() {
  command -v apt-get >/dev/null || skip "Slurm is not installed, and there is no apt-get"
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    policy_written=true
  fi
  say "installing slurm-wlm, munge and iproute2"
  if ! { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
    slurm-wlm munge iproute2 util-linux; } >"$scratch/apt.log" 2>&1; then
    fail "apt-get could not install slurm-wlm, munge and iproute2: $(tail -n 1 "$scratch/apt.log")"
  fi
  remove_policy
}

remove_policy() {
  if $policy_written; then
    rm -f /usr/sbin/policy-rc.d
    policy_written=false
  fi
}

namespace_of() {
  echo "$bridge-$1"
}

# The bridge, and on it each host's namespace with its address.
make_network() {
  local index=0 host namespace
  ip link add "$bridge" type bridge
  bridge_made=true
  ip link set "$bridge" up
  for host in "${hosts[@]}"; do
    index=$((index + 1))
    namespace=$(namespace_of "$host")
    ip netns add "$namespace"
    namespaces+=("$namespace")
    ip link add "$bridge-$index" type veth peer name eth0 netns "$namespace"
    ip link set "$bridge-$index" master "$bridge" up
    ip -n "$namespace" addr add "$subnet.$index/24" dev eth0
    ip -n "$namespace" link set eth0 up
    ip -n "$namespace" link set lo up
  done
}

address_of() {
  local index
  for index in "${!hosts[@]}"; do
    [ "${hosts[$index]}" = "$1" ] && echo "$subnet.$((index + 1))"
  done
}

# host_entry HOST: sets `entry` to the command that runs the command after
# it as on HOST: in its network namespace, with its hostname, and in a
# mount namespace of its own where HOST's munge directory (and, where one
# is set for it, another libginac) is mounted at the path all hosts name.
# Each step execs, so that the command keeps the pid it is started with;
# HOST is in its environment, to find its processes.
host_entry() {
  entry=(nsenter --net="/run/netns/$(namespace_of "$1")" unshare --uts --mount
    --propagation private bash -c 'set -eu
      host=$1 scratch=$2
      shift 2
      hostname "$host"
      mount --bind "$scratch/hosts/$host/munge" "$scratch/munge"
      if [ -e "$scratch/hosts/$host/libginac" ]; then
        mount --bind "$scratch/hosts/$host/libginac" "$(cat "$scratch/hosts/$host/libginac.at")"
      fi
      exec env GRAPHINV_CLUSTER_HOST="$host" "$@"' on_host "$1" "$scratch")
}

# on_host HOST COMMAND...: COMMAND as on HOST.
on_host() {
  local entry
  host_entry "$1"
  shift
  "${entry[@]}" "$@"
}

# start_daemon NAME HOST COMMAND...: COMMAND in the background as on HOST,
# its pid kept under NAME.
start_daemon() {
  local name=$1 entry
  host_entry "$2"
  shift 2
  "${entry[@]}" "$@" >>"$scratch/log/daemons.out" 2>&1 &
  daemons[$name]=$!
}

# A Slurm command, run on the controller.
on_controller() {
  on_host ctl "$@"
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

# The processes of NODE as a crash would end them: its slurmd's job steps
# and every process of a job that ran there.
processes_on_node() {
  local node=$1 process
  for process in /proc/[0-9]*; do
    { tr '\0' '\n' <"$process/environ" | grep -qxE \
      "GRAPHINV_CLUSTER_HOST=$node|SLURMD_NODENAME=$node" &&
      tr '\0' '\n' <"$process/environ" | grep -qxF "SLURM_CONF=$scratch/slurm.conf" &&
      echo "${process#/proc/}"; } 2>/dev/null
  done
  return 0
}

jobs_left() {
  [ ${#jobs_submitted[@]} -gt 0 ] &&
    [ -n "$(on_controller squeue -h -j "$(IFS=,; echo "${jobs_submitted[*]}")" 2>/dev/null)" ]
}

stop_cluster() {
  local status=$? name left="" tries namespace
  trap - EXIT
  remove_policy
  # Jobs cancelled and gone before their slurmd is, so that no job step
  # outlives it.
  if [ -n "${daemons[slurmctld]:-}" ] && [ ${#jobs_submitted[@]} -gt 0 ]; then
    on_controller scancel "${jobs_submitted[@]}" 2>/dev/null || true
    for ((tries = 0; tries < 20; tries++)); do
      jobs_left || break
      sleep 0.5
    done
  fi
  for name in "${!daemons[@]}"; do
    kill "${daemons[$name]}" 2>/dev/null || true
  done
  for name in "${!daemons[@]}"; do
    wait "${daemons[$name]}" 2>/dev/null || true
  done
  if [ -n "$scratch" ]; then
    # A job step ends a moment after its job leaves the queue.
    for ((tries = 0; tries < 20; tries++)); do
      left=$(processes_of_this_cluster)
      [ -z "$left" ] && break
      sleep 0.5
    done
    if [ -n "$left" ]; then
      say "FAIL: processes left behind, now ended: $(for name in $left; do
        echo "$name $(tr '\0' ' ' <"/proc/$name/cmdline" 2>/dev/null);"; done)" >&2
      for name in $left; do
        kill -KILL "$name" 2>/dev/null || true
      done
      status=1
    fi
  fi
  # The host ends of the links first: a namespace's own goes with it, but
  # only once the kernel gets round to it.
  for tries in "${!namespaces[@]}"; do
    ip link delete "$bridge-$((tries + 1))" 2>/dev/null || true
  done
  for namespace in "${namespaces[@]}"; do
    ip netns delete "$namespace" 2>/dev/null || true
  done
  if $bridge_made; then
    ip link delete "$bridge" 2>/dev/null || true
  fi
  if [ -n "$scratch" ]; then
    rm -rf -- "$scratch"
  fi
  say "took $((SECONDS - started)) s"
  exit "$status"
}

# The CPUs this process may use, one a line.
allowed_cpus() {
  python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)), sep="\n")'
}

# Three hosts, one CPU a node: with two allowed CPUs each node takes one,
# and its slurmd (and so its tasks) is bound to it. task/none, as Slurm's
# own binding would pick CPUs by the machine's count, which a cpuset
# restricts; config_overrides, as slurmd finds every CPU of the machine.
# Times short enough for a test: a node silent for 6 s is down.
write_configuration() {
  cat >"$scratch/slurm.conf" <<EOF
ClusterName=graphinvtest
SlurmctldHost=ctl($(address_of ctl))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$scratch/munge/munge.socket
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool/%n
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd-%n.pid
SlurmctldLogFile=$scratch/log/slurmctld.log
SlurmdLogFile=$scratch/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
JobRequeue=1
SlurmdTimeout=6
MessageTimeout=5
TCPTimeout=2
KillWait=2
InactiveLimit=0
MinJobAge=60
SchedulerParameters=sched_min_interval=0,sched_interval=2,bf_interval=1
NodeName=node1 NodeAddr=$(address_of node1) CPUs=1 State=UNKNOWN
NodeName=node2 NodeAddr=$(address_of node2) CPUs=1 State=UNKNOWN
PartitionName=test Nodes=node1,node2 Default=YES MaxTime=INFINITE State=UP
EOF
  echo "CgroupPlugin=autodetect" >"$scratch/cgroup.conf"
}

# munged wants its socket's directory open to all and its key private; one
# key for every host, as a cluster shares it.
start_munge() {
  local host=$1 own=$scratch/hosts/$1/munge
  mkdir -p "$own"
  chmod 755 "$own"
  start_daemon "munged $host" "$host" munged --foreground --key-file="$scratch/munge.key" \
    --socket="$scratch/munge/munge.socket" --pid-file="$own/munged.pid" \
    --log-file="$scratch/log/munged-$host.log" --seed-file="$own/munged.seed"
  wait_for "munged's socket on $host" test -S "$own/munge.socket"
}

start_slurmd() {
  local node=$1 cpu=$2
  mkdir -p "$scratch/spool/$node"
  start_daemon "slurmd $node" "$node" taskset -c "$cpu" slurmd -D -N "$node"
}

start_cluster() {
  local host index=0 cpus
  mapfile -t cpus < <(allowed_cpus)
  head -c 1024 /dev/urandom >"$scratch/munge.key"
  chmod 400 "$scratch/munge.key"
  mkdir -m 755 "$scratch/munge"
  for host in "${hosts[@]}"; do
    start_munge "$host"
  done
  start_daemon slurmctld ctl slurmctld -D -i
  cluster_up=true
  for host in "${nodes[@]}"; do
    start_slurmd "$host" "${cpus[$((index % ${#cpus[@]}))]}"
    index=$((index + 1))
  done
  for host in "${nodes[@]}"; do
    wait_for "idle $host" node_idle "$host"
  done
}

# Each node's state and, where Slurm gives one, its reason.
node_states() {
  on_controller scontrol -o show node 2>&1 | awk '{
    state = ""
    for (i = 1; i <= NF; i++) if ($i ~ /^State=/) state = $i
    reason = match($0, / Reason=.*/) ? substr($0, RSTART) : ""
    print "  " $1 " " state reason
  }' || true
}

# Whether NODE is idle; fails the test at once where Slurm drained it.
node_idle() {
  local state
  state=$(on_controller sinfo -h -n "$1" -o %T 2>/dev/null) || return 1
  case $state in
    *drain*) fail "Slurm drained $1" ;;
  esac
  [ "$state" = idle ]
}

# wait_for WHAT COMMAND...: up to 60 s until COMMAND succeeds.
wait_for() {
  local what=$1 tries
  shift
  for ((tries = 0; tries < 120; tries++)); do
    "$@" && return 0
    sleep 0.5
  done
  fail "no $what after 60 s; the daemons said:"$'\n'"$(tail -n 5 "$scratch"/log/*)"
}

# The merge job: the parts of COUNT shards in DIRECTORY merged into OUTPUT,
# written beside it and moved there whole, so that a refusal leaves none.
write_merge_job() {
  cat >"$scratch/merge.sbatch" <<'EOF'
#!/bin/bash
set -euo pipefail
tool=$1 directory=$2 count=$3 output=$4
status=0
"$tool" merge --format json "$directory"/part-*-of-"$count".json >"$output.partial" || status=$?
if [ "$status" -ne 0 ]; then
  rm -f -- "$output.partial"
  exit "$status"
fi
mv -f -T -- "$output.partial" "$output"
EOF
}

# submit NAME COUNT ARRAY SBATCH_OPTION... -- SWEEP...: the shipped script's
# array tasks ARRAY of COUNT shards into $scratch/NAME; prints the job id.
submit() {
  local name=$1 count=$2 array=$3 options=()
  shift 3
  while [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  (cd "$source_dir" && GRAPHINV_TIME=$tool on_controller sbatch --parsable --array="$array" \
    --output="$scratch/log/$name-%a.out" "${options[@]}" timing/graphinv-time.sbatch \
    --shards "$count" "$scratch/$name" "$@")
}

# submit_merge NAME COUNT JOB...: the merge of $scratch/NAME into
# $scratch/NAME.json, once every one of JOBS has succeeded, and dropped
# from the queue where one failed.
submit_merge() {
  local name=$1 count=$2
  shift 2
  on_controller sbatch --parsable --dependency="afterok:$(IFS=:; echo "$*")" \
    --kill-on-invalid-dep=yes --output="$scratch/log/$name-merge.out" \
    --error="$scratch/log/$name-merge.err" "$scratch/merge.sbatch" "$tool" "$scratch/$name" \
    "$count" "$scratch/$name.json"
}

wait_for_jobs() {
  local what=$1 tries
  for ((tries = 0; tries < 180; tries++)); do
    jobs_left || return 0
    sleep 0.5
  done
  fail "$what: the jobs did not end within 90 s; the queue:"$'\n'"$(on_controller squeue 2>&1)"
}

task_output() {
  tail -n 5 "$scratch/log/$1"-* 2>/dev/null || true
}

# local_report NAME SWEEP...: one process's report of the sweep, in
# $scratch/NAME-local.json.
local_report() {
  local name=$1
  shift
  (cd "$source_dir" && "$tool" --format json "$@" >"$scratch/$name-local.json" \
    2>"$scratch/log/$name-local.err") ||
    fail "the local run failed: $(tail -n 1 "$scratch/log/$name-local.err")"
}

# check_parts NAME COUNT ARRAY_JOBS HOSTS: part I of COUNT was made by
# array task I of one of ARRAY_JOBS (comma list), with its own job id,
# on the HOSTS (comma list, in shard order), with its CPUs recorded.
check_parts() {
  python3 - "$scratch/$1" "$2" "$3" "$4" <<'EOF' || fail "$1: the parts do not say where they ran"
import json, os, sys
directory, count, arrays, hosts = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(","), sys.argv[4].split(",")
jobs = set()
for index in range(1, count + 1):
    path = os.path.join(directory, f"part-{index}-of-{count}.json")
    if not os.path.exists(path):
        sys.exit(f"no part {index} of {count}: {sorted(os.listdir(directory))}")
    machine = json.load(open(path))["machine"]
    slurm = machine.get("slurm") or {}
    where = (machine.get("host"), slurm.get("array_job"), slurm.get("array_task"))
    if where[1] not in arrays or where[2] != str(index):
        sys.exit(f"part {index} of {count} was made by array {where[1]} task {where[2]}")
    if where[0] != hosts[index - 1]:
        sys.exit(f"part {index} of {count} was made on {where[0]}, not {hosts[index - 1]}")
    if not machine.get("affinity") or not slurm.get("job") or slurm["job"] in jobs:
        sys.exit(f"part {index} of {count} names no CPUs or a job of its own: {slurm}")
    jobs.add(slurm["job"])
EOF
}

# The hosts of the parts in shard order, a comma list.
part_hosts() {
  python3 - "$scratch/$1" "$2" <<'EOF'
import json, os, sys
count = int(sys.argv[2])
print(",".join(json.load(open(os.path.join(sys.argv[1], f"part-{i}-of-{count}.json")))
               ["machine"]["host"] for i in range(1, count + 1)))
EOF
}

check_merged() {
  local name=$1
  [ -s "$scratch/$name.json" ] ||
    fail "$name: no merged report; the tasks and the merge said:"$'\n'"$(task_output "$name")"
  python3 "$source_dir/tests/timing/same_sweep.py" "$scratch/$name-local.json" \
    "$scratch/$name.json" || fail "$name: the merged report is not the local one's"
}

# Four shards, two at a time, one on each node.
test_array_over_both_nodes() {
  local array merge hosts
  local sweep=(--graphinv "$build_dir/graphinv" --libraries "$build_dir/timing" --seeds 3 --runs 2
    --timeout 60 examples/cycle_4.txt "$scratch/complete_3.txt")
  array=$(submit spread 4 1-4 -- "${sweep[@]}")
  merge=$(submit_merge spread 4 "$array")
  jobs_submitted+=("$array" "$merge")
  say "spread: the array is job $array, its merge job $merge"
  local_report spread "${sweep[@]}"
  wait_for_jobs spread
  check_merged spread
  hosts=$(part_hosts spread 4)
  case ",$hosts," in
    *,node1,*,node2,* | *,node2,*,node1,*) ;;
    *) fail "spread: the parts were made on $hosts, not on both nodes" ;;
  esac
  check_parts spread 4 "$array" "$hosts"
  say "spread: 4 parts made on $hosts by their own tasks merge to the local report"
  rerun_one_task "$array"
}

# The rerun of a failed task: --array=3 of the same script and shard count
# remakes part 3 alone, and the parts merge as before.
rerun_one_task() {
  local array=$1 rerun merge others
  others=$(cd "$scratch/spread" && sha256sum part-[124]-of-4.json)
  rm -f -- "$scratch/spread.json"
  local sweep=(--graphinv "$build_dir/graphinv" --libraries "$build_dir/timing" --seeds 3 --runs 2
    --timeout 60 examples/cycle_4.txt "$scratch/complete_3.txt")
  rerun=$(submit spread 4 3 -- "${sweep[@]}")
  merge=$(submit_merge spread 4 "$rerun")
  jobs_submitted+=("$rerun" "$merge")
  wait_for_jobs "spread, task 3 again"
  [ "$(cd "$scratch/spread" && sha256sum part-[124]-of-4.json)" = "$others" ] ||
    fail "spread: rerunning task 3 changed another part"
  check_merged spread
  python3 -c 'import json, sys
sys.exit(json.load(open(sys.argv[1]))["machine"]["slurm"]["array_job"] != sys.argv[2])' \
    "$scratch/spread/part-3-of-4.json" "$rerun" || fail "spread: part 3 was not remade by job $rerun"
  say "spread: task 3 rerun alone as job $rerun remade part 3 only, and the parts merge again"
}

# Both tasks at once, one a node; node2 ends while its task runs, as in a
# crash, and Slurm requeues the task on node1. A task makes 8 runs of about a
# second, so that the kill lands while it runs even on a busy machine, where
# finding its first graphinv can take seconds.
test_node_killed_mid_array() {
  local array merge tries pid
  local sweep=(--graphinv "$build_dir/graphinv" --libraries "$build_dir/timing" --seeds 2 --runs 8
    --timeout 60 "$scratch/complete_5.txt")
  array=$(submit killed 2 1-2 -- "${sweep[@]}")
  merge=$(submit_merge killed 2 "$array")
  jobs_submitted+=("$array" "$merge")
  say "killed: the array is job $array, its merge job $merge"
  for ((tries = 0; tries < 120; tries++)); do
    [ -n "$(processes_on_node node2 | while read -r pid; do
      grep -qx graphinv "/proc/$pid/comm" 2>/dev/null && echo "$pid"; done)" ] && break
    sleep 0.25
  done
  [ "$tries" -lt 120 ] || fail "killed: no task ran on node2; the queue:"$'\n'"$(on_controller squeue 2>&1)"
  kill -KILL "${daemons[slurmd node2]}"
  wait "${daemons[slurmd node2]}" 2>/dev/null || true
  unset "daemons[slurmd node2]"
  for pid in $(processes_on_node node2); do
    grep -qx munged "/proc/$pid/comm" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  say "killed: node2's slurmd and its task ended while the task ran"
  local_report killed "${sweep[@]}"
  start_requeued "$array"
  wait_for_jobs killed
  check_merged killed
  check_parts killed 2 "$array" node1,node1
  say "killed: the task requeued on node1 made the report whole"
}

# Slurm requeues a task of a node that failed with a begin time some minutes
# off; a test cannot wait so long, and starts it now.
start_requeued() {
  local array=$1 tries task
  for ((tries = 0; tries < 120; tries++)); do
    task=$(on_controller squeue -h -j "$array" -t PD -o '%i %r' | awk '$2 == "BeginTime" { print $1 }')
    [ -n "$task" ] && break
    sleep 0.5
  done
  [ -n "$task" ] || fail "killed: Slurm requeued no task; the queue:"$'\n'"$(on_controller squeue 2>&1)"
  on_controller scontrol update JobId="$task" StartTime=now
  say "killed: Slurm requeued task $task, started now rather than at its begin time"
}

# node2 comes back with a libginac of its own, a copy one byte longer;
# shard 1 runs on node1 and shard 2 on node2, each submitted alone.
test_another_libginac_is_refused() {
  local library first second merge digests
  library=$(python3 -c 'import os, sys; print(os.path.realpath(sys.argv[1]))' \
    "$(ldd "$build_dir/graphinv" | sed -n 's/^\s*libginac[^ ]* => \(\S*\).*/\1/p')")
  [ -f "$library" ] || fail "another libginac: graphinv loads no libginac"
  cp "$library" "$scratch/hosts/node2/libginac"
  printf '\n' >>"$scratch/hosts/node2/libginac"
  echo "$library" >"$scratch/hosts/node2/libginac.at"
  start_slurmd node2 "$(allowed_cpus | tail -n 1)"
  wait_for "idle node2 after its restart" node_idle node2
  local sweep=(--graphinv "$build_dir/graphinv" --libraries "$build_dir/timing" --seeds 2 --runs 1
    --timeout 60 examples/cycle_4.txt)
  first=$(submit other 2 1 --nodelist=node1 -- "${sweep[@]}")
  second=$(submit other 2 2 --nodelist=node2 -- "${sweep[@]}")
  merge=$(submit_merge other 2 "$first" "$second")
  jobs_submitted+=("$first" "$second" "$merge")
  say "another libginac: shard 1 is job $first, shard 2 job $second, their merge job $merge"
  wait_for_jobs "another libginac"
  check_parts other 2 "$first,$second" node1,node2
  [ ! -e "$scratch/other.json" ] && [ ! -e "$scratch/other.json.partial" ] ||
    fail "another libginac: the merge left a report"
  digests=("$(sha256sum <"$library" | cut -d ' ' -f 1)"
    "$(sha256sum <"$scratch/hosts/node2/libginac" | cut -d ' ' -f 1)")
  python3 - "$scratch/log/other-merge.err" "${digests[@]}" <<'EOF' ||
import sys
said = open(sys.argv[1]).read()
wanted = ["were made with different GiNaC builds", "host node1", "host node2"] + sys.argv[2:]
missing = [text for text in wanted if text not in said]
sys.exit(f"merge said {said.strip()!r}, without {missing}" if missing or
         said.count("\n") != 1 else 0)
EOF
    fail "another libginac: merge did not refuse the parts naming the hosts and digests"
  say "another libginac: merge refused the parts: $(cut -c 1-160 "$scratch/log/other-merge.err")..."
}

main() {
  [ "$(id -u)" -eq 0 ] || skip "starting slurmd and slurmctld and making namespaces takes root"
  command -v python3 >/dev/null || fail "no python3"
  trap stop_cluster EXIT
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/graphinv-cluster-test.XXXXXX")
  # munged checks that every directory above its socket lets all search it.
  chmod 711 "$scratch"
  mkdir "$scratch/state" "$scratch/spool" "$scratch/log" "$scratch/hosts"
  have_tools || install_tools
  have_tools || fail "slurm-wlm, munge and iproute2 installed, but their commands are not on the path"
  printf 'a b\na c\nb a\nb c\nc a\nc b\n' >"$scratch/complete_3.txt"
  python3 -c 'print("\n".join(f"v{i} v{j}" for i in range(5) for j in range(5) if i != j))' \
    >"$scratch/complete_5.txt"
  export SLURM_CONF=$scratch/slurm.conf
  make_network
  write_configuration
  write_merge_job
  start_cluster
  say "slurmctld on ctl, slurmd on node1 and node2 answer"
  test_array_over_both_nodes
  test_node_killed_mid_array
  test_another_libginac_is_refused
  say "passed"
}

main
