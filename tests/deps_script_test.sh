#!/usr/bin/env bash
# scripts/deps.sh against a package manager whose lock is held for a while:
# it waits instead of failing, and its policy-rc.d is gone again even when
# the installation fails. apt-get, dpkg-query and sleep are stand-ins on
# the PATH (and sudo, so they stay first); nothing of the machine's own package state is touched.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultrix-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fake"
cat >"$work/fake/dpkg-query" <<'FAKE'
#!/bin/sh
exit 1
FAKE
# "update" finds the lock held twice; "install" sees the policy, then fails.
cat >"$work/fake/apt-get" <<FAKE
#!/bin/sh
echo "\$*" >>"$work/calls"
case "\$*" in
  *update*)
    n=\$(grep -c update "$work/calls")
    if [ "\$n" -le 2 ]; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 42 (apt-get)" >&2
      exit 100
    fi ;;
  *install*)
    [ -x "$work/policy-rc.d" ] && echo policy-present >>"$work/calls"
    echo "E: Unable to locate package" >&2
    exit 100 ;;
esac
exit 0
FAKE
printf '#!/bin/sh\nexit 0\n' >"$work/fake/sleep"
printf '#!/bin/sh\nexec "$@"\n' >"$work/fake/sudo"  # keeps the stand-ins when not root
chmod +x "$work/fake/"*

status=0
PATH="$work/fake:$PATH" VAULTRIX_POLICY_RC="$work/policy-rc.d" bash "$src/scripts/deps.sh" \
  >"$work/out" 2>&1 || status=$?
fail() { echo "deps_script_test: $*" >&2; cat "$work/out" >&2; exit 1; }
[ "$status" -ne 0 ] || fail "a failed installation was reported as success"
[ "$(grep -c update "$work/calls")" -eq 3 ] || fail "update was not retried while the lock was held"
grep -q "waiting" "$work/out" || fail "the wait was not told"
grep -q policy-present "$work/calls" || fail "no policy-rc.d during the installation"
[ ! -e "$work/policy-rc.d" ] || fail "policy-rc.d left behind after the failure"
echo "deps_script_test: waits for the lock, removes its policy-rc.d"
