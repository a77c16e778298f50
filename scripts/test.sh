#!/usr/bin/env bash
# The whole test suite from a fresh clone: packages, build, every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
ctest --preset default -j "$(nproc)"
