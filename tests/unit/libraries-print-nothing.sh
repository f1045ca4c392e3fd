#!/bin/sh
# The libraries report and let the tool print: no code under them writes to the standard outputs, by stream,
# stdio, perror or write(2) on descriptor 1 or 2.
# Usage: libraries-print-nothing.sh SOURCE_DIR
cd "$1" || exit 2
status=0
grep -rnE 'std::(cout|cerr|clog)|[^sn]printf *\(|\bputs *\(|\bputchar *\(|\bperror *\(|\bfputs *\(|\bstd(out|err)\b|write *\( *(1|2|STDOUT_FILENO|STDERR_FILENO) *,' \
    driver-card/ libzizu-rav/ pcsc-extensions/ || status=$?
case $status in
0) echo "these write to the standard outputs; report to the caller instead" >&2; exit 1 ;;
1) exit 0 ;;
*) exit 2 ;;
esac
