#!/usr/bin/env bash
# Installs the Debian packages the project needs; quiet when all are there.
set -euo pipefail
. "$(dirname "$0")/common.sh"

PACKAGES=(
  g++ cmake make pkg-config python3 clang-14 libclang-rt-14-dev
  libmariadb-dev mariadb-server mariadb-client zlib1g-dev libtinyxml-dev libasio-dev
  libboost-dev libutfcpp-dev libssl-dev libgtest-dev libbenchmark-dev libmsgpack-cxx-dev
  curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

say "installing: ${missing[*]}"
[ "$(id -u)" -eq 0 ] || die "missing packages and not root: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# The package server must not start a system-wide database while we install it.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then printf '#!/bin/sh\nexit 101\n' >"$policy"; chmod +x "$policy"; made_policy=1; fi
trap '[ $made_policy -eq 1 ] && rm -f "$policy"' EXIT
if ! apt-get install -y -q --no-install-recommends "${missing[@]}" >/tmp/qax-apt.log 2>&1; then
  apt-get update -q >>/tmp/qax-apt.log 2>&1
  apt-get install -y -q --no-install-recommends "${missing[@]}" >>/tmp/qax-apt.log 2>&1 \
    || { tail -20 /tmp/qax-apt.log; die "apt-get install failed"; }
fi
