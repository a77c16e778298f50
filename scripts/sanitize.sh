#!/usr/bin/env bash
# A second build with AddressSanitizer and UndefinedBehaviorSanitizer that runs
# the suites of the code that decodes files and what peers send.
set -euo pipefail
cd "$(dirname "$0")/.."
# Test programs built and run under the sanitizers (each program's cases carry
# its name as their label).
targets=(plat_test alertcommon_test basekit_test pipelink_test pipelink_e2e_test callhub_test
         callhub_e2e_test recstub_test ncp_server_test quorbisd_test quorbis_eqdm_test
         navigation_e2e_test catclient_test catclient_process_test sysops_test quorbis_admin_test
         vxqdb_test vxcore_test qdsdll_test catalog_purge_test)
cmake --preset sanitize >/dev/null
# The private PostgreSQL cluster that the storage tests of these suites share.
cmake --build --preset sanitize -j "$(nproc)" --target "${targets[@]}" pg_cluster_ctl
labels=$(IFS='|'; echo "^(${targets[*]})\$")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/sanitize -j "$(nproc)" --output-on-failure --no-tests=error -L "$labels"
