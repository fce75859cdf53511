#!/usr/bin/env bash
# program --serial under wine with the simulators, both families: each board
# its own number, read back by a later run; RETLW words in program memory; a
# place over the firmware's data refused before anything is written; runs
# killed (SIGKILL) while held in programming and in verifying leave `lost`
# rows for their numbers at the next start and the log accounts for every
# number once; two processes sharing one state file never take one number.
#   dbghost_serial_test.sh <dist folder>
set -uo pipefail
dist=$1
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0
win() { echo "Z:${1//\//\\}"; }
# Program memory only: the serial numbers go into EEPROM or free program memory.
printf ':04000000AA55CC33FE\r\n:00000001FF\r\n' > "$work/fw.hex"
cat > "$work/line.ini" <<'INI'
[serial]
memory = eeprom
address = 0x10
bytes = 4
encoding = binary-le
first = 1000
state = line.state
log = line.csv
INI
mkdir -p "$work/chips"
export PD_SIM_CHIP_DIR=$(win "$work/chips")
# dbghost <driver> <arguments>: exit code in $code, stdout in out, stderr in err.
dbghost() {
  local dll=$1
  shift
  (cd "$work" && wine "$dist/dbghost.exe" --driver "$dist/$dll.dll" --chip PIC18F4550 --quiet "$@" \
     >"$work/out" 2>"$work/err")
  code=$?
}
expect() {  # expect <code> <what> <driver> <arguments>...
  local want=$1 what=$2
  shift 2
  dbghost "$@"
  [ "$code" -eq "$want" ] || fail "$what: exit $code, expected $want: $(cat "$work/err")"
}
out() { tr -d '\r' < "$work/out"; }
# The log's rows for a serial number.
rows() { grep -c "^[^,]*,[^,]*,[^,]*,$1," "$work/line.csv"; }

# Both families: the number goes in, a later run (another family) reads it.
expect 0 "ntb_t3 programs with a serial number" ntb_t3 --simulate program fw.hex --serial line.ini
out | grep -qx 'serial 1000: eeprom 0x0010 <- E8 03 00 00' || fail "ntb_t3 serial line: $(out)"
out | grep -qx '  value    1000 (E8 03 00 00)' || fail "ntb_t3 plan value: $(out)"
expect 0 "jbr_t1 reads the number back" jbr_t1 --simulate eeprom 0x10 4
out | grep -qx '0010: E8 03 00 00  *|.*|' || fail "jbr_t1 EEPROM dump: $(out)"
expect 0 "jbr_t1 programs with the next number" jbr_t1 --simulate program fw.hex --serial line.ini
out | grep -qx 'read back serial 1001' || fail "jbr_t1 read-back: $(out)"
expect 0 "ntb_t2 reads the jbr_t1 number" ntb_t2 --simulate eeprom 0x10 4
out | grep -qx '0010: E9 03 00 00  *|.*|' || fail "ntb_t2 EEPROM dump: $(out)"
[ "$(rows 1000),$(rows 1001)" = "1,1" ] || fail "log rows: $(cat "$work/line.csv")"
grep -q ',1001,E9030000,,0x[0-9A-F]*,pass,0,' "$work/line.csv" || fail "jbr_t1 row: $(cat "$work/line.csv")"

# --line: a board, Enter, a board, q; the prompt and the running counts on stderr.
(cd "$work" && printf '\r\nq\r\n' | wine "$dist/dbghost.exe" --driver "$dist/ntb_t3.dll" --chip PIC18F4550 --quiet \
   --simulate --line program fw.hex --serial line.ini >"$work/out" 2>"$work/err")
code=$?
[ $code -eq 0 ] || fail "--line: exit $code: $(cat "$work/err")"
[ "$(grep -c 'connect the next board and press Enter (q to quit)' "$work/err")" = 2 ] || fail "--line prompts: $(cat "$work/err")"
grep -q 'serial numbers: pass 2, fail 0, lost 0' "$work/err" || fail "--line counts: $(cat "$work/err")"
out | grep -qx 'runs: 2, passed: 2, failed: 0' || fail "--line summary: $(out)"
[ "$(rows 1002),$(rows 1003)" = "1,1" ] || fail "--line rows: $(cat "$work/line.csv")"

# RETLW words in program memory, read back through the rom command.
sed -e 's/memory = eeprom/memory = program/' -e 's/address = 0x10/address = 0x7F00/' -e 's/bytes = 4/bytes = 2/' \
    -e 's/encoding = binary-le/encoding = retlw/' -e 's/first = 1000/first = 0x1234/' \
    -e 's/line.state/retlw.state/' -e 's/line.csv/retlw.csv/' "$work/line.ini" > "$work/retlw.ini"
expect 0 "ntb_t3 programs RETLW words" ntb_t3 --simulate program fw.hex --serial retlw.ini
expect 0 "jbr_t1 reads the words" jbr_t1 --simulate rom 0x7F00 4
out | grep -qx '7F00: 34 0C 12 0C  *|.*|' || fail "RETLW words: $(out)"

# The id locations: no driver export reads them, the tool's verify (native)
# or the tool while it programs (MPLAB X) compares them; the chip image
# holds each number.
printf '[serial]\nmemory = id\naddress = 0x200000\nbytes = 8\nencoding = ascii\nfirst = 12345678\n%s\n' \
  'state = id.state' 'log = id.csv' > "$work/id.ini"
idloc() { tr -d '\r' < "$work/chips/PIC18F4550.chip" | grep -A1 -x 'space idloc 8' | tail -1; }
expect 0 "ntb_t3 programs a number into the id locations" ntb_t3 --simulate program fw.hex --serial id.ini
out | grep -qx "serial 12345678 in the id locations: no driver export reads them back; the tool's verify compared them" \
  || fail "ntb_t3 id: $(out)"
[ "$(idloc)" = 3132333435363738 ] || fail "the image's id locations after ntb_t3: $(idloc)"
expect 0 "jbr_t1 programs the next into the id locations" jbr_t1 --simulate program fw.hex --serial id.ini
[ "$(idloc)" = 3132333435363739 ] || fail "the image's id locations after jbr_t1: $(idloc)"
grep -q ',12345679,3132333435363739,,0x[0-9A-F]*,pass,0,' "$work/id.csv" || fail "id log: $(cat "$work/id.csv")"

# A place over the firmware's data: refused, nothing taken or written.
sed -e 's/address = 0x10/address = 0/' -e 's/memory = eeprom/memory = program/' -e 's/line.state/over.state/' \
    -e 's/line.csv/over.csv/' "$work/line.ini" > "$work/over.ini"
expect 2 "a serial over the firmware's data" ntb_t3 --simulate program fw.hex --serial over.ini
grep -q "overlaps data of the HEX file" "$work/err" || fail "overlap text: $(cat "$work/err")"
[ -e "$work/over.state" ] && fail "a refused run made its state"

# Kills: one held in programming (after the number was taken), one held in
# verifying (the board carries the number), then a clean start.
killed_at() {  # killed_at <function to hold> <text to wait for> <file it appears in>
  printf 'hold=%s %s\nlog=%s\n' "$1" "$(win "$work/never")" "$(win "$work/calls.log")" > "$work/simtool.ini"
  rm -f "$work/calls.log"
  (cd "$work" && PD_SIM_TOOL_SETTINGS=$(win "$work/simtool.ini") exec wine "$dist/dbghost.exe" \
     --driver "$dist/ntb_t3.dll" --chip PIC18F4550 --quiet --simulate program fw.hex --serial line.ini \
     >/dev/null 2>&1) &
  local pid=$!
  pids+=("$pid")
  local i=0
  until grep -q "$2" "$3" 2>/dev/null; do
    sleep 0.1
    i=$((i + 1))
    [ $i -lt 300 ] || { fail "never reached $2 in $3"; break; }
  done
  sleep 0.3
  kill -9 "$pid" || fail "the run held in $1 had ended before the kill"
  wait "$pid" 2>/dev/null
}
killed_at DBTLoadFile 'taken=4 ' "$work/line.state"
grep -q ',1004,' "$work/line.csv" && fail "a row for the killed run's number: $(cat "$work/line.csv")"
# The tool erased the chip before it loads the file.
expect 0 "the board killed before programming" ntb_t3 --simulate eeprom 0x10 4
out | grep -qx '0010: FF FF FF FF  *|.*|' || fail "the board killed before programming: $(out)"
# The next start (killed in its turn) accounts for 1004 before it takes 1005.
killed_at PGMVerify 'DBTLoadFile' "$work/calls.log"
grep -q ',1004,,,,lost,,' "$work/line.csv" || fail "no lost row for 1004: $(cat "$work/line.csv")"
grep -q '^taken=4 ' "$work/line.state" && fail "1004 still taken: $(cat "$work/line.state")"
grep -q '^taken=5 ' "$work/line.state" || fail "1005 is not taken: $(cat "$work/line.state")"
expect 0 "the board killed while verifying" ntb_t3 --simulate eeprom 0x10 4
out | grep -qx '0010: ED 03 00 00  *|.*|' || fail "the board killed while verifying carries no 1005: $(out)"
expect 0 "the next start" ntb_t3 --simulate program fw.hex --serial line.ini
grep -q 'serial 1005 was taken by a run that ended without its row: logged lost' "$work/err" \
  || fail "no lost notice: $(cat "$work/err")"
grep -q ',1004,,,,lost,,' "$work/line.csv" && grep -q ',1005,,,,lost,,' "$work/line.csv" \
  || fail "lost rows: $(cat "$work/line.csv")"
grep -q ',1006,EE030000,' "$work/line.csv" || fail "the clean start's row: $(cat "$work/line.csv")"
grep -q '^taken=' "$work/line.state" && fail "numbers still taken: $(cat "$work/line.state")"
# Every number from first up to the state exactly once.
position=$(sed -n 's/^position=//p' "$work/line.state" | tr -d '\r')
[ "$position" = 7 ] || fail "position $position, expected 7"
for n in $(seq 1000 1006); do [ "$(rows $n)" = 1 ] || fail "serial $n has $(rows $n) rows"; done
ls "$work" | grep -q '\.tmp$' && fail "a temporary state file was left: $(ls "$work")"

# Two processes on one state file, five boards each: ten numbers, none twice.
sed -e 's/line.state/shared.state/' -e 's/line.csv/shared.csv/' "$work/line.ini" > "$work/shared.ini"
mkdir -p "$work/chips-a" "$work/chips-b"
for s in a b; do
  (cd "$work" && PD_SIM_CHIP_DIR=$(win "$work/chips-$s") exec wine "$dist/dbghost.exe" --driver "$dist/ntb_t3.dll" \
     --chip PIC18F4550 --quiet --simulate --repeat 5 --station "$s" program fw.hex --serial shared.ini \
     >"$work/out-$s" 2>&1) &
  pids+=("$!")
done
for p in "${pids[@]: -2}"; do wait "$p" || fail "a station failed: $(cat "$work/out-a" "$work/out-b")"; done
[ "$(grep -c ',pass,0,' "$work/shared.csv")" = 10 ] || fail "shared log: $(cat "$work/shared.csv")"
[ "$(cut -d, -f4 "$work/shared.csv" | sed 1d | sort -u | wc -l)" = 10 ] || fail "numbers twice: $(cat "$work/shared.csv")"
[ "$(grep -c ',a,' "$work/shared.csv"),$(grep -c ',b,' "$work/shared.csv")" = "5,5" ] \
  || fail "rows per station: $(cat "$work/shared.csv")"
exit $status
