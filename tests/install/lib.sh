# shellcheck shell=bash
# Shared by the install tests: failing with a message, checking that the
# tools a test needs are there, and a scratch directory removed at the end.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Fails, naming the missing ones, unless every command given is on the path;
# scripts/setup.sh installs them.
require_tools() {
  local tool missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  [ ${#missing[@]} -eq 0 ] || fail "not installed: ${missing[*]} (run scripts/setup.sh)"
}

# Sets scratch to a new empty directory, removed on exit.
make_scratch_dir() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/graphinv-install-test.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# Runs the graphinv at $1 on a two-node cycle and checks its whole output:
# the seven progress lines, the timing figure matched as a whole number
# (negative when the clock was set back).
check_runs_on_tiny_graph() {
  local executable=$1 output status
  [ -x "$executable" ] || fail "$executable is not an executable file"
  status=0
  output=$(printf 'a b\nb a\n' | "$executable" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$executable exited with status $status: $output"
  local expected_pattern
  expected_pattern=$'^Building the names_map\nBuilding the adjacency matrix\nTrying inversion\n-?[0-9]+ seconds to invert\nTrying copying\nTrying multiplication by -1\nSuccess$'
  [[ $output =~ $expected_pattern ]] || fail "unexpected output of $executable:"$'\n'"$output"
}

# Runs the graphinv-time at $1, which must find its graphinv and libraries
# where it was installed, on a four-node cycle in two seed slots, and checks
# the size it reports. Not for a sanitizer build's graphinv, whose
# AddressSanitizer runtime refuses to start after graphinv-time's preloads:
# such a build is tested, never shipped.
check_graphinv_time_runs() {
  local tool=$1 output status
  [ -x "$tool" ] || fail "$tool is not an executable file"
  if readelf -d "$(dirname "$tool")/graphinv" | grep -q 'NEEDED.*libasan'; then
    echo "graphinv-time not run: the sanitizer build's graphinv cannot take its preloads"
    return 0
  fi
  local before
  before=$(bytecode_in "$(dirname "$(dirname "$tool")")")
  status=0
  output=$(printf 'a b\nb c\nc d\nd a\n' |
    env -u PYTHONDONTWRITEBYTECODE "$tool" --seeds 2 --runs 1 --format csv - 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$tool exited with status $status: $output"
  [[ $output == *$'\nstandard input,default,4,4,2,'* ]] || fail "unexpected output of $tool:"$'\n'"$output"
  # Run by whoever may write there (root, for a package), it adds no
  # bytecode to what was installed, which removing the package would then
  # trip over.
  local prefix after
  prefix=$(dirname "$(dirname "$tool")")
  after=$(bytecode_in "$prefix")
  [ "$after" = "$before" ] || fail "$tool wrote bytecode into its prefix:"$'\n'"$(
    diff <(echo "$before") <(echo "$after"))"
}

# Lists the bytecode files and directories below $1, sorted.
bytecode_in() {
  find "$1" -name __pycache__ -o -name '*.pyc' | LC_ALL=C sort
}

# Checks that every module below $1 has bytecode that /usr/bin/python3
# takes for it: checked-hash (its source's hash, not its time stamp), so its
# sources' times are first set to another day, as a copy may leave them.
check_module_bytecode() {
  local modules=$1 report
  find "$modules" -name '*.py' -exec touch -d '2001-02-03 04:05' {} +
  report=$(/usr/bin/python3 -I - "$modules" <<'PYTHON'
import importlib.util, pathlib, sys
for source in sorted(pathlib.Path(sys.argv[1]).rglob("*.py")):
    try:
        header = pathlib.Path(importlib.util.cache_from_source(str(source))).read_bytes()[:16]
    except OSError as error:
        print(f"{source}: no bytecode ({error.strerror})")
        continue
    if header[:4] != importlib.util.MAGIC_NUMBER:
        print(f"{source}: bytecode of another Python")
    elif int.from_bytes(header[4:8], "little") != 3:
        print(f"{source}: bytecode not checked against its source's hash")
    elif header[8:] != importlib.util.source_hash(source.read_bytes()):
        print(f"{source}: bytecode of another source")
PYTHON
  ) || fail "cannot check the bytecode below $modules"
  [ -z "$report" ] || fail "the installed modules' bytecode:"$'\n'"$report"
}
