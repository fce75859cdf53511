#!/usr/bin/env bash
# dbghost.exe --json under wine, read by an independent validator on linux:
# every stdout line of a few real sessions must be a record of the schema, and
# each run ends with the exit code it documents.
#   dbghost_json_test.sh <source dir> <dist dir> <python with jsonschema> <own_folders_run.exe>
# dbghost runs with settings and temporary folders of its own (own_folders_run).
set -euo pipefail
src=$1 dist=$2 python=$3 own=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The simulated chips keep their memories in this test's own folder.
export PD_SIM_CHIP_DIR="Z:${tmp//\//\\}"
win() { winepath -w "$1" 2>/dev/null; }

# Two program-memory bytes at 0; and one byte far beyond a PIC18F4550's memories.
printf ':020000001234B8\n:00000001FF\n' > "$tmp/a.hex"
printf ':020000040040BA\n:0100000001FE\n:00000001FF\n' > "$tmp/far.hex"

driver=$(win "$dist/ntb_t3.dll")
fails=0
run() {  # expected exit code, then dbghost's arguments
  local want=$1
  shift
  local code=0
  wine "$own" "$(win "$dist/dbghost.exe")" --json --quiet "$@" >> "$tmp/records.jsonl" 2> "$tmp/err.txt" || code=$?
  if [ "$code" != "$want" ]; then
    echo "FAILED: dbghost $* exited $code, expected $want"; cat "$tmp/err.txt"; fails=1
  fi
}
run 0 --driver "$driver" info
run 0 --driver "$driver" --chip PIC18F4550 program --plan "$(win "$tmp/a.hex")"
run 2 --driver "$driver" --chip PIC18F4550 program "$(win "$tmp/far.hex")"
grep -q "reaches outside PIC18F4550's memories; nothing was written" "$tmp/err.txt" || { echo "FAILED: no refusal"; fails=1; }
# No tool API DLL beside the driver: the tool cannot be reached (7), with the
# doctor's finding, in each of two runs.
run 7 --driver "$driver" --chip PIC18F4550 --repeat 2 erase
# (With a chip list on this machine the device id is read first, and that
# export carries no text of a failed connection.)
grep -Eq "^dbghost: erase: (unable to open device: |the device id could not be read)" "$tmp/err.txt" ||
  { echo "FAILED: no driver text"; cat "$tmp/err.txt"; fails=1; }
grep -q "^doctor: ICD3API.dll could not be found" "$tmp/err.txt" || { echo "FAILED: no doctor line"; fails=1; }
grep -q '"record":"summary","runs":2,"passed":0,"failed":2,"exitCode":7' "$tmp/records.jsonl" ||
  { echo "FAILED: no summary"; fails=1; }

# Against the simulated ICD 3 tool DLL of dist/sim (its settings in a file of
# our own): a program with its progress, and a byte rewritten without an erase
# that verify finds (4; the explanation, which needs a chip list, is checked in
# dbghost_program_test).
: > "$tmp/simtool.ini"
PD_SIM_TOOL_SETTINGS=$(win "$tmp/simtool.ini")
export PD_SIM_TOOL_SETTINGS
run 0 --driver "$driver" --chip PIC18F4550 --simulate program "$(win "$tmp/a.hex")"
printf 'program %s\nwrite-rom 0 0x12 0x30\nverify %s\n' "$(win "$tmp/a.hex")" "$(win "$tmp/a.hex")" > "$tmp/line.txt"
run 4 --driver "$driver" --chip PIC18F4550 --simulate script "$(win "$tmp/line.txt")"
grep -q '"record":"chip","run":1,"chip":"PIC18F4550","deviceId":[0-9a-z]*,"deviceIdExpected":[0-9a-z]*,"checksum":[0-9]*,"verify":"differ"' \
  "$tmp/records.jsonl" || { echo "FAILED: no chip record of the difference"; fails=1; }
# Two boards with serial numbers: a serial record each.
printf '[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 2\nencoding = bcd\nfirst = 42\nstate = s.state\nlog = s.csv\n' \
  > "$tmp/line.ini"
run 0 --driver "$driver" --chip PIC18F4550 --simulate --repeat 2 program "$(win "$tmp/a.hex")" --serial "$(win "$tmp/line.ini")"
grep -q '"record":"serial","run":2,"serial":43,"bytes":\[0,67\],"memory":"eeprom","address":16,"result":"pass"' \
  "$tmp/records.jsonl" || { echo "FAILED: no serial record"; fails=1; }

# Every other way a run ends leaves a record too: a usage error, a driver
# that does not load, a HEX file without data, the doctor's findings; and the
# lists of drivers (found beside dbghost.exe, as a bare --driver name is) and
# of the simulated chips.
printf ':00000001FF\n' > "$tmp/empty.hex"
printf 'not a dll' > "$tmp/text.dll"
count() { grep -c "$1" "$tmp/records.jsonl"; }
before=$(wc -l < "$tmp/records.jsonl")
run 2 --driver "$driver" flash
run 3 --driver "$(win "$tmp/text.dll")" info
grep -q "^dbghost: cannot load .*text.dll: not a 32-bit Windows DLL" "$tmp/err.txt" || { echo "FAILED: load text"; cat "$tmp/err.txt"; fails=1; }
run 2 --driver "$driver" --chip PIC18F4550 program "$(win "$tmp/empty.hex")"
run 1 --driver "$(win "$dist/jbr_t1.dll")" doctor
run 0 drivers
run 0 --simulate chips
run 0 --driver ntb_t3.dll info
run 0 --version
[ "$(($(wc -l < "$tmp/records.jsonl") - before))" = 8 ] || { echo "FAILED: not one record per run"; tail -8 "$tmp/records.jsonl"; fails=1; }
for want in '"record":"error","reason":"usage","exitCode":2,"text":"unknown command '"'"'flash'"'"'"}' \
            '"record":"error","reason":"driver","exitCode":3' '"record":"error","reason":"hex","exitCode":2' \
            '"record":"doctor","findings":[{"state":"ok"' '"file":"ntb_t3.dll","build":"MPLAB ICD3","tool":"ICD 3","family":"native","found":true' \
            '"record":"chips","source":"simulators","file":null,"chips":["PIC18F452"' '"record":"version","dbghost":"2.0","product":"'; do
  grep -qF "$want" "$tmp/records.jsonl" || { echo "FAILED: no record $want"; fails=1; }
done

tr -d '\r' < "$tmp/records.jsonl" > "$tmp/lines.jsonl"
"$python" "$src/tests/dbghost/validate_records.py" "$src/tools/dbghost/dbghost.schema.json" "$tmp/lines.jsonl" || fails=1
echo "$(wc -l < "$tmp/lines.jsonl") records"
exit $fails
