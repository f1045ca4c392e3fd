#!/usr/bin/env bash
# Unpacks the Debian package into a scratch root as dpkg would install it, checks what it ships, and runs
# the installed tool.
#
#   install-and-run.sh PACKAGE_DIR VERSION
set -euo pipefail
package_dir=$1
version=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

debs=("$package_dir"/driver-card-download_"$version"_*.deb)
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
# The unit starts the tool where the package puts it.
grep -qx 'ExecStart=/usr/bin/driver-card-download --watch --output /var/lib/driver-card-download' \
    "$scratch/root/usr/lib/systemd/system/driver-card-download-station.service" || fail "the unit does not start /usr/bin/driver-card-download"

# The roots directory is there and empty: any file in it would be read, or skipped with a line, on every download.
[ -d "$scratch/root/etc/driver-card-download/roots" ] || fail "the package lacks /etc/driver-card-download/roots/"
[ -z "$(ls -A "$scratch/root/etc/driver-card-download/roots")" ] || fail "/etc/driver-card-download/roots/ is not empty"

doc=$scratch/root/usr/share/doc/driver-card-download
for file in copyright README.roots examples/upload-webdav examples/upload.netrc; do
    [ -s "$doc/$file" ] || fail "the package lacks /usr/share/doc/driver-card-download/$file"
done
[ -x "$doc/examples/upload-webdav" ] || fail "the example upload script is not executable"
# Machine-readable copyright: the format line, the project's licence, and the European roots built into the verifier.
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
grep -qx 'License: BSD-3-Clause' "$doc/copyright" || fail "the copyright file does not declare BSD-3-Clause"
grep -qx 'Files: verifier/roots/\*' "$doc/copyright" || fail "the copyright file has no stanza for the European roots"
for root in "$(dirname "$0")"/../../verifier/roots/*; do
    grep -qF "$(basename "$root")" "$doc/copyright" || fail "the copyright file does not name $(basename "$root")"
done
# A native version's changelog is changelog.gz, and its latest entry is this version.
[ ! -e "$doc/changelog.Debian.gz" ] || fail "a native version ships changelog.Debian.gz"
head -1 <(zcat "$doc/changelog.gz") | grep -q "^driver-card-download ($version) " \
    || fail "changelog.gz does not begin with version $version: $(zcat "$doc/changelog.gz" | head -1)"

# The sysusers file makes the user and its group, as systemd-sysusers would on the machine.
if command -v systemd-sysusers >/dev/null; then
    mkdir -p "$scratch/root/etc"
    systemd-sysusers --root="$scratch/root" "$scratch/root/usr/lib/sysusers.d/driver-card-download.conf"
    grep -qE '^driver-card-download:x:[0-9]+:[0-9]+:[^:]*:/var/lib/driver-card-download:' "$scratch/root/etc/passwd" \
        || fail "systemd-sysusers made no station user: $(cat "$scratch/root/etc/passwd")"
    grep -q '^driver-card-download:' "$scratch/root/etc/group" || fail "systemd-sysusers made no station group"
fi
# The maintainer scripts are valid sh (the dpkg cycle test runs them). Nothing in the package enables the
# wait for a synchronised clock: on a depot box without a network the station would never start.
dpkg-deb -e "$deb" "$scratch/control"
for script in postinst prerm postrm; do
    [ -x "$scratch/control/$script" ] || fail "the package has no executable $script"
    sh -n "$scratch/control/$script" || fail "the $script is not valid sh"
done
! grep -rq "time-wait-sync" "$scratch/control" "$scratch/root/usr/lib/systemd" || fail "the package enables systemd-time-wait-sync"

# No PC/SC service is reachable: --version must not need one.
out=$(PCSCLITE_CSOCK_NAME="$scratch/none" "$tool" --version)
[ "$out" = "driver-card-download $version" ] || fail "installed tool says: $out"
echo "installed $(basename "$deb"): $out"
