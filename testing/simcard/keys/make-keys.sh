#!/bin/sh
# Makes the test PKI of the simulated card: a root (European) key, a member-state
# key and the card's key, RSA-1024 each. The PEM files are committed; run this only
# to recreate a missing one. root-public.bin is always rebuilt from root.pem: the
# root's key identifier, modulus and exponent (8 + 128 + 8 bytes), as a download
# verifier takes it.
set -eu
cd "$(dirname "$0")"

for name in root member-state card; do
    [ -f "$name.pem" ] || openssl genpkey -quiet -algorithm RSA \
        -pkeyopt rsa_keygen_bits:1024 -pkeyopt rsa_keygen_pubexp:65537 -out "$name.pem"
done

# Must match ROOT_KEY_ID in CardIdentity.h.
root_key_id=fd54535401ffff01
modulus=$(openssl rsa -in root.pem -noout -modulus | sed 's/^Modulus=//')
exponent=0000000000010001
[ "${#modulus}" -eq 256 ] || { echo "root modulus is not 128 bytes" >&2; exit 1; }
printf '%s%s%s' "$root_key_id" "$modulus" "$exponent" | xxd -r -p > root-public.bin
