#!/usr/bin/env bash
# The example --exec upload script against a local HTTP PUT server: a download that verified (or verified
# with a warning) arrives whole, with the credentials from the file; one that failed its check is not
# sent; a wrong password and a second upload of the same name fail with a message and leave the server's
# file as it was.
#
#   upload-example.sh SCRIPT
set -euo pipefail
script=$1
here=$(dirname "$0")

fail() {
    echo "$*" >&2
    exit 1
}
command -v curl >/dev/null || fail "curl is not installed (scripts/install-deps installs it)"
scratch=$(mktemp -d)
server=
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/served" "$scratch/depot"

python3 "$here/put-server.py" "$scratch/served" "$scratch/port" depot-upload 's3cret-pass' 2>"$scratch/server.log" &
server=$!
for _ in $(seq 50); do
    [ -s "$scratch/port" ] && break
    sleep 0.1
done
[ -s "$scratch/port" ] || fail "the PUT server did not start: $(cat "$scratch/server.log")"
url=http://127.0.0.1:$(cat "$scratch/port")/tachograph

printf 'machine 127.0.0.1\nlogin depot-upload\npassword s3cret-pass\n' >"$scratch/upload.netrc"
printf 'machine 127.0.0.1\nlogin depot-upload\npassword wrong\n' >"$scratch/wrong.netrc"
chmod 0600 "$scratch"/*.netrc
head -c 26360 /dev/urandom >"$scratch/depot/C_20261213_0519_E_ALPHA_D000001234567801.ddd"
head -c 4096 /dev/urandom >"$scratch/depot/C_20261213_0520_J_BETA_D000009999999901.ddd"
head -c 4096 /dev/urandom >"$scratch/depot/C_20261213_0521_K_GAMMA_D000005555555501.ddd.unverified"

# credentials file, download, outcome, expected status, expected output, file expected on the server
cases=(
    "upload.netrc|C_20261213_0519_E_ALPHA_D000001234567801.ddd|verified|0|uploaded C_20261213_0519_E_ALPHA_D000001234567801.ddd|yes"
    "upload.netrc|C_20261213_0520_J_BETA_D000009999999901.ddd|warning|0|uploaded C_20261213_0520_J_BETA_D000009999999901.ddd|yes"
    "upload.netrc|C_20261213_0521_K_GAMMA_D000005555555501.ddd.unverified|failed|0|not uploaded (failed): $scratch/depot/C_20261213_0521_K_GAMMA_D000005555555501.ddd.unverified|no"
    "wrong.netrc|C_20261213_0520_J_BETA_D000009999999901.ddd|verified|22|The requested URL returned error: 401|yes"
    "upload.netrc|C_20261213_0519_E_ALPHA_D000001234567801.ddd|verified|22|The requested URL returned error: 412|yes"
    "missing.netrc|C_20261213_0520_J_BETA_D000009999999901.ddd|verified|1|cannot read the credentials file $scratch/missing.netrc|yes"
)
for case in "${cases[@]}"; do
    IFS='|' read -r credentials name outcome status expected stored <<<"$case"
    download=$scratch/depot/$name
    set +e
    output=$("$script" "$url" "$scratch/$credentials" "$download" "$outcome" 2>&1)
    got=$?
    set -e
    [ "$got" = "$status" ] || fail "$outcome $name with $credentials: exit $got, not $status: $output"
    [[ $output == *"$expected"* ]] || fail "$outcome $name with $credentials says: $output"
    if [ "$stored" = yes ]; then
        cmp -s "$download" "$scratch/served/$name" || fail "$name is not on the server as it is at the depot"
    else
        [ ! -e "$scratch/served/$name" ] || fail "$name, which failed its check, was uploaded"
    fi
    echo "$outcome with $credentials: exit $got, $output"
done
