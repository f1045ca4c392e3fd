#!/bin/sh
# Makes the second-generation test PKI of the simulated card, one directory per
# curve: a root (the verifiers' trust anchor), a newer root reached only through
# the link certificate, an MSCA_Card key and the card's Card_Sign and Card_MA
# keys, all on that curve. The PEM files are committed; only a missing one is
# made. The certificates (*.bin) are issued anew from the keys each time, with
# the card's own certificate code (ECDSA signatures are not reproducible, so the
# card embeds these files instead of signing its certificates itself).
set -eu
cd "$(dirname "$0")"

for pair in nist-p256:prime256v1 brainpool-p256:brainpoolP256r1 \
            brainpool-p384:brainpoolP384r1 brainpool-p512:brainpoolP512r1; do
    directory=${pair%%:*}
    curve=${pair#*:}
    mkdir -p "$directory"
    for name in root new-root msca card-sign card-ma; do
        [ -f "$directory/$name.pem" ] || openssl genpkey -quiet -algorithm EC \
            -pkeyopt ec_paramgen_curve:"$curve" -pkeyopt ec_param_enc:named_curve -out "$directory/$name.pem"
    done
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sources=../..
${CXX:-c++} -std=c++20 -Wall -Wextra -Wpedantic -Werror -I"$sources" -I"$sources/../openssl" -o "$work/issue-certificates" \
    issue-certificates.cpp "$sources/ByteWriter.cpp" "$sources/Curves.cpp" "$sources/EcKey.cpp" \
    "$sources/G2Certificate.cpp" "$sources/G2Pki.cpp" -lcrypto
"$work/issue-certificates" .
