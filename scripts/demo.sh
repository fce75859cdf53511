#!/usr/bin/env bash
# A short demo of dbghost against the simulators (no hardware): program,
# verify and read back a small HEX file, then run to a breakpoint, on one
# driver of each family; then three boards on a production line, each with
# its own serial number. Run after the win32 build (./scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX="$PWD/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Two words at 0 and one at 0x200 of a PIC18F4550's program memory.
printf ':04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n' > "$work/demo.hex"
dbghost() { (cd "$work" && wine "$OLDPWD/dist/dbghost.exe" "$@"); }

run() {  # run <dll> <script lines...>
  local dll=$1; shift
  printf '%s\n' "$@" > "$work/session.txt"
  echo "== dbghost --driver dist/$dll --chip PIC18F4550 --simulate script session.txt"
  dbghost --driver "$PWD/dist/$dll" --chip PIC18F4550 --simulate script session.txt 2>&1 | tr -d '\r'
}

if [ -f dist/sim/ICD3API.dll ]; then
  run ntb_t3.dll "program demo.hex" "read readback.hex" "break 0x200" "go" "ram 0x20 4"
  # The read-back holds the whole program memory, erased bytes as 0xFF.
  if srec_cmp "$work/demo.hex" -intel -fill 0xFF 0 0x8000 "$work/readback.hex" -intel -crop 0 0x8000 \
      >/dev/null 2>&1; then
    echo "srec_cmp: the read-back program memory equals demo.hex"
  else
    echo "srec_cmp: the read-back file differs from demo.hex" >&2
  fi
  # Three boards, each its own serial number (BCD in EEPROM at 0x10), with
  # the line's state and production log in the work folder.
  printf '%s\n' "[serial]" "memory = eeprom" "address = 0x10" "bytes = 4" "encoding = bcd" "first = 20260001" \
    "state = line.state" "log = line.csv" > "$work/line.ini"
  echo "== dbghost --driver dist/ntb_t3.dll --chip PIC18F4550 --simulate --repeat 3 --station demo program demo.hex --serial line.ini"
  dbghost --driver "$PWD/dist/ntb_t3.dll" --chip PIC18F4550 --simulate --quiet --repeat 3 --station demo \
    program demo.hex --serial line.ini 2>&1 | tr -d '\r'
  echo "== line.csv"
  tr -d '\r' < "$work/line.csv"
else
  echo "== ntb_t3.dll: skipped, the simulated ICD3API.dll is not in dist/sim"
fi
# The MPLAB X family checks what it programs itself and cannot read a chip
# back into a file: program memory is read through the debugger instead.
run jbr_t1.dll "program demo.hex" "rom 0 4" "rom 0x200 2" "break 0x200" "go" "step"
