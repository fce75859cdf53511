#!/bin/sh
# The uploads written by ntb_session_test, read back by srec_cat (an
# independent Intel HEX reader) and compared with the simulated target's
# memories that the test saved beside them: program memory, data EEPROM and
# configuration memory, for a 16-bit core (family-6 addressing) and a
# mid-range chip (EEPROM bytes as words at 0x4200, the fillers all 0x00). A
# file may hold nothing outside those ranges.
set -e
dir="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: > "$work/none.bin"

# <session> <range>...: srec_cat finds no data outside the ranges.
nothing_else() {
  session=$1
  shift
  srec_cat "$session/upload.hex" -intel -exclude "$@" -o "$work/rest.bin" -binary
  cmp "$work/rest.bin" "$work/none.bin" || { echo "$session: data outside the chip's memories"; exit 1; }
}

found=0
for session in "$dir"/ntb_session_ntb_t*; do
  [ -f "$session/upload.hex" ] || continue
  found=$((found + 1))
  srec_cat "$session/upload.hex" -intel -crop 0 0x10000 -o "$session/program.srec.bin" -binary
  cmp "$session/program.srec.bin" "$session/program.bin"
  srec_cat "$session/upload.hex" -intel -crop 0xFFF800 0x1000000 -offset -0xFFF800 -o "$session/eeprom.srec.bin" -binary
  cmp "$session/eeprom.srec.bin" "$session/eeprom.bin"
  srec_cat "$session/upload.hex" -intel -crop 0x1F00000 0x1F00018 -offset -0x1F00000 -o "$session/config.srec.bin" -binary
  cmp "$session/config.srec.bin" "$session/config.bin"
  nothing_else "$session" 0 0x10000 0xFFF800 0x1000000 0x1F00000 0x1F00018
  echo "$session: upload matches the target"
done
[ "$found" -eq 3 ] || { echo "expected three uploads of the 16-bit core, found $found"; exit 1; }

found=0
for session in "$dir"/ntb_pic16_ntb_t*; do
  [ -f "$session/upload.hex" ] || continue
  found=$((found + 1))
  srec_cat "$session/upload.hex" -intel -crop 0 0x4000 -o "$session/program.srec.bin" -binary
  cmp "$session/program.srec.bin" "$session/program.bin"
  # Every other byte from 0x4200: the EEPROM's bytes; the ones between: fillers.
  srec_cat "$session/upload.hex" -intel -crop 0x4200 0x4400 -offset -0x4200 -split 2 0 1 \
    -o "$session/eeprom.srec.bin" -binary
  cmp "$session/eeprom.srec.bin" "$session/eeprom.bin"
  srec_cat "$session/upload.hex" -intel -crop 0x4200 0x4400 -offset -0x4200 -split 2 1 1 \
    -o "$session/fillers.srec.bin" -binary
  head -c 256 /dev/zero > "$work/zeros.bin"
  cmp "$session/fillers.srec.bin" "$work/zeros.bin"
  srec_cat "$session/upload.hex" -intel -crop 0x400E 0x4010 -offset -0x400E -o "$session/config.srec.bin" -binary
  cmp "$session/config.srec.bin" "$session/config.bin"
  nothing_else "$session" 0 0x4000 0x400E 0x4010 0x4200 0x4400
  echo "$session: mid-range upload matches the target"
done
[ "$found" -eq 3 ] || { echo "expected three uploads of the mid-range chip, found $found"; exit 1; }
