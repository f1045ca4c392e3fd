#!/usr/bin/env bash
# A source install under another prefix starts the tool it installed: the station's unit names the
# prefix's binary, which is there.
#
#   source-install.sh BUILD_DIR
set -euo pipefail
build=$1

fail() {
    echo "$*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=/opt/driver-card-download
DESTDIR=$scratch cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" || { cat "$scratch/install.log" >&2; exit 1; }

unit=$scratch$prefix/lib/systemd/system/driver-card-download-station.service
[ -f "$unit" ] || fail "no unit under $prefix/lib/systemd/system"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
tool=${exec_start%% *}
[ "$tool" = "$prefix/bin/driver-card-download" ] || fail "the unit starts $tool, not the installed $prefix/bin/driver-card-download"
[ -x "$scratch$tool" ] || fail "the unit's $tool was not installed"
for file in lib/sysusers.d/driver-card-download.conf share/polkit-1/rules.d/60-driver-card-download.rules; do
    [ -f "$scratch$prefix/$file" ] || fail "the install lacks $prefix/$file"
done
echo "installed under $prefix: ExecStart=$exec_start"
