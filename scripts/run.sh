#!/usr/bin/env bash
# Sets everything up on a fresh machine and runs the system on its embedded
# defaults: packages, build, an installation under the root, then the alert
# service in the foreground with its activity log echoed (Ctrl-C stops it).
#
#   scripts/run.sh            the alert service
#   scripts/run.sh --manager  the manager, wardesk, on the desktop ($DISPLAY), else under xvfb-run
set -euo pipefail
mode=service
case "${1:-}" in
  --manager) mode=manager ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--manager]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
bin="$PWD/build/default/bin"
bash scripts/install.sh "$bin"
if [ "$mode" = manager ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then exec "$bin/wardesk"; fi
  echo "run: no display: starting the manager under xvfb-run (nothing to see; stop it with Ctrl-C)"
  exec xvfb-run -a "$bin/wardesk"
fi
if [ -x "$bin/alert" ]; then
  echo "run: the alert service polls the queue every 20 seconds. From another terminal:"
  echo "run:   $bin/vxcfg --help            configure recipients"
  echo "run:   $bin/vxalert test broadcast  send a test by one method and see what the log says"
  echo "run:   $bin/vxalert send --help     queue an alert; $bin/vxalert queue lists what waits"
  exec "$bin/alert" DEBUG
fi
"$bin/vxcfg" show
