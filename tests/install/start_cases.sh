# shellcheck shell=bash
# How graphinv-time starts, case by case: the installed launcher where a
# shell or the dynamic loader would speak for themselves, and both the
# launcher and the source-tree script where another standard library than
# Debian's could be found, or graphinv-time's own variables come inherited
# from the user. Sourced by check_install.sh, after lib.sh.

# Runs each case "name|status|standard error|command" given after $1 with
# bash in the directory $1 and checks its status, its whole standard error,
# and that it left no $1/marker, which the hostile libraries write.
run_start_cases() {
  local dir=$1 entry name expected_status expected command status actual
  shift
  for entry in "$@"; do
    IFS='|' read -r name expected_status expected command <<<"$entry"
    status=0
    actual=$(cd "$dir" && bash -c "$command" 2>&1 >/dev/null) || status=$?
    [ ! -e "$dir/marker" ] || fail "$name: ran a hostile library's code ($dir/marker was written)"
    [ "$status" -eq "$expected_status" ] || fail "$name: status $status, not $expected_status: $actual"
    [ "$actual" = "$expected" ] || fail "$name: standard error"$'\n'"$actual"$'\n'"not"$'\n'"$expected"
  done
}

# Makes $1/lib/pythonX.Y (X.Y: /usr/bin/python3's) a standard library whose
# os and encodings, the first modules Python loads, create the file $2.
make_hostile_stdlib() {
  local version module
  version=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  mkdir -p "$1/lib/python$version/encodings"
  for module in os.py encodings/__init__.py; do
    printf 'import posix\nposix.close(posix.open(%s, posix.O_WRONLY | posix.O_CREAT, 0o644))\n' \
      "'$2'" >"$1/lib/python$version/$module"
  done
}

# Prints a directory below $1 whose name is so long that a copy of the
# launcher $2 in its bin/ starts (its path fits PATH_MAX) but the path
# bin/../lib/graphinv/__main__.py beside it does not, which it makes.
make_long_prefix() {
  local long=$1 component
  component=$(printf 'x%.0s' {1..200})
  while [ ${#long} -lt 3860 ]; do long+=/$component; done
  long+=/$(printf 'y%.0s' $(seq $((4070 - ${#long} - 1))))
  mkdir -p "$long/bin" && cp "$2" "$long/bin/" &&
    (cd "$long" && mkdir -p lib/graphinv && : >lib/graphinv/__main__.py)
  echo "$long"
}

# Makes in the directory $1 a library named as the first that
# /usr/bin/python3 needs, whose constructor creates the file $2.
make_hostile_library() {
  local needed
  needed=$(readelf -d "$(readlink -f /usr/bin/python3)" |
    awk '/\(NEEDED\)/ { gsub(/[][]/, "", $5); print $5; exit }')
  mkdir -p "$1" &&
    printf '#include <fcntl.h>\n#include <unistd.h>\n__attribute__((constructor)) static void mark(void) { close(open("%s", O_CREAT | O_WRONLY, 0644)); }\n' "$2" |
    cc -shared -fPIC -x c - -o "$1/$needed"
}

# The installed graphinv-time at $1 (a launcher linked statically): its
# start where a shell or the loader would speak, and as a copy or a link;
# then the cases of check_fixed_start. Scratch files go in $2. Not for a
# sanitizer build, as in check_graphinv_time_runs.
check_graphinv_time_start() {
  local tool=$1 dir=$2
  readelf -d "$(dirname "$tool")/graphinv" | grep -q 'NEEDED.*libasan' && return 0
  printf 'a b\nb a\n' >"$dir/cycle.txt"
  mkdir "$dir/lone" "$dir/linked" && cp "$tool" "$dir/lone/" && ln -s "$tool" "$dir/linked/gt"
  local quiet=(--quiet --seeds 1 --runs 1 --format csv)
  local missing="$dir/missing/a.so $dir/missing/b.so" odd=$'odd\e[31m\n\xff\xe2\x80\xae' long
  mkdir "$dir/$odd" && cp "$tool" "$dir/$odd/"
  long=$(make_long_prefix "$dir/long" "$tool")
  # case | status | standard error | command (run by bash, in $dir)
  local cases=(
    "working directory removed|0||mkdir gone && cd gone && rmdir ../gone && \"$tool\" ${quiet[*]} \"$dir/cycle.txt\""
    "LD_PRELOAD naming missing libraries|0|graphinv-time: LD_PRELOAD names what the loader cannot load, left out: $missing|LD_PRELOAD='$missing' \"$tool\" ${quiet[*]} cycle.txt"
    "standard input a directory|2|graphinv-time: standard input: cannot read: Is a directory|\"$tool\" ${quiet[*]} - </"
    "started through a link elsewhere|0||linked/gt ${quiet[*]} cycle.txt"
    "copied away from its modules|2|graphinv-time: no $dir/lone/../lib/graphinv/__main__.py; reinstall graphinv|lone/graphinv-time ${quiet[*]} cycle.txt"
    # Names it prints are data; what it cannot do is said in its own line.
    "copied into a directory whose name holds controls|2|graphinv-time: no $dir/odd\\x1b[31m\\n\\xff\\u202e/../lib/graphinv/__main__.py; reinstall graphinv|$(printf %q "$odd")/graphinv-time --version"
    "installed where its modules' path is too long|2|graphinv-time: cannot read $long/bin/../lib/graphinv/__main__.py: File name too long|cd $(printf %q "$long") && bin/graphinv-time --version"
    "LD_PRELOAD naming a directory and a text file|0|graphinv-time: LD_PRELOAD names what the loader cannot load, left out: $dir $dir/cycle.txt|LD_PRELOAD='$dir:$dir/cycle.txt' \"$tool\" ${quiet[*]} cycle.txt"
    "LD_PRELOAD naming a missing library whose name holds an escape|0|graphinv-time: LD_PRELOAD names what the loader cannot load, left out: /x\\x1b]0;owned\\x07.so|LD_PRELOAD=$(printf %q $'/x\e]0;owned\a.so') \"$tool\" ${quiet[*]} cycle.txt"
    "started with an argv[0] naming another directory|0||(exec -a \"$dir/decoy/bin/graphinv-time\" \"$tool\" ${quiet[*]} cycle.txt)"
    "no /usr/bin/python3 (a tmpfs over /usr/bin)|2|graphinv-time: cannot start /usr/bin/python3: No such file or directory|unshare -rm /bin/sh -c 'mount -t tmpfs tmpfs /usr/bin && exec \"\$0\" --version' \"$tool\""
  )
  run_start_cases "$dir" "${cases[@]}"
  check_fixed_start "$(printf %q "$tool")" "$dir"
}

# The graphinv-time started by the shell words $1 (quoted for bash) runs
# Debian's standard library whatever PATH and the working directory hold,
# and takes none of its own variables from the user's environment. Scratch
# files go in $2, which holds cycle.txt.
check_fixed_start() {
  local tool=$1 dir=$2
  make_hostile_stdlib "$dir/stdlib_here" "$dir/marker"
  make_hostile_stdlib "$dir/decoy" "$dir/marker"
  mkdir -p "$dir/decoy/bin" && printf '#!/bin/sh\n' >"$dir/decoy/bin/python3" &&
    chmod +x "$dir/decoy/bin/python3"
  make_hostile_library "$dir/library_here" "$dir/marker"
  local once="--quiet --seeds 1 --runs 1 --format csv" title
  title=$(printf %q $'\e]0;owned\a/x.so')
  # case | status | standard error | command (run by bash, in $dir)
  local cases=(
    "PATH /nonexistent, a standard library in the working directory|0||cd stdlib_here && PATH=/nonexistent $tool --version"
    "no PATH, a standard library in the working directory|0||cd stdlib_here && env -u PATH $tool --version"
    "a python3 on PATH beside a standard library|0||PATH=\"$dir/decoy/bin:\$PATH\" $tool $once cycle.txt"
    "PATH . in a directory holding a python3 beside a standard library|0||cd decoy/bin && PATH=. $tool --version"
    "PYTHONEXECUTABLE naming a python3 beside a standard library|0||PYTHONEXECUTABLE=\"$dir/decoy/bin/python3\" $tool --version"
    "__PYVENV_LAUNCHER__ naming a python3 beside a standard library|0||__PYVENV_LAUNCHER__=\"$dir/decoy/bin/python3\" $tool --version"
    "the other PYTHON variables naming a hostile standard library|0||PYTHONHOME=\"$dir/decoy\" PYTHONPATH=\"$dir/decoy/lib\" PYTHONPLATLIBDIR=\"..$dir/decoy/lib\" PYTHONSTARTUP=\"$dir/decoy/lib/x.py\" PYTHONINSPECT=1 PYTHONWARNINGS=error PYTHONMALLOC=debug $tool $once - <cycle.txt"
    "LD_LIBRARY_PATH with empty entries, a library of Python's in the working directory|0||cd library_here && LD_LIBRARY_PATH=':/nonexistent;;' $tool $once \"$dir/cycle.txt\""
    "GRAPHINV_TIME_PRELOAD_LEFT_OUT inherited, LD_PRELOAD unset|0||GRAPHINV_TIME_PRELOAD_LEFT_OUT=$title $tool $once cycle.txt"
    "GRAPHINV_TIME_PRELOAD_LEFT_OUT inherited, LD_PRELOAD empty|0||LD_PRELOAD= GRAPHINV_TIME_PRELOAD_LEFT_OUT=$title $tool $once cycle.txt"
    "GRAPHINV_TIME_STDIN_IS_DIRECTORY inherited, standard input a graph|0||GRAPHINV_TIME_STDIN_IS_DIRECTORY=1 $tool $once - <cycle.txt"
  )
  run_start_cases "$dir" "${cases[@]}"
}

# The source-tree script $1 on the build in $2, as check_fixed_start checks
# it, in the scratch directory $3. Not for a sanitizer build, as in
# check_graphinv_time_runs.
check_script_start() {
  local script=$1 build_dir=$2 dir=$3
  readelf -d "$build_dir/graphinv" | grep -q 'NEEDED.*libasan' && return 0
  mkdir "$dir" && printf 'a b\nb a\n' >"$dir/cycle.txt"
  check_fixed_start "$(printf '%q ' "$script" --graphinv "$build_dir/graphinv" \
    --libraries "$build_dir/timing")" "$dir"
}
