#!/usr/bin/env bash
# dbghost --simulate on the three MPLAB 8 tool API drivers, under wine, against
# the simulated tool DLLs: a program downloaded and verified is read back to
# an Intel HEX file that srec_cmp (an independent reader) finds equal to it,
# the run stops at the breakpoint, and what the tool cannot do is refused
# before connecting (exit 2) with what to use instead; the ICD 2 programs
# without a verify and exits 0.
#   dbghost_simulate_native_test.sh <dist folder>
set -uo pipefail
dist=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The simulated chips keep their memories in this test's own folder.
export PD_SIM_CHIP_DIR="Z:${work//\//\\}"
fail() { echo "FAIL: $*"; status=1; }
status=0
printf ':04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n' > "$work/demo.hex"
dbghost() { (cd "$work" && wine "$dist/dbghost.exe" "$@"); }

for dll in ntb_t2 ntb_t3; do
  printf '%s\n' "program demo.hex" "read back.hex" "break 0x200" "go" "rom 0x200 2" > "$work/session.txt"
  out=$(dbghost --driver "$dist/$dll.dll" --chip PIC18F4550 --simulate --quiet script session.txt 2>"$work/err")
  code=$?
  [ $code -eq 0 ] || fail "$dll: exit $code: $(cat "$work/err")"
  # Under --simulate the plan of each program comes first.
  expected=$'plan for demo.hex on PIC18F4550:\n  program  6 bytes: 0x000000-0x000003 0x000200-0x000201\n  crc32    0xBA405D81\n  erase    not asked by dbghost; the tool may erase as it programs (put erase first to be sure)\n  verify   every byte of the file, after programming\n> program demo.hex\nprogrammed demo.hex\nverified demo.hex\n> read back.hex\nread back to back.hex\n> break 0x200\nbreakpoint at 0x0200\n> go\nhalted at 0x0200 (breakpoint)\n> rom 0x200 2\n0200: 12 34                                            |.4|'
  [ "$(printf '%s' "$out" | tr -d '\r')" = "$expected" ] || fail "$dll: transcript was:"$'\n'"$out"
  # The read-back holds the whole program memory, erased bytes as 0xFF.
  srec_cmp "$work/demo.hex" -intel -fill 0xFF 0 0x8000 "$work/back.hex" -intel -crop 0 0x8000 \
    || fail "$dll: the read-back program memory differs from demo.hex"
  rm -f "$work/back.hex"
done

# A mid-range chip: its data EEPROM is a word per byte in the HEX file at
# 0x4200; what was programmed reads back there, and the program words at
# twice their address.
printf '%s\r\n' ':040000008C308316A7' ':02400E00723FFF' ':0642000011002200330052' ':00000001FF' > "$work/demo16.hex"
for dll in ntb_t2 ntb_t3; do
  printf '%s\n' "program demo16.hex" "read back16.hex" "eeprom 0 4" > "$work/session16.txt"
  out=$(dbghost --driver "$dist/$dll.dll" --chip PIC16F877A --simulate --quiet script session16.txt 2>"$work/err")
  code=$?
  [ $code -eq 0 ] || fail "$dll PIC16F877A: exit $code: $(cat "$work/err")"
  printf '%s' "$out" | tr -d '\r' | grep -qx '0000: 11 22 33 FF                                      |."3.|' || fail "$dll PIC16F877A: EEPROM dump: $out"
  srec_cmp "$work/demo16.hex" -intel -crop 0 0x4000 -fill 0xFF 0 0x4000 "$work/back16.hex" -intel -crop 0 0x4000 \
    || fail "$dll PIC16F877A: the read-back program memory differs from demo16.hex"
  srec_cmp "$work/demo16.hex" -intel -crop 0x4200 0x4400 -offset -0x4200 -split 2 0 1 -fill 0xFF 0 0x100 \
    "$work/back16.hex" -intel -crop 0x4200 0x4400 -offset -0x4200 -split 2 0 1 \
    || fail "$dll PIC16F877A: the read-back EEPROM differs from demo16.hex"
  srec_cmp "$work/demo16.hex" -intel -crop 0x400E 0x4010 "$work/back16.hex" -intel -crop 0x400E 0x4010 \
    || fail "$dll PIC16F877A: the read-back configuration word differs from demo16.hex"
  rm -f "$work/back16.hex"
done

# The ICD 2 cannot verify: refused before connecting (2), with what to use
# instead; its program exits 0 once programming succeeded, and says so.
dbghost --driver "$dist/ntb_t1.dll" --chip PIC18F4550 --simulate --quiet verify demo.hex >/dev/null 2>"$work/err"
code=$?
[ $code -eq 2 ] || fail "ntb_t1 verify: exit $code, expected 2"
grep -q "^dbghost: verify demo.hex: the ICD 2 (ntb_t1) cannot verify: .*read <out.hex> reads the chip back" "$work/err" ||
  fail "ntb_t1 verify: no reason: $(cat "$work/err")"
out=$(dbghost --driver "$dist/ntb_t1.dll" --chip PIC18F4550 --simulate --quiet program demo.hex 2>"$work/err")
code=$?
[ $code -eq 0 ] || fail "ntb_t1 program: exit $code, expected 0: $(cat "$work/err")"
printf '%s' "$out" | tr -d '\r' | grep -q '^  verify   not available on ICD 2$' || fail "ntb_t1 plan: $out"
printf '%s' "$out" | tr -d '\r' | grep -qx 'not verified: the ICD 2 cannot verify' || fail "ntb_t1 program: $out"
exit $status
