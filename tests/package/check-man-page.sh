#!/usr/bin/env bash
# The manual page renders without groff warnings, names the project's
# version, and documents every option that the tool's --help shows.
#
#   check-man-page.sh MAN_PAGE VERSION TOOL
set -euo pipefail
page=$1
version=$2
tool=$3

fail() {
    echo "$*" >&2
    exit 1
}
warnings=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
grep -q "^\.TH .*\"driver-card-download $version\"" "$page" || fail "the .TH line does not name version $version"

rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
options=$(PCSCLITE_CSOCK_NAME=/nonexistent "$tool" --help | grep -oE -- '--[a-z-]+' | sort -u)
[ -n "$options" ] || fail "--help shows no options"
for option in $options; do
    grep -qF -- "$option" <<<"$rendered" || fail "the manual page does not document $option"
done
for status in 0 1 2 3 64 130 143; do
    grep -qE "^ +$status +[A-Z]" <<<"$rendered" || fail "the manual page does not explain exit status $status"
done
