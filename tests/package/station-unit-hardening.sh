#!/usr/bin/env bash
# The station's unit is hardened to an exposure of 2.0 or less as systemd-analyze security rates it, yet
# leaves open what an --exec upload needs (the network, writable and executable memory, the whole of
# /proc), stops a few seconds after the station's own 2-second stop, gives up on a setup it cannot run
# with, and speaks UTF-8. Exit 77 (skipped) where systemd-analyze is missing.
#
#   station-unit-hardening.sh UNIT_TEMPLATE TOOL
set -euo pipefail
unit=$1
tool=$2

fail() {
    echo "$*" >&2
    exit 1
}
command -v systemd-analyze >/dev/null || { echo "skipped: systemd-analyze is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/$(basename "$unit" .in)
sed "s|@BINDIR@|$(dirname "$tool")|" "$unit" >"$copy"

report=$(systemd-analyze security --offline=true --no-pager "$copy" 2>&1) || fail "systemd-analyze security failed: $report"
exposure=$(sed -nE 's/^→ Overall exposure level for [^:]+: ([0-9.]+) .*/\1/p' <<<"$report")
[ -n "$exposure" ] || fail "no exposure figure in: $report"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "exposure $exposure is above 2.0: $report"
echo "exposure: $exposure"

# Open on purpose: systemd-analyze lists each as an exposure (✗).
for setting in 'PrivateNetwork=' 'MemoryDenyWriteExecute=' 'ProcSubset=' 'RestrictAddressFamilies=~AF_(INET|INET6)' \
    'IPAddressDeny='; do
    grep -qF "✗ $setting " <<<"$report" || fail "the unit closes $setting, which an --exec upload needs open"
done

# Settings as systemd reads them: the last assignment wins.
value() {
    sed -nE "s/^$1=(.*)/\1/p" "$copy" | tail -1
}
stop=$(value TimeoutStopSec)
[[ $stop =~ ^([0-9]+)s$ ]] && ((BASH_REMATCH[1] >= 3 && BASH_REMATCH[1] <= 10)) \
    || fail "TimeoutStopSec=$stop is not a few seconds above the station's 2-second stop"
[ "$(value RestartPreventExitStatus)" = 64 ] || fail "a station refused for its setup (64) would be restarted forever"
grep -qx 'Environment=LANG=C.UTF-8' "$copy" || fail "the station has no UTF-8 locale of its own"
echo "TimeoutStopSec=$stop, RestartPreventExitStatus=64, LANG=C.UTF-8; network, W+X memory and /proc left open"
