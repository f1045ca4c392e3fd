#!/usr/bin/env bash
# Builds the Debian package from a built tree, unpacks it into a scratch root
# as dpkg would install it, and runs the installed tool.
#
#   install-and-run.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log") || {
    cat "$scratch/cpack.log" >&2
    exit 1
}
debs=("$scratch"/package/driver-card-download_"$version"_*.deb)
[ -f "${debs[0]}" ] || { echo "no package for version $version" >&2; exit 1; }
deb=${debs[0]}

fail() {
    echo "$*" >&2
    exit 1
}
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $depends == *libpcsclite1* ]] || fail "Depends lacks libpcsclite1: $depends"
[[ $recommends == *pcscd* && $recommends == *libccid* ]] || fail "Recommends lacks pcscd or libccid: $recommends"

dpkg -x "$deb" "$scratch/root"
tool=$scratch/root/usr/bin/driver-card-download
[ -s "$scratch/root/usr/share/man/man1/driver-card-download.1.gz" ] || fail "the manual page is not installed"

# The depot station: its unit, its system user and its polkit rule, installed where systemd and polkit look.
contents=$(dpkg -c "$deb")
for file in ./usr/lib/systemd/system/driver-card-download-station.service \
    ./usr/lib/sysusers.d/driver-card-download.conf \
    ./usr/share/polkit-1/rules.d/60-driver-card-download.rules; do
    grep -qE " $file\$" <<<"$contents" || fail "the package lacks $file"
done
# The sysusers file makes the user and its group, as systemd-sysusers would on the machine.
if command -v systemd-sysusers >/dev/null; then
    mkdir -p "$scratch/root/etc"
    systemd-sysusers --root="$scratch/root" "$scratch/root/usr/lib/sysusers.d/driver-card-download.conf"
    grep -qE '^driver-card-download:x:[0-9]+:[0-9]+:[^:]*:/var/lib/driver-card-download:' "$scratch/root/etc/passwd" \
        || fail "systemd-sysusers made no station user: $(cat "$scratch/root/etc/passwd")"
    grep -q '^driver-card-download:' "$scratch/root/etc/group" || fail "systemd-sysusers made no station group"
fi
# The maintainer script makes the user but enables and starts nothing.
dpkg-deb -e "$deb" "$scratch/control"
[ -x "$scratch/control/postinst" ] || fail "the package has no executable postinst"
sh -n "$scratch/control/postinst" || fail "the postinst is not valid sh"
grep -q "systemd-sysusers" "$scratch/control/postinst" || fail "the postinst does not make the station user"
! grep -qE "systemctl +(enable|start)|deb-systemd" "$scratch/control/postinst" || fail "the postinst enables or starts a unit"

# No PC/SC service is reachable: --version must not need one.
out=$(PCSCLITE_CSOCK_NAME="$scratch/none" "$tool" --version)
[ "$out" = "driver-card-download $version" ] || fail "installed tool says: $out"
echo "installed $(basename "$deb"): $out"
