#!/usr/bin/env bash
# Builds the Debian package into a scratch directory and inspects it with
# dpkg-deb and lintian, installing nothing: its file name, its control
# fields, its file list, lintian's verdict, and that the executable it
# carries runs.
# Usage: check_package.sh CPACK BUILD_DIR VERSION MAN_PAGE_SOURCE MAINTAINER
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/lib.sh"

cpack=$1
build_dir=$2
version=$3
man_page_source=$4
maintainer=$5
require_tools dpkg dpkg-deb ldd readelf awk cmp readlink gzip lintian
make_scratch_dir

output=$("$cpack" --config "$build_dir/CPackConfig.cmake" -G DEB -B "$scratch" 2>&1) ||
  fail "cpack failed:"$'\n'"$output"
packages=("$scratch"/*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
  fail "expected one .deb, found: ${packages[*]}"
fi
package=${packages[0]}
architecture=$(dpkg --print-architecture)
[ "${package##*/}" = "graphinv_${version}_${architecture}.deb" ] ||
  fail "the package is named ${package##*/}, not graphinv_${version}_${architecture}.deb"

field() { dpkg-deb --field "$package" "$1"; }
[ "$(field Package)" = graphinv ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$architecture" ] ||
  fail "Architecture is '$(field Architecture)'"
[ "$(field Maintainer)" = "$maintainer" ] ||
  fail "Maintainer is '$(field Maintainer)', not the configured '$maintainer'"

# Prints the Debian package that holds the file at $1. With /lib merged into
# /usr/lib, dpkg knows each file under one of the two paths only.
package_holding() {
  local path owner
  for path in "$1" "$(readlink -f "$1")" "/usr${1#/usr}" "${1#/usr}"; do
    owner=$(dpkg -S "$path" 2>/dev/null) && { echo "${owner%%:*}"; return 0; }
  done
  return 1
}

# Depends must name the Debian package of every shared library the built
# executable links directly (its NEEDED entries, resolved the way ldd does).
# The sanitizers' run-time libraries, which only an instrumented test build
# links, are left out: such a build is tested, never shipped.
depends=$(field Depends)
depended_on=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
needed=$(readelf -d "$build_dir/graphinv" |
  awk '/\(NEEDED\)/ { gsub(/[][]/, "", $5); print $5 }' | grep -vE '^lib(a|ub|l|t)san\.so' || true)
[ -n "$needed" ] || fail "the built graphinv links no shared library"
grep -qx 'libginac\.so\..*' <<<"$needed" || fail "the built graphinv does not link libginac"
for soname in $needed; do
  library=$(ldd "$build_dir/graphinv" | awk -v name="$soname" '$1 == name { print $3 }')
  [ -n "$library" ] || fail "ldd does not resolve $soname"
  owner=$(package_holding "$library") || fail "no Debian package holds $library"
  grep -qxF "$owner" <<<"$depended_on" ||
    fail "Depends '$depends' does not name $owner, which holds $soname"
done

# Each file as its mode and path, as dpkg-deb lists them.
listing=$(dpkg-deb --contents "$package" | awk '{ print $1, $6 }')
expected_files=(
  '-rwxr-xr-x ./usr/bin/graphinv'
  '-rwxr-xr-x ./usr/bin/graphinv-time'
  '-rw-r--r-- ./usr/share/man/man1/graphinv.1.gz'
  '-rw-r--r-- ./usr/share/man/man1/graphinv-time.1.gz'
  '-rw-r--r-- ./usr/share/man/man5/graphinv-time.5.gz'
  '-rw-r--r-- ./usr/share/man/man7/graphinv-time.7.gz'
  '-rw-r--r-- ./usr/share/doc/graphinv/copyright'
  '-rw-r--r-- ./usr/share/doc/graphinv/changelog.gz'
  '-rw-r--r-- ./usr/share/lintian/overrides/graphinv'
  '-rw-r--r-- ./usr/share/doc/graphinv/examples/cycle_4.txt'
  '-rwxr-xr-x ./usr/lib/graphinv/graphinv_reference'
  '-rwxr-xr-x ./usr/lib/graphinv/with_seeds'
  '-rwxr-xr-x ./usr/lib/graphinv/graphinv-time.sbatch'
  '-rw-r--r-- ./usr/lib/graphinv/libgraphinv_seed_slot.so'
  '-rw-r--r-- ./usr/lib/graphinv/libgraphinv_cln_random_state.so'
  '-rw-r--r-- ./usr/lib/graphinv/libgraphinv_inversion_clock.so'
  '-rw-r--r-- ./usr/lib/graphinv/libgraphinv_callgrind_clock.so'
  '-rw-r--r-- ./usr/lib/graphinv/libgraphinv_heap_clock.so'
  '-rw-r--r-- ./usr/lib/graphinv/__main__.py'
  '-rw-r--r-- ./usr/lib/graphinv/graphinv_time/__init__.py'
  '-rw-r--r-- ./usr/lib/graphinv/graphinv_time/run/graphinv_run.py'
  '-rw-r--r-- ./usr/lib/graphinv/graphinv_time/cli/time_command.py'
  '-rw-r--r-- ./usr/lib/graphinv/graphinv_time/run/signals.py'
  '-rw-r--r-- ./usr/lib/graphinv/graphinv_time/run/streams.py'
)
for expected in "${expected_files[@]}"; do
  grep -qxF -- "$expected" <<<"$listing" || fail "no '$expected' in:"$'\n'"$listing"
done

dpkg-deb --extract "$package" "$scratch/root"
# No bytecode in the package: its postinst compiles graphinv-time's modules
# with Debian's py3compile, as dh_python3's does, and its prerm removes that
# bytecode with py3clean.
bytecode=$(bytecode_in "$scratch/root")
[ -z "$bytecode" ] || fail "the package carries bytecode:"$'\n'"$bytecode"
dpkg-deb --control "$package" "$scratch/control"
for script in "postinst|py3compile -p graphinv /usr/lib/graphinv" "prerm|py3clean -p graphinv"; do
  [ -x "$scratch/control/${script%%|*}" ] || fail "the package has no executable ${script%%|*}"
  grep -qxF $'\t'"${script#*|}" "$scratch/control/${script%%|*}" ||
    fail "${script%%|*} does not run '${script#*|}'"
done
check_runs_on_tiny_graph "$scratch/root/usr/bin/graphinv"
check_graphinv_time_runs "$scratch/root/usr/bin/graphinv-time"
gzip -dc "$scratch/root/usr/share/man/man1/graphinv.1.gz" | cmp -s - "$man_page_source" ||
  fail "packaged manual page differs from $man_page_source"
# A new version needs a changelog entry of its own: the newest entry names
# the package's version.
newest=$(gzip -dc "$scratch/root/usr/share/doc/graphinv/changelog.gz" | sed -n 1p)
[[ $newest == "graphinv ($version) "* ]] ||
  fail "the changelog's newest entry is '$newest', not one for $version (packaging/changelog)"

# Every tag lintian counts as an error or a warning fails the test; its
# informational tags do not. A tag that does not apply to this package is
# overridden in a file installed as /usr/share/lintian/overrides/graphinv,
# each override with a comment that says why.
report=$(lintian --fail-on error,warning --tag-display-limit 0 "$package" 2>&1) ||
  fail "lintian rejects the package:"$'\n'"$report"
