#!/usr/bin/env bash
# timing/graphinv-time.sbatch without Slurm: its SLURM_* variables set by
# hand and GRAPHINV_TIME a stub that writes its arguments as the part (and
# sleeps, or fails, when asked). A table of cases: a rerun of one task
# touches its part alone, a part of another shard count is refused, a
# planted link is replaced and not followed, a killed or failed task leaves
# no file, and graph names after -- stay after the script's own options.
# Usage: array_script_test.sh SBATCH_SCRIPT
# Exit status: 0 passed, 1 failed.
set -euo pipefail

script=$(realpath "${1:?usage: array_script_test.sh SBATCH_SCRIPT}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/graphinv-array-script.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
failures=0

fail() {
  echo "array-script-test: FAIL: $*" >&2
  failures=$((failures + 1))
}

# The stub: its arguments, one a line, on standard output; STUB_SLEEP
# seconds first, and STUB_STATUS its exit status.
cat >"$scratch/stub" <<'EOF'
#!/bin/bash
sleep "${STUB_SLEEP:-0}"
printf '%s\n' "$@"
exit "${STUB_STATUS:-0}"
EOF
chmod 755 "$scratch/stub"

# task DIR TASK N [ARGUMENT...]: the script as array task TASK would run it,
# with --shards N; its status, standard error in $scratch/err.
task() {
  local directory=$1 index=$2 count=$3
  shift 3
  SLURM_ARRAY_TASK_ID=$index SLURM_JOB_ID=7$index GRAPHINV_TIME=$scratch/stub \
    bash "$script" --shards "$count" "$directory" "$@" 2>"$scratch/err"
}

# The files of DIR, hidden ones included, one a line.
listing() {
  (cd "$1" && find . -mindepth 1 | sort)
}

expect_status() {
  local name=$1 expected=$2 status=$3
  [ "$status" -eq "$expected" ] ||
    fail "$name: status $status, not $expected: $(cat "$scratch/err")"
}

full_run() {
  local directory=$1 index
  mkdir -p "$directory"
  for index in 1 2 3 4; do
    task "$directory" "$index" 4 g.txt || fail "full run: task $index: $(cat "$scratch/err")"
  done
}

case_rerun_touches_its_part_alone() {
  local directory=$scratch/rerun before status=0
  full_run "$directory"
  before=$(cd "$directory" && sha256sum part-1-of-4.json part-2-of-4.json part-4-of-4.json)
  touch -d '2000-01-01' "$directory"/part-*.json
  task "$directory" 3 4 g.txt other.txt || status=$?
  expect_status rerun 0 "$status"
  grep -qx other.txt "$directory/part-3-of-4.json" || fail "rerun: shard 3 was not remade"
  grep -qx 3/4 "$directory/part-3-of-4.json" || fail "rerun: shard 3 is not 3/4"
  [ "$(cd "$directory" && sha256sum part-1-of-4.json part-2-of-4.json part-4-of-4.json)" = \
    "$before" ] || fail "rerun: another shard's part changed"
  [ -z "$(find "$directory" -name 'part-[124]-of-4.json' -newermt '2000-01-02')" ] ||
    fail "rerun: another shard's part was rewritten"
  [ "$(listing "$directory" | wc -l)" -eq 4 ] || fail "rerun: left $(listing "$directory")"
}

case_another_shard_count_is_refused() {
  local directory=$scratch/count before status=0
  full_run "$directory"
  before=$(listing "$directory")
  task "$directory" 1 2 g.txt || status=$?
  expect_status "another count" 2 "$status"
  grep -q "holds parts of another shard count" "$scratch/err" ||
    fail "another count: said $(cat "$scratch/err")"
  [ "$(listing "$directory")" = "$before" ] || fail "another count: the directory changed"
}

case_a_task_outside_the_shards_is_refused() {
  local status=0
  task "$scratch/outside" 5 4 g.txt || status=$?
  expect_status "task 5 of 4" 2 "$status"
  status=0
  task "$scratch/outside" 0 4 g.txt || status=$?
  expect_status "task 0 of 4" 2 "$status"
  status=0
  SLURM_ARRAY_TASK_ID=1 bash "$script" "$scratch/outside" g.txt 2>"$scratch/err" || status=$?
  expect_status "no --shards" 2 "$status"
}

case_a_planted_link_is_not_followed() {
  local directory=$scratch/link status=0
  mkdir -p "$directory"
  # To a directory, where a plain mv would move the part into it.
  mkdir "$scratch/target"
  ln -s "$scratch/target" "$directory/part-1-of-2.json"
  task "$directory" 1 2 g.txt || status=$?
  expect_status "planted link" 0 "$status"
  [ -z "$(listing "$scratch/target")" ] || fail "planted link: written through it"
  [ -f "$directory/part-1-of-2.json" ] && [ ! -L "$directory/part-1-of-2.json" ] ||
    fail "planted link: the part is not a file of its own"
}

case_a_killed_task_leaves_no_file() {
  local directory=$scratch/killed pid tries status=0
  mkdir -p "$directory"
  # In a process group of its own, so that it is signalled as Slurm
  # signals a job's processes.
  SLURM_ARRAY_TASK_ID=1 STUB_SLEEP=30 GRAPHINV_TIME=$scratch/stub \
    setsid bash "$script" --shards 2 "$directory" g.txt 2>"$scratch/err" &
  pid=$!
  for ((tries = 0; tries < 100; tries++)); do
    [ -n "$(listing "$directory")" ] && break
    sleep 0.1
  done
  [ -n "$(listing "$directory")" ] || fail "killed task: it never started"
  kill -TERM -- "-$pid"
  wait "$pid" || status=$?
  expect_status "killed task" 143 "$status"
  [ -z "$(listing "$directory")" ] || fail "killed task: left $(listing "$directory")"
}

case_a_failed_task_leaves_no_file() {
  local directory=$scratch/failed status=0
  STUB_STATUS=3 task "$directory" 1 2 g.txt || status=$?
  expect_status "failed task" 3 "$status"
  [ -z "$(listing "$directory")" ] || fail "failed task: left $(listing "$directory")"
}

case_graph_names_after_double_dash() {
  local directory=$scratch/dashes status=0
  task "$directory" 2 2 --runs 1 -- -g.txt || status=$?
  expect_status "graphs after --" 0 "$status"
  # Everything the script adds before the caller's --, the graph after it.
  [ "$(sed -n '/^--$/,$p' "$directory/part-2-of-2.json" | tr '\n' ' ')" = "-- -g.txt " ] ||
    fail "graphs after --: graphinv-time was given $(tr '\n' ' ' <"$directory/part-2-of-2.json")"
  grep -qx 2/2 "$directory/part-2-of-2.json" || fail "graphs after --: no --shard 2/2"
}

for case in case_rerun_touches_its_part_alone case_another_shard_count_is_refused \
  case_a_task_outside_the_shards_is_refused case_a_planted_link_is_not_followed \
  case_a_killed_task_leaves_no_file case_a_failed_task_leaves_no_file \
  case_graph_names_after_double_dash; do
  before=$failures
  "$case"
  [ "$failures" -eq "$before" ] && echo "array-script-test: ok ${case#case_}"
done
[ "$failures" -eq 0 ] || exit 1
echo "array-script-test: passed"
