#!/usr/bin/env bash
# wardesk from an installation made by scripts/install.sh, on a virtual X
# display: it starts, shows its frame, and File, Exit (typed as a user
# would: Alt+F, then X) ends it with status 0.
#   xvfb_exit_test.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$1 src=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export VAULTRIX_ROOT=$root VAULTRIX_RUNTIME=$root/run XDG_RUNTIME_DIR=$root/xdg
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
bash "$src/scripts/install.sh" "$bin" >/dev/null

xvfb-run -a bash -c '
  set -u
  "$1/wardesk" >"$2/wardesk.log" 2>&1 & pid=$!
  wid=
  for _ in $(seq 300); do
    wid=$(xdotool search --onlyvisible --name "^Rozor Irododo$" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then echo "no frame window appeared"; cat "$2/wardesk.log"; kill $pid; exit 1; fi
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  sleep 0.3
  xdotool key alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "File, Exit did not end wardesk"; kill $pid; exit 1; fi
  wait $pid
' _ "$bin" "$root"
echo "wardesk started and ended cleanly from File, Exit"
