#!/usr/bin/env bash
# Fails naming the shared libraries given: those the build has that neither
# check their exports and headers nor are marked as loaded by tests only.
#   every_library_checked.sh [LIBRARY]...
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
  echo "usage: every_library_checked.sh [LIBRARY]..."
  exit 0
fi
if [[ $# -eq 0 ]]; then
  echo "every shared library checks its exports and headers"
  exit 0
fi
echo "shared libraries without checks: $*"
echo "give each a <library>.exports list beside its CMakeLists.txt and a line"
echo "vaultrix_library_checks(<library>) after its add_library, or, for one that"
echo "only tests load, vaultrix_test_library(<library>) (checks/library_checks.cmake)"
exit 1
