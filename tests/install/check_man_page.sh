#!/usr/bin/env bash
# Checks the manual page: groff and mandoc find nothing to warn about, it has
# every section a reader looks for, and its header names this version.
# Usage: check_man_page.sh MAN_PAGE VERSION [SECTION...]  (graphinv's sections
# when none are given)
set -euo pipefail
# shellcheck source=tests/install/lib.sh
source "$(dirname "$0")/lib.sh"

man_page=$1
version=$2
require_tools groff mandoc
[ -f "$man_page" ] || fail "no manual page at $man_page"

warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns:"$'\n'"$warnings"

lint=$(mandoc -Tlint "$man_page" 2>&1) || fail "mandoc -Tlint reports:"$'\n'"$lint"
[ -z "$lint" ] || fail "mandoc -Tlint reports:"$'\n'"$lint"

sections=("${@:3}")
[ ${#sections[@]} -gt 0 ] || sections=(NAME SYNOPSIS DESCRIPTION "INPUT FORMAT" OPTIONS OUTPUT
  "EXIT STATUS" DIAGNOSTICS LIMITS EXAMPLES "SEE ALSO")
for section in "${sections[@]}"; do
  grep -qxE "\.SH \"?$section\"?" "$man_page" || fail "no section $section"
done

header=$(grep -m1 '^\.TH ' "$man_page") || fail "no .TH header"
[[ $header == *"\"graphinv $version\""* ]] ||
  fail "header does not name graphinv $version: $header"
