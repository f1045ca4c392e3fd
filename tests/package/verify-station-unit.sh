#!/usr/bin/env bash
# The station's unit file passes systemd-analyze verify without a single complaint (verify exits 0 on unknown
# keys and bad values, so any output fails). ExecStart points at the built tool, as a source install from
# this tree would make it; exit 77 (skipped) where systemd-analyze is missing.
#
#   verify-station-unit.sh UNIT_TEMPLATE TOOL
set -euo pipefail
unit=$1
tool=$2

command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

copy=$scratch/$(basename "$unit" .in)
sed "s|^ExecStart=@BINDIR@/driver-card-download |ExecStart=$tool |" "$unit" >"$copy"
grep -q "^ExecStart=$tool " "$copy" || { echo "the unit does not start @BINDIR@/driver-card-download" >&2; exit 1; }
# The manual page is checked by ManPageDocumentsTheTool; here it is not installed.
complaints=$(systemd-analyze verify --man=no "$copy" 2>&1) || { echo "$complaints" >&2; exit 1; }
[ -z "$complaints" ] || { echo "systemd-analyze verify complains: $complaints" >&2; exit 1; }
echo "systemd-analyze verify: no complaints"
