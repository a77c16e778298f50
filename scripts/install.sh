#!/usr/bin/env bash
# Creates (or completes) an installation under the root: the registry values
# the programs read, the directories they use, the service registrations, and
# links to the programs in a directory on the PATH.
# Safe to run again: existing values and files are kept.
#
#   scripts/install.sh [BIN_DIR]      BIN_DIR: the built programs (default build/default/bin)
#
# The root is $VAULTRIX_ROOT (default /var/lib/vaultrix for root, else
# ~/.local/share/vaultrix). The links go to $VAULTRIX_LINK_DIR (default
# /usr/local/bin for root, else ~/.local/bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build/default/bin}" && pwd)
if [ "$(id -u)" -eq 0 ]; then default_root=/var/lib/vaultrix; else default_root="${XDG_DATA_HOME:-$HOME/.local/share}/vaultrix"; fi
root="${VAULTRIX_ROOT:-$default_root}"
export VAULTRIX_ROOT="$root"
vxreg="$bin/vxreg"
[ -x "$vxreg" ] || { echo "install: $vxreg not found: build first (scripts/build.sh)" >&2; exit 1; }

alert_key='HKLM\SOFTWARE\Tamberly\ALERT\CurrentVersion'

# Sets a REG_SZ value unless it is there already (an administrator's value stays).
set_default() {
  local key="$1" name="$2" data="$3"
  if ! "$vxreg" query "$key" /v "$name" >/dev/null 2>&1; then
    "$vxreg" add "$key" /v "$name" /d "$data" >/dev/null
  fi
}

echo "install: root $root"
mkdir -p "$root/run" "$root/drive_c/ALERT/LOG" "$root/drive_c/ALERT/CONTROL"
set_default "$alert_key\\Path" Home 'C:\ALERT'
set_default "$alert_key\\Path" LOG 'C:\ALERT\LOG'
set_default "$alert_key\\Path" EVENTLOG 'C:\ALERT'
set_default "$alert_key\\Path" CONTROL 'C:\ALERT\CONTROL'
set_default "$alert_key\\User" Company ''
set_default "$alert_key\\User" Location ''

# The database server: its settings, the shipped schemas, and the initial
# account of its catalogue ($VAULTRIX_DB_USER / $VAULTRIX_DB_PASSWORD, by
# default admin / mantle; an existing account keeps its password).
if [ -x "$bin/quorbisd" ]; then
  set_default 'HKLM\SOFTWARE\Vaultrix\Quorbis' ServerName VAULTRIX
  mkdir -p "$root/db" "$root/quorbis/schemas"
  if compgen -G "$here/../server/quorbisd/schemas/*" >/dev/null; then
    cp "$here/../server/quorbisd/schemas/"* "$root/quorbis/schemas/"
  fi
  printf '%s\n' "${VAULTRIX_DB_PASSWORD:-mantle}" | "$bin/quorbisd" --add-user "${VAULTRIX_DB_USER:-admin}" >/dev/null
fi
# The catalog module "vxem" (library "qdsdll"), where the server looks for modules by default.
if [ -f "$(cd "$bin/.." && pwd)/lib/libqdsdll.so" ]; then
  mkdir -p "$root/quorbis/modules"
  ln -sfn "$(cd "$bin/.." && pwd)/lib/libqdsdll.so" "$root/quorbis/modules/libqdsdll.so"
fi

# The manager's custom-control library "TBCTRLU.DLL", loaded by name at its start-up.
lib=$(cd "$bin/.." && pwd)/lib
if [ -f "$lib/libtbctrlu.so" ]; then
  set_default 'HKLM\SOFTWARE\Vaultrix\Platform\Libraries' TBCTRLU.DLL "$lib/libtbctrlu.so"
fi

# Service registrations, for the programs that are built.
if [ -x "$bin/vxsc" ] && [ -x "$bin/alert" ]; then
  "$bin/vxsc" query "Tamberly Alert Notification Server" >/dev/null 2>&1 ||
    "$bin/vxsc" create "Tamberly Alert Notification Server" "$bin/alert" >/dev/null
fi
# The three backup engines: the job and tape engines played by the engine
# stand-in, the database engine by quorbisd (already registered ones stay).
if [ -x "$bin/vxengine" ]; then
  "$bin/vxengine" --install >/dev/null
fi
# The programs an administrator runs, linked by name onto the PATH. A file
# of the same name that is not a link is left alone.
if [ "$(id -u)" -eq 0 ]; then default_links=/usr/local/bin; else default_links="$HOME/.local/bin"; fi
links="${VAULTRIX_LINK_DIR:-$default_links}"
mkdir -p "$links"
linked=()
for program in alert wardesk vxreg vxcfg vxsc vxalert vxmail vxnet vxengine vxmodemsim \
               quorbisd vxqdb vxcat vxcatgen vxcatgen-direct; do
  [ -x "$bin/$program" ] || continue
  if [ -e "$links/$program" ] && [ ! -L "$links/$program" ]; then
    echo "install: $links/$program exists and is not a link; left alone" >&2
    continue
  fi
  ln -sfn "$bin/$program" "$links/$program"
  linked+=("$program")
done
echo "install: linked ${linked[*]} into $links"
case ":$PATH:" in
  *":$links:"*) ;;
  *) echo "install: $links is not on your PATH; add it (export PATH=\"$links:\$PATH\")" ;;
esac
echo "install: done"
