#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the system on its embedded
# defaults: packages, build, an installation under the root, then the alert
# service in the foreground with its activity log echoed (Ctrl-C stops it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
bin="$PWD/build/default/bin"
bash scripts/install.sh "$bin"
if [ -x "$bin/alert" ]; then
  echo "run: the alert service polls the queue every 20 seconds; queue an alert from another"
  echo "run: terminal with: $bin/vxalert send --help   (configure recipients with $bin/vxcfg)"
  exec "$bin/alert" DEBUG
fi
"$bin/vxcfg" show
