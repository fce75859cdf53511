#!/bin/sh
# The uploads written by ntb_session_test, read back by srec_cat (an
# independent Intel HEX reader) and compared with the simulated target's
# memories that the test saved beside them: program memory, data EEPROM
# (family-6 addressing) and configuration memory.
set -e
dir="$1"
found=0
for session in "$dir"/ntb_session_ntb_t*; do
  [ -f "$session/upload.hex" ] || continue
  found=$((found + 1))
  srec_cat "$session/upload.hex" -intel -crop 0 0x10000 -o "$session/program.srec.bin" -binary
  cmp "$session/program.srec.bin" "$session/program.bin"
  srec_cat "$session/upload.hex" -intel -crop 0xFFF800 0xFFFC00 -offset -0xFFF800 -o "$session/eeprom.srec.bin" -binary
  cmp "$session/eeprom.srec.bin" "$session/eeprom.bin"
  srec_cat "$session/upload.hex" -intel -crop 0x1F00000 0x1F00018 -offset -0x1F00000 -o "$session/config.srec.bin" -binary
  cmp "$session/config.srec.bin" "$session/config.bin"
  echo "$session: upload matches the target"
done
[ "$found" -eq 3 ] || { echo "expected three uploads, found $found"; exit 1; }
