#!/usr/bin/env bash
# The simulated chip remembers, under wine: what one dbghost --simulate run
# programs, the next run (another process) verifies and reads back, through
# the same family of drivers and through the other (the simulated tool DLLs
# and the stand-in jvm.dll keep one image per chip in PD_SIM_CHIP_DIR);
# "erase" persists, --simulate-fresh starts from an erased chip, and a chip
# the simulators do not know is a usage error in both families.
#   dbghost_simulate_chip_test.sh <dist folder>
set -uo pipefail
dist=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0
printf ':04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n' > "$work/demo.hex"
printf ':0400000001020304F2\r\n:00000001FF\r\n' > "$work/other.hex"
printf '%s\n' "rom 0 4" "rom 0x200 2" > "$work/dump.txt"
mkdir "$work/chips"
export PD_SIM_CHIP_DIR="Z:${work//\//\\}\\chips"
dbghost() { (cd "$work" && wine "$dist/dbghost.exe" "$@" 2>"$work/err" >"$work/out"); }
# expect <exit code> <what> <driver> <dbghost arguments after the driver>...
expect() {
  local want=$1 what=$2 dll=$3
  shift 3
  dbghost --driver "$dist/$dll.dll" --chip PIC18F4550 --quiet "$@"
  local code=$?
  [ $code -eq "$want" ] || fail "$what: exit $code, expected $want: $(cat "$work/err")"
}

# One family, two runs.
expect 0 "ntb_t3 programs" ntb_t3 --simulate program demo.hex
[ -f "$work/chips/PIC18F4550.chip" ] || fail "no chip image after programming: $(ls "$work/chips")"
expect 0 "a second ntb_t3 run verifies" ntb_t3 --simulate verify demo.hex
expect 0 "a third ntb_t3 run reads back" ntb_t3 --simulate read back.hex
srec_cmp "$work/demo.hex" -intel -fill 0xFF 0 0x8000 "$work/back.hex" -intel -crop 0 0x8000 \
  || fail "the read-back of a later run differs from what the first programmed"
expect 6 "the programmed chip is not blank in a later run" ntb_t3 --simulate blank

# Across families (the Java-bridge drivers neither verify nor read back, so
# they dump memory): what ntb_t3 programmed, jbr_t1 reads; what jbr_t1
# programs and writes, ntb_t2 verifies and reads.
expect 0 "jbr_t1 dumps what ntb_t3 programmed" jbr_t1 --simulate script dump.txt
[ "$(tr -d '\r' < "$work/out")" = $'> rom 0 4\n0000: AA 55 CC 33                                      |.U.3|\n> rom 0x200 2\n0200: 12 34                                            |.4|' ] \
  || fail "jbr_t1 dump of what ntb_t3 programmed: $(cat "$work/out")"
expect 0 "jbr_t1 programs" jbr_t1 --simulate program other.hex
expect 0 "jbr_t1 writes the EEPROM" jbr_t1 --simulate write-eeprom 5 0xAB
expect 0 "ntb_t2 verifies what jbr_t1 programmed" ntb_t2 --simulate verify other.hex
expect 4 "ntb_t2 finds the earlier program gone" ntb_t2 --simulate verify demo.hex
expect 0 "ntb_t2 reads the EEPROM jbr_t1 wrote" ntb_t2 --simulate eeprom 4 2
tr -d '\r' < "$work/out" | grep -qx '0004: FF AB                                            |..|' || fail "ntb_t2 EEPROM dump: $(cat "$work/out")"

# Erase persists; --simulate-fresh starts from an erased chip.
expect 0 "ntb_t3 erases" ntb_t3 --simulate erase
expect 0 "the erased chip is blank in a later run" ntb_t3 --simulate blank
expect 0 "ntb_t3 programs again" ntb_t3 --simulate program demo.hex
expect 4 "--simulate-fresh starts erased (native)" ntb_t3 --simulate-fresh verify demo.hex
expect 0 "... and stays erased" ntb_t3 --simulate blank
expect 0 "jbr_t1 programs again" jbr_t1 --simulate program demo.hex
expect 0 "--simulate-fresh starts erased (Java bridge)" jbr_t1 --simulate-fresh rom 0 4
tr -d '\r' < "$work/out" | grep -qx '0000: FF FF FF FF                                      |....|' || fail "jbr_t1 --simulate-fresh dump: $(cat "$work/out")"
expect 0 "... and stays erased" ntb_t3 --simulate blank
ls "$work/chips" | grep -v '^PIC18F4550\.chip$' | grep -q . && fail "files other than the image left: $(ls "$work/chips")"

# A chip the simulators do not know: a usage error naming the chips they know.
for dll in ntb_t3 jbr_t1; do
  dbghost --driver "$dist/$dll.dll" --chip FOO --simulate --quiet program demo.hex
  code=$?
  [ $code -eq 2 ] || fail "$dll --chip FOO: exit $code, expected 2: $(cat "$work/err")"
  grep -q "PIC18F452, PIC18F4550, dsPIC30F4011, PIC18F24J10, PIC16F877A, PIC18F8722" "$work/err" \
    || fail "$dll --chip FOO: the known chips are not listed: $(cat "$work/err")"
done
[ -f "$work/chips/FOO.chip" ] && fail "an image was kept for the unknown chip"
exit $status
