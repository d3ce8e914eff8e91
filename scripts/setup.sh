#!/usr/bin/env bash
# Installs the Debian packages that building and testing graphinv need, when
# any of them is missing. Extra package names may be given as arguments.
set -euo pipefail

packages=(cmake make g++ pkg-config libginac-dev libboost-dev libgtest-dev "$@")
# The manual page's test renders and lints it with groff and mandoc.
packages+=(groff-base mandoc)
# The valgrind check runs the program under memcheck.
packages+=(valgrind)
# The package's test checks the .deb with lintian.
packages+=(lintian)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "setup: installing ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
