#!/usr/bin/env bash
# Builds the Debian package from a built tree into DIR, for the tests that install it.
#
#   build-package.sh BUILD_DIR DIR
set -euo pipefail
build=$1
out=$2

rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") || {
    cat "$out/cpack.log" >&2
    exit 1
}
ls "$out"/*.deb
