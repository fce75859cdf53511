#!/usr/bin/env bash
# The simulated chip remembers, under wine: what one dbghost --simulate run
# programs, the next run (another process) verifies and reads back, through
# the same family of drivers and through the other (the simulated tool DLLs
# and the stand-in jvm.dll keep one image per chip in PD_SIM_CHIP_DIR);
# "erase" persists, --simulate-fresh starts from an erased chip, a chip the
# simulators do not know is a usage error in both families, and without
# PD_SIM_CHIP_DIR the images live in %LOCALAPPDATA%\pd-sim-chips.
#   dbghost_simulate_chip_test.sh <dist folder> <own_folders_run.exe>
set -uo pipefail
dist=$1
own=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0
printf ':04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n' > "$work/demo.hex"
printf ':0400000001020304F2\r\n:00000001FF\r\n' > "$work/other.hex"
printf '%s\n' "rom 0 4" "rom 0x200 2" > "$work/dump.txt"
# A program with the id locations (0x200000) set, and one whose last id byte differs.
printf ':020000040020DA\r\n:080000000102030405060708D4\r\n:020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n' > "$work/ids.hex"
printf ':020000040020DA\r\n:080000000102030405060709D3\r\n:020000040000FA\r\n:0100000012ED\r\n:00000001FF\r\n' > "$work/ids9.hex"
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
[ "$(tr -d '\r' < "$work/out")" = $'> rom 0 4\n0000: AA 55 CC 33\n> rom 0x200 2\n0200: 12 34' ] \
  || fail "jbr_t1 dump of what ntb_t3 programmed: $(cat "$work/out")"
expect 0 "jbr_t1 programs" jbr_t1 --simulate program other.hex
expect 0 "jbr_t1 writes the EEPROM" jbr_t1 --simulate write-eeprom 5 0xAB
expect 0 "ntb_t2 verifies what jbr_t1 programmed" ntb_t2 --simulate verify other.hex
expect 4 "ntb_t2 finds the earlier program gone" ntb_t2 --simulate verify demo.hex
expect 0 "ntb_t2 reads the EEPROM jbr_t1 wrote" ntb_t2 --simulate eeprom 4 2
tr -d '\r' < "$work/out" | grep -qx '0004: FF AB' || fail "ntb_t2 EEPROM dump: $(cat "$work/out")"

# The id locations across families: what jbr_t1 programs into them, ntb_t3
# verifies (and finds a differing id byte); what ntb_t3 programs, the image
# holds for the next run of either family.
expect 0 "jbr_t1 programs the id locations" jbr_t1 --simulate program ids.hex
tr -d '\r' < "$work/chips/PIC18F4550.chip" | grep -A1 -x 'space idloc 8' | grep -qx '0102030405060708' \
  || fail "the image does not hold the id locations jbr_t1 programmed: $(grep -A1 idloc "$work/chips/PIC18F4550.chip")"
expect 0 "ntb_t3 verifies the id locations jbr_t1 programmed" ntb_t3 --simulate verify ids.hex
expect 4 "ntb_t3 finds an id byte that differs" ntb_t3 --simulate verify ids9.hex
expect 0 "ntb_t3 programs other id locations" ntb_t3 --simulate program ids9.hex
tr -d '\r' < "$work/chips/PIC18F4550.chip" | grep -A1 -x 'space idloc 8' | grep -qx '0102030405060709' \
  || fail "the image does not hold the id locations ntb_t3 programmed: $(grep -A1 idloc "$work/chips/PIC18F4550.chip")"
expect 4 "ntb_t2 finds the earlier id locations gone" ntb_t2 --simulate verify ids.hex
expect 0 "ntb_t3 erases the id locations" ntb_t3 --simulate erase
tr -d '\r' < "$work/chips/PIC18F4550.chip" | grep -A1 -x 'space idloc 8' | grep -qx 'FFFFFFFFFFFFFFFF' \
  || fail "the id locations are not erased: $(grep -A1 idloc "$work/chips/PIC18F4550.chip")"

# Erase persists; --simulate-fresh starts from an erased chip.
expect 0 "ntb_t3 erases" ntb_t3 --simulate erase
expect 0 "the erased chip is blank in a later run" ntb_t3 --simulate blank
expect 0 "ntb_t3 programs again" ntb_t3 --simulate program demo.hex
expect 4 "--simulate-fresh starts erased (native)" ntb_t3 --simulate-fresh verify demo.hex
expect 0 "... and stays erased" ntb_t3 --simulate blank
expect 0 "jbr_t1 programs again" jbr_t1 --simulate program demo.hex
expect 0 "--simulate-fresh starts erased (Java bridge)" jbr_t1 --simulate-fresh rom 0 4
tr -d '\r' < "$work/out" | grep -qx '0000: FF FF FF FF' || fail "jbr_t1 --simulate-fresh dump: $(cat "$work/out")"
expect 0 "... and stays erased" ntb_t3 --simulate blank
ls "$work/chips" | grep -v '^PIC18F4550\.chip$' | grep -q . && fail "files other than the image left: $(ls "$work/chips")"

# Without PD_SIM_CHIP_DIR the chips live in %LOCALAPPDATA%\pd-sim-chips: a
# folder of this test's own, handed in through own_folders_run (wine sets
# LOCALAPPDATA itself, whatever the environment says).
mkdir "$work/local"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
localrun() {  # <driver> <dbghost arguments after the driver>...
  local dll=$1
  shift
  (cd "$work" && env -u PD_SIM_CHIP_DIR wine "$own" "LOCALAPPDATA=$(winpath "$work/local")" \
     "$(winpath "$dist/dbghost.exe")" --driver "$(winpath "$dist/$dll.dll")" --chip PIC18F4550 --quiet "$@" \
     2>"$work/err" >"$work/out")
}
localrun ntb_t3 --simulate-fresh program demo.hex || fail "ntb_t3 programs with the default chip folder: $(cat "$work/err")"
image="$work/local/pd-sim-chips/PIC18F4550.chip"
[ -f "$image" ] || fail "no image in %LOCALAPPDATA%\\pd-sim-chips: $(find "$work/local")"
tr -d '\r' < "$image" 2>/dev/null | grep -A1 -x 'space program 32768' | grep -q '^AA55CC33' \
  || fail "the default folder's image does not hold the program"
localrun jbr_t1 --simulate rom 0 4 || fail "jbr_t1 dumps with the default chip folder: $(cat "$work/err")"
tr -d '\r' < "$work/out" | grep -qx '0000: AA 55 CC 33' || fail "jbr_t1 dump from the default folder: $(cat "$work/out")"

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
