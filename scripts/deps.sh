#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed yet.
# Safe to run any number of times. When another apt-get or dpkg (an unattended
# upgrade, a second terminal) holds the package manager's lock, it waits for
# it, up to $VAULTRIX_APT_WAIT seconds (default 600).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | awk 'NF {print $1}')
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#wanted[@]} packages present"
  exit 0
fi
echo "deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
wait_limit="${VAULTRIX_APT_WAIT:-600}"

# Runs apt-get with the arguments; while the lock is held by another process
# it waits and tries again. dpkg's own wait covers the frontend lock; the
# retries also cover the lists lock of "apt-get update".
apt_get() {
  local errors waited=0 status
  errors=$(mktemp)
  while :; do
    status=0
    $sudo apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$errors" || status=$?
    cat "$errors" >&2
    if [ $status -eq 0 ]; then rm -f "$errors"; return 0; fi
    if ! grep -qE 'Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock' "$errors" ||
       [ "$waited" -ge "$wait_limit" ]; then
      rm -f "$errors"
      return $status
    fi
    echo "deps: the package manager is busy (another apt-get or dpkg holds its lock); waiting" >&2
    sleep 5
    waited=$((waited + 5))
  done
}

# Daemons from these packages must not start on install; tests start their own.
# The policy file goes again however this script ends.
policy="${VAULTRIX_POLICY_RC:-/usr/sbin/policy-rc.d}"  # moved only by the script's test
created_policy=0
remove_policy() {
  if [ $created_policy -eq 1 ]; then $sudo rm -f "$policy"; fi
}
trap remove_policy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
apt_get update -q
if [ ! -e "$policy" ]; then
  created_policy=1
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod +x "$policy"
fi
apt_get install -y -q --no-install-recommends "${missing[@]}"
