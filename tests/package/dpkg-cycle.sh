#!/usr/bin/env bash
# Installs, upgrades, removes and purges the built package on this machine with dpkg, and checks what each
# step leaves and which systemd calls its maintainer scripts make. systemd does not run here, so the calls
# go to recording stand-ins for systemctl, deb-systemd-invoke and deb-systemd-helper; the cycle runs once
# as on a machine without systemd and once, in a mount namespace with /run/systemd/system present, as on
# one with it. Needs root (exit 77, skipped, otherwise) and a machine where the package is not installed.
#
#   dpkg-cycle.sh PACKAGE_DIR VERSION STAND_IN
set -euo pipefail
version=$2
stand_in=$(realpath "$3")
debs=("$1"/driver-card-download_"$version"_*.deb)
[ -f "${debs[0]}" ] || { echo "no package for version $version in $1" >&2; exit 1; }
deb=$(realpath "${debs[0]}")

unit=driver-card-download-station.service
downloads=/var/lib/driver-card-download
fail() {
    echo "$*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || { echo "skipped: dpkg -i needs root"; exit 77; }
# One cycle at a time on the machine, whichever build tree runs it.
exec 9>/tmp/driver-card-download-dpkg-cycle.lock
flock -w 300 9 || fail "another dpkg cycle test held the machine for 5 minutes"
if dpkg-query -W -f='${Status}' driver-card-download 2>/dev/null | grep -q installed || [ -e "$downloads" ]; then
    echo "skipped: driver-card-download is installed here, or $downloads exists; the test would replace them"
    exit 77
fi

scratch=$(mktemp -d)
cleanup() {
    dpkg -P driver-card-download >/dev/null 2>&1 || true
    rm -rf "$downloads" "$scratch"
}
trap cleanup EXIT

# The upgrade: the same package under a later version.
dpkg-deb -R "$deb" "$scratch/next"
next_version=$version+test1
sed -i "s/^Version: .*/Version: $next_version/" "$scratch/next/DEBIAN/control"
dpkg-deb --root-owner-group -b "$scratch/next" "$scratch/next.deb" >/dev/null

mkdir "$scratch/bin"
for name in systemctl deb-systemd-invoke deb-systemd-helper; do
    ln -s "$stand_in" "$scratch/bin/$name"
done
export PATH=$scratch/bin:$PATH RECORD_CALLS=$scratch/calls

# dpkg waits for no lock: another apt or dpkg run on the machine gets a few tries' time to finish.
run_dpkg() {
    for _ in $(seq 60); do
        if dpkg "$@" >"$scratch/dpkg.log" 2>&1; then
            return 0
        fi
        grep -q 'lock' "$scratch/dpkg.log" || { cat "$scratch/dpkg.log" >&2; return 1; }
        sleep 1
    done
    cat "$scratch/dpkg.log" >&2
    return 1
}
# Runs one dpkg step and checks the calls its maintainer scripts made, in order, joined by "; ".
step() {
    local mode=$1 name=$2 expected=$3
    shift 3
    : >"$RECORD_CALLS"
    run_dpkg "$@" || fail "$mode: $name: dpkg $* failed"
    local calls
    calls=$(paste -sd ';' "$RECORD_CALLS" | sed 's/;/; /g')
    [ "$calls" = "$expected" ] || fail "$mode: $name: the maintainer scripts called
  $calls
not
  $expected"
    echo "$mode: $name: ${calls:-no systemd call}"
}

cycle() {
    local mode=$1 reload=$2 restart=$3 stop=$4
    local state="deb-systemd-helper debian-installed $unit; deb-systemd-helper update-state $unit"

    step "$mode" "install $version" "$state$reload" -i "$deb"
    getent passwd driver-card-download >/dev/null || fail "$mode: the install made no station user"
    [ "$(driver-card-download --version)" = "driver-card-download $version" ] || fail "$mode: the installed tool does not run"
    [ -d /etc/driver-card-download/roots ] && [ -z "$(ls -A /etc/driver-card-download/roots)" ] \
        || fail "$mode: /etc/driver-card-download/roots is not there, or not empty"

    step "$mode" "upgrade to $next_version" "$state$reload$restart" -i "$scratch/next.deb"
    [ "$(dpkg-query -W -f='${Version}' driver-card-download)" = "$next_version" ] || fail "$mode: the upgrade did not happen"

    # What the station leaves: a download.
    mkdir -p "$downloads"
    echo download >"$downloads/C_20261213_0519_E_ALPHA_D000001234567801.ddd"
    step "$mode" remove "$stop${reload#; }" -r driver-card-download
    [ ! -e /usr/bin/driver-card-download ] && [ ! -e "/usr/lib/systemd/system/$unit" ] \
        || fail "$mode: remove left the tool or its unit"

    step "$mode" purge "deb-systemd-helper purge $unit; deb-systemd-helper unmask $unit" -P driver-card-download
    grep -qx "driver-card-download: the downloads in $downloads are kept: the law requires them to be kept. Remove them when they are no longer needed." "$scratch/dpkg.log" \
        || fail "$mode: purge does not say that it keeps the downloads: $(cat "$scratch/dpkg.log")"
    [ -f "$downloads/C_20261213_0519_E_ALPHA_D000001234567801.ddd" ] || fail "$mode: purge removed the downloads"
    ! dpkg-query -W -f='${Status}' driver-card-download 2>/dev/null | grep -q installed || fail "$mode: purge left the package"
    rm -rf "$downloads"
}

echo "systemd does not run here: systemctl, deb-systemd-invoke and deb-systemd-helper are recording stand-ins"
[ ! -d /run/systemd/system ] || fail "systemd runs here: the cycle without it cannot run"
cycle "without systemd" "" "" ""
export -f cycle step run_dpkg fail
export deb version next_version scratch unit downloads
unshare --mount --propagation private bash -euo pipefail -c '
    mount -t tmpfs -o mode=0755 tmpfs /run
    mkdir -p /run/systemd/system
    cycle "with systemd" "; systemctl --system daemon-reload" "; deb-systemd-invoke try-restart $unit" \
        "deb-systemd-invoke stop $unit; "'
