#!/usr/bin/env bash
# Runs a check that must fail: passes when COMMAND exits with 1 and its
# output contains TEXT.
#   expect_failure.sh TEXT COMMAND [ARG]...
set -uo pipefail
if [[ $# -lt 2 ]]; then echo "usage: expect_failure.sh TEXT COMMAND [ARG]..." >&2; exit 2; fi
text=$1
shift
output=$("$@" 2>&1)
rc=$?
printf '%s\n' "$output"
if [[ $rc -ne 1 ]]; then echo "expected exit 1, got $rc"; exit 1; fi
if [[ $output != *"$text"* ]]; then echo "expected the output to name: $text"; exit 1; fi
