#!/usr/bin/env bash
# The interrupt tests of dbghost_program_test with the console's own Ctrl-C
# and Ctrl-Break. Wine gives a program a console only on a terminal, so the
# run gets one from script(1); its exit code is the test program's.
#   dbghost_console_interrupt_test.sh <script> <dbghost_program_test.exe>
set -uo pipefail
script=$1 program=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$script" -qec "wine '$program' --gtest_filter='DbghostInterrupt.*' --gtest_color=no" "$log" < /dev/null > /dev/null 2>&1
status=$?
# The terminal's cursor and erase sequences removed.
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$log"
exit $status
