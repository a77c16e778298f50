#!/usr/bin/env bash
# Runs the README's examples as written: every block fenced "```sh example",
# in order, in one shell, after scripts/install.sh has made a fresh
# installation in a temporary root and linked the programs into a temporary
# directory on the PATH. The alert service's diagnostic cycle is shortened so
# the run takes seconds.
#
#   tests/readme_examples.sh [BIN_DIR]     BIN_DIR: the built programs
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$src/build/default/bin}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vaultrix-readme-XXXXXX")

# The service an example starts is stopped again, whatever happened.
cleanup() {
  "$bin/vxsc" stop 'Tamberly Alert Notification Server' >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

while IFS= read -r name; do unset "$name"; done < <(env | sed -n 's/^\(VAULTRIX_[A-Z_]*\)=.*/\1/p')
export VAULTRIX_ROOT="$work/root" VAULTRIX_LINK_DIR="$work/bin" HOME="$work/home"
export VAULTRIX_ALERT_CYCLE_MS=200
mkdir -p "$HOME"
bash "$src/scripts/install.sh" "$bin" >"$work/install.out"
export PATH="$VAULTRIX_LINK_DIR:$PATH"

awk '/^```sh example[[:space:]]*$/ {run = 1; next} /^```/ {run = 0} run' "$src/README.md" \
  >"$work/examples.sh"
[ -s "$work/examples.sh" ] || { echo "readme_examples: no example blocks in README.md" >&2; exit 1; }
cd "$HOME"
bash -euo pipefail -x "$work/examples.sh"
echo "readme_examples: every example ran"
