#!/usr/bin/env bash
# The serial numbers' crash test, under wine with the simulators (after the
# win32 build): every board's run of `dbghost program fw.hex --serial` is
# killed (SIGKILL) at a random moment across taking the number, programming,
# verifying, reading back and logging, then the board is run again to the
# end. Afterwards every number from `first` up to the state must have exactly
# one row in the log (pass, fail, stopped or lost), no two boards may carry
# the same number (read from each board's simulated chip image), and every
# number a killed run took without its row must have a `lost` row. Then two
# processes share one state file, N boards each: 2N distinct numbers. Last,
# the time a board takes under --simulate with and without the serial step.
#   scripts/serial_crash_test.sh [boards (50)] [seed]
# Prints the figures; exits 1 when a rule is broken.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export WINEPREFIX="$root/build/win32/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
boards=${1:-50}
seed=${2:-$$}
RANDOM=$seed
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
# A server that outlives each run (its output away from ours, so a pipe ends).
wineserver -p 60 >/dev/null 2>&1 </dev/null
win() { echo "Z:${1//\//\\}"; }
ms() { echo $(( $(date +%s%N) / 1000000 )); }
printf ':04000000AA55CC33FE\r\n:00000001FF\r\n' > "$work/fw.hex"
printf '[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\nfirst = 5000\n%s\n' \
  'state = line.state' 'log = line.csv' > "$work/line.ini"
board_run() {  # board_run <board> [dbghost arguments...]: in the background, pid in $pid
  local board=$1
  shift
  mkdir -p "$work/boards/$board"
  (cd "$work" && PD_SIM_CHIP_DIR=$(win "$work/boards/$board") exec wine "$root/dist/dbghost.exe" \
     --driver "$root/dist/ntb_t3.dll" --chip PIC18F4550 --quiet --simulate --station "bench" "$@" \
     >>"$work/out" 2>&1) &
  pid=$!
}
# The number a board's chip image holds at EEPROM 0x10 (4 bytes, little-endian), or "-".
chip_number() {
  python3 - "$work/boards/$1/PIC18F4550.chip" <<'PY'
import sys
try:
    lines = open(sys.argv[1]).read().split("\n")
except OSError:
    print("-"); sys.exit()
i = lines.index(next(l for l in lines if l.startswith("space eeprom")))
data = bytes.fromhex("".join(lines[i + 1:i + 1 + 8]))
v = int.from_bytes(data[0x10:0x14], "little")
print("-" if v == 0xFFFFFFFF else v)
PY
}
state_value() { sed -n "s/^$1=//p" "$work/line.state" 2>/dev/null | tr -d '\r' | head -1; }
has_row() { grep -q "^[^,]*,[^,]*,[^,]*,$1," "$work/line.csv" 2>/dev/null; }

# A clean board first: how long a run takes, the span the kills fall in.
t0=$(ms)
board_run 0 program fw.hex --serial line.ini
wait "$pid" || { echo "a clean run failed: $(cat "$work/out")"; exit 1; }
span=$(( $(ms) - t0 ))
echo "a clean board takes $span ms under wine (the kills fall in 0..$span ms); seed $seed"

killed=0 finished=0
declare -A where=()
for board in $(seq 1 "$boards"); do
  before=$(state_value position)
  board_run "$board" program fw.hex --serial line.ini
  delay=$(( RANDOM % span ))
  sleep "$(printf '0.%03d' "$delay")"
  if kill -9 "$pid" 2>/dev/null; then
    wait "$pid" 2>/dev/null
    killed=$((killed + 1))
    # Where the kill fell, as the state, the log and the chip tell it.
    after=$(state_value position)
    taken=$(sed -n 's/^taken=\([0-9]*\) .*/\1/p' "$work/line.state" | tr -d '\r' | tail -1)
    if [ "$after" = "$before" ]; then
      phase="before taking a number"
    else
      number=$((5000 + after - 1))
      if [ -n "$taken" ] && ! has_row "$number"; then
        if [ "$(chip_number "$board")" = "$number" ]; then phase="board carries the number, no row yet (program end, verify, read-back)"
        else phase="number taken, not yet on the board (taking, programming)"; fi
      elif [ -n "$taken" ]; then phase="row written, number not yet released"
      else phase="after the row"; fi
    fi
    where[$phase]=$(( ${where[$phase]:-0} + 1 ))
    # The board again, to the end.
    board_run "$board" program fw.hex --serial line.ini
    wait "$pid" || { echo "board $board: the run after the kill failed"; tail -5 "$work/out"; exit 1; }
  else
    wait "$pid"
    finished=$((finished + 1))
  fi
done
pid=

echo "boards: $boards (+1 clean), runs killed: $killed, runs that ended before their kill: $finished"
for phase in "${!where[@]}"; do echo "  killed $phase: ${where[$phase]}"; done
status=0
position=$(state_value position)
lost=$(grep -c ',lost,' "$work/line.csv")
passed=$(grep -c ',pass,' "$work/line.csv")
missing=0 twice=0
for n in $(seq 5000 $((5000 + position - 1))); do
  c=$(grep -c "^[^,]*,[^,]*,[^,]*,$n," "$work/line.csv")
  [ "$c" -eq 0 ] && missing=$((missing + 1))
  [ "$c" -gt 1 ] && twice=$((twice + 1))
done
carried=()
for board in $(seq 0 "$boards"); do carried+=("$(chip_number "$board")"); done
boards_twice=$(printf '%s\n' "${carried[@]}" | sort | uniq -d | wc -l)
unlogged=0
for n in "${carried[@]}"; do grep -q "^[^,]*,[^,]*,[^,]*,$n,[^,]*,[^,]*,[^,]*,pass," "$work/line.csv" || unlogged=$((unlogged + 1)); done
still_taken=$(grep -c '^taken=' "$work/line.state")
leftovers=$(ls "$work" | grep -c '\.tmp$')
echo "numbers given: $position (5000..$((5000 + position - 1))); rows: pass $passed, lost $lost"
echo "numbers without a row: $missing; numbers with two rows: $twice; numbers on two boards: $boards_twice"
echo "boards whose number has no pass row: $unlogged; numbers still taken: $still_taken; temporary files left: $leftovers"
[ $((missing + twice + boards_twice + unlogged + still_taken + leftovers)) -eq 0 ] || status=1

# Two processes, one state file, N boards each.
printf '[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\nfirst = 1\n%s\n' \
  'state = shared.state' 'log = shared.csv' > "$work/shared.ini"
t0=$(ms)
pids=()
for s in a b; do
  mkdir -p "$work/station-$s"
  (cd "$work" && PD_SIM_CHIP_DIR=$(win "$work/station-$s") exec wine "$root/dist/dbghost.exe" \
     --driver "$root/dist/ntb_t3.dll" --chip PIC18F4550 --quiet --simulate --repeat "$boards" --station "$s" \
     program fw.hex --serial shared.ini >"$work/station-$s.out" 2>&1) &
  pids+=("$!")
done
for p in "${pids[@]}"; do wait "$p" || { echo "a station failed"; status=1; }; done
distinct=$(sed 1d "$work/shared.csv" | cut -d, -f4 | sort -u | wc -l)
rows=$(sed 1d "$work/shared.csv" | wc -l)
echo "two stations, $boards boards each, $(( $(ms) - t0 )) ms: $rows rows, $distinct distinct numbers" \
     "(a: $(grep -c ',a,' "$work/shared.csv"), b: $(grep -c ',b,' "$work/shared.csv"))"
[ "$distinct" -eq $((2 * boards)) ] && [ "$rows" -eq $((2 * boards)) ] || status=1

# Time per board under --simulate, program alone and with the serial step
# (the chip record's durationMs: connect, program, verify, and for --serial
# the taking, the overlay, the read-back and the row).
per_board() {  # per_board <dbghost arguments...>: mean durationMs of 50 boards
  mkdir -p "$work/timing"
  (cd "$work" && PD_SIM_CHIP_DIR=$(win "$work/timing") wine "$root/dist/dbghost.exe" --driver "$root/dist/ntb_t3.dll" \
     --chip PIC18F4550 --quiet --simulate --json --repeat 50 "$@" 2>/dev/null) \
    | python3 -c 'import json,sys; d=[json.loads(l)["durationMs"] for l in sys.stdin if "\"record\":\"chip\"" in l]; print(f"{sum(d)/len(d):.1f}")'
}
printf '[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\nencoding = binary-le\nfirst = 1\n%s\n' \
  'state = timing.state' 'log = timing.csv' > "$work/timing.ini"
plain=() serial=()
for round in 1 2 3; do
  plain+=("$(per_board program fw.hex)")
  serial+=("$(per_board program fw.hex --serial timing.ini)")
done
echo "per board under --simulate, mean of 50 boards in each of 3 rounds: program ${plain[*]} ms;" \
     "program --serial ${serial[*]} ms"
exit $status
