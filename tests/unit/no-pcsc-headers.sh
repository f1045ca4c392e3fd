#!/bin/sh
# Product code outside the access layer reaches PC/SC through the layer only: none of it includes a PC/SC header.
# Usage: no-pcsc-headers.sh SOURCE_DIR
cd "$1" || exit 2
status=0
grep -rlE '#include *[<"](winscard|pcsclite|reader|wintypes)\.h' tool/ driver-card/ pcsc-extensions/ || status=$?
case $status in
0) echo "these include a PC/SC header instead of going through libzizu-rav" >&2; exit 1 ;;
1) exit 0 ;;
*) exit 2 ;;
esac
