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

# No PC/SC service is reachable: --version must not need one.
out=$(PCSCLITE_CSOCK_NAME="$scratch/none" "$tool" --version)
[ "$out" = "driver-card-download $version" ] || fail "installed tool says: $out"
echo "installed $(basename "$deb"): $out"
