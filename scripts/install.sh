#!/usr/bin/env bash
# Creates (or completes) an installation under the root: the registry values
# the programs read, the directories they use, the service registrations, and
# links to the programs in a directory on the PATH.
# Safe to run again: existing values and files are kept.
#
#   scripts/install.sh [--systemd] [BIN_DIR]
#                                     BIN_DIR: the built programs (default build/default/bin)
#   --systemd  also writes systemd units for the registered services (the
#              alert service and the database engine), which start and stop
#              them through vxsc, and says how to enable them. As root they go
#              to /etc/systemd/system, else to ~/.config/systemd/user
#              ($VAULTRIX_UNIT_DIR overrides).
#
# The root is $VAULTRIX_ROOT (default /var/lib/vaultrix for root, else
# ~/.local/share/vaultrix). The links go to $VAULTRIX_LINK_DIR (default
# /usr/local/bin for root, else ~/.local/bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
systemd=no
if [ "${1:-}" = --systemd ]; then systemd=yes; shift; fi
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  -*) echo "install: unknown option $1 (usage: scripts/install.sh [--systemd] [BIN_DIR])" >&2; exit 2 ;;
esac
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

# systemd units, when asked for: systemctl and the manager's Start and Stop
# both go through vxsc, so they see the same service.
if [ "$systemd" = yes ]; then
  if [ "$(id -u)" -eq 0 ]; then default_units=/etc/systemd/system; user_flag=""; wanted=multi-user.target
  else default_units="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"; user_flag=" --user"; wanted=default.target; fi
  units="${VAULTRIX_UNIT_DIR:-$default_units}"
  mkdir -p "$units"
  # A unit file reads % as a specifier and $ in a command as a variable.
  unit_text() { printf '%s' "$1" | sed 's/%/%%/g; s/\$/$$/g'; }
  unit_root=$(unit_text "$root"); unit_bin=$(unit_text "$bin")
  written=()
  for service in "Tamberly Alert Notification Server" vxdbengine; do
    "$bin/vxsc" query "$service" >/dev/null 2>&1 || continue
    display=$("$bin/vxsc" query "$service" | sed -n 's/^DISPLAY_NAME: //p')
    unit="vaultrix-$(printf '%s' "$service" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9\n' '-').service"
    tmp=$(mktemp "$units/.$unit.XXXXXX")
    cat >"$tmp" <<UNIT
# Written by scripts/install.sh --systemd: the service "$service" of the
# Vaultrix installation at $unit_root, started and stopped through vxsc.
[Unit]
Description=$(unit_text "${display:-$service}") (Vaultrix)
After=network-online.target
Wants=network-online.target

[Service]
Type=oneshot
RemainAfterExit=yes
Environment="VAULTRIX_ROOT=$unit_root"
ExecStart="$unit_bin/vxsc" start "$service"
ExecStop="$unit_bin/vxsc" stop "$service"
TimeoutStartSec=60
TimeoutStopSec=60

[Install]
WantedBy=$wanted
UNIT
    chmod 0644 "$tmp"
    mv -f "$tmp" "$units/$unit"
    written+=("$unit")
  done
  if [ ${#written[@]} -eq 0 ]; then
    echo "install: no registered service to write a systemd unit for"
  else
    echo "install: wrote ${written[*]} into $units"
    echo "install: enable them with: systemctl$user_flag daemon-reload && systemctl$user_flag enable --now ${written[*]}"
  fi
fi
echo "install: done"
