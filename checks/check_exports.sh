#!/usr/bin/env bash
# Compares the names a shared library exports with its list of exports.
#   check_exports.sh LIBRARY LIST
# Exit 0 when they are the same names, 1 (naming the differences) when the
# library exports a name the list lacks or lacks a listed name, 2 on a usage
# error.
set -euo pipefail

usage() { echo "usage: check_exports.sh LIBRARY LIST" >&"$1"; }
if [[ $# -eq 1 && ( $1 == --help || $1 == -h ) ]]; then usage 1; exit 0; fi
if [[ $# -ne 2 ]]; then usage 2; exit 2; fi
library=$1
list=$2
for f in "$library" "$list"; do
  if [[ ! -r $f ]]; then echo "check_exports.sh: cannot read $f" >&2; exit 1; fi
done

# Defined dynamic symbols, without version suffixes; version nodes (type A)
# are not names.
exported=$(nm -D --defined-only "$library" | awk 'NF >= 3 && $2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort -u)
listed=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u || true)

extra=$(comm -23 <(printf '%s\n' "$exported") <(printf '%s\n' "$listed") | grep -v '^$' || true)
missing=$(comm -13 <(printf '%s\n' "$exported") <(printf '%s\n' "$listed") | grep -v '^$' || true)
name=$(basename "$library")
if [[ -n $extra ]]; then
  echo "$name exports names not in its list $(basename "$list"):"
  printf '  %s\n' $extra
fi
if [[ -n $missing ]]; then
  echo "$name does not export these listed names:"
  printf '  %s\n' $missing
fi
if [[ -n $extra || -n $missing ]]; then exit 1; fi
echo "$name exports exactly the $(printf '%s\n' "$listed" | wc -l) names of its list"
