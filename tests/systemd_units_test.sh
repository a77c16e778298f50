#!/usr/bin/env bash
# scripts/install.sh --systemd on a fresh installation in a temporary root:
# one unit per registered service, starting and stopping it through vxsc,
# that systemd-analyze verify accepts; without the flag no unit is written.
# Exits 77 (skipped) where systemd-analyze is missing.
#
#   tests/systemd_units_test.sh [BIN_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/default/bin}" && pwd)
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd_units: systemd-analyze is not installed (Debian package systemd); skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultrix-units-XXXXXX")
trap 'rm -rf "$work"' EXIT
while IFS= read -r name; do unset "$name"; done < <(env | sed -n 's/^\(VAULTRIX_[A-Z_]*\)=.*/\1/p')
export VAULTRIX_ROOT="$work/root" VAULTRIX_LINK_DIR="$work/bin" VAULTRIX_UNIT_DIR="$work/units" HOME="$work/home"
mkdir -p "$HOME"
fail() { echo "systemd_units: $*" >&2; exit 1; }

bash "$src/scripts/install.sh" "$bin" >"$work/plain.out"
[ ! -e "$work/units" ] || fail "units were written without --systemd"

bash "$src/scripts/install.sh" --systemd "$bin" >"$work/install.out"
alert_unit="$work/units/vaultrix-tamberly-alert-notification-server.service"
db_unit="$work/units/vaultrix-vxdbengine.service"
[ -f "$alert_unit" ] || fail "no unit for the alert service: $(cat "$work/install.out")"
grep -qx "ExecStart=\"$bin/vxsc\" start \"Tamberly Alert Notification Server\"" "$alert_unit" ||
  fail "the alert unit does not start through vxsc: $(cat "$alert_unit")"
grep -qx "ExecStop=\"$bin/vxsc\" stop \"Tamberly Alert Notification Server\"" "$alert_unit" ||
  fail "the alert unit does not stop through vxsc"
grep -qx "Environment=\"VAULTRIX_ROOT=$VAULTRIX_ROOT\"" "$alert_unit" || fail "the alert unit names no root"
if [ -x "$bin/quorbisd" ]; then
  [ -f "$db_unit" ] || fail "no unit for the database engine"
fi
grep -q "systemctl.* enable --now vaultrix-tamberly-alert-notification-server.service" "$work/install.out" ||
  fail "install does not say how to enable the units: $(cat "$work/install.out")"

user_flag=()
[ "$(id -u)" -eq 0 ] || user_flag=(--user)
if ! systemd-analyze "${user_flag[@]}" verify "$work"/units/*.service >"$work/verify.out" 2>&1; then
  fail "systemd-analyze verify: $(cat "$work/verify.out")"
fi
# The check is real: a unit whose program is not absolute is refused.
sed 's|^ExecStart=.*|ExecStart=vxsc-nowhere start x|' "$alert_unit" >"$work/broken.service"
if systemd-analyze "${user_flag[@]}" verify "$work/broken.service" >/dev/null 2>&1; then
  fail "systemd-analyze verify accepts a broken unit: the check proves nothing here"
fi
echo "systemd_units: units written and verified"
