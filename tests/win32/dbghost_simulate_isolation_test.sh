#!/usr/bin/env bash
# dbghost --simulate writes nothing outside its own temporary folder, which is
# gone when the run ends: the files of the wine prefix, of the run's current
# drive (a drive letter of this test's own, so the root of the drive is seen
# as a driver sees it) and of dist/ are listed before and after one simulated
# run of each family, and the lists must be equal. The user's own files (the
# HEX file and the read-back) live in a folder outside all three.
#   dbghost_simulate_isolation_test.sh <dist folder> <wine prefix>
# Runs alone (RUN_SERIAL): other programs in the same prefix would change it.
set -uo pipefail
dist=$1
prefix=$2
work=$(mktemp -d)
letter=""
cleanup() {
  [ -n "$letter" ] && rm -f "$prefix/dosdevices/$letter"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; status=1; }
status=0
win() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

mkdir -p "$work/drive/cwd" "$work/user"
# A free drive letter whose root is $work/drive.
for l in q: r: s: t: u: v:; do
  if [ ! -e "$prefix/dosdevices/$l" ] && [ ! -L "$prefix/dosdevices/$l" ]; then
    letter=$l
    ln -s "$work/drive" "$prefix/dosdevices/$l"
    break
  fi
done
[ -n "$letter" ] || { echo "FAIL: no free drive letter in $prefix/dosdevices"; exit 1; }

# The simulated chips' images live in the simulators' own folder, named here
# outside the three listed places.
mkdir -p "$work/chips"
export PD_SIM_CHIP_DIR
PD_SIM_CHIP_DIR=$(win "$work/chips")

printf ':04000000AA55CC33FE\r\n:020200001234B6\r\n:00000001FF\r\n' > "$work/user/demo.hex"
hex=$(win "$work/user/demo.hex")

# Files with size and modification time, folders by name; the registry files
# are left out: the wineserver saves them on its own schedule.
listing() {
  {
    find "$prefix" -path "$prefix/dosdevices" -prune -o \( -name '*.reg' -o -name '.update-timestamp' \) -prune \
      -o -type f -printf 'prefix/%P %s %T@\n' -o -type d -printf 'prefix/%P/\n'
    find "$work/drive" -type f -printf 'drive/%P %s %T@\n' -o -type d -printf 'drive/%P/\n'
    find "$dist" -type f -printf 'dist/%P %s %T@\n' -o -type d -printf 'dist/%P/\n'
  } | LC_ALL=C sort
}

# run <name> <expected stdout line> <dbghost arguments...>: one simulated run
# from the run's own drive; prints what it wrote outside and counts it.
run() {
  local name=$1 expect=$2
  shift 2
  listing > "$work/before"
  local out code
  out=$(cd "$work/drive/cwd" && wine "$dist/dbghost.exe" "$@" 2>"$work/err")
  code=$?
  listing > "$work/after"
  [ $code -eq 0 ] || fail "$name: exit $code: $(cat "$work/err")"
  printf '%s' "$out" | tr -d '\r' | grep -qxF "$expect" || fail "$name: no line '$expect' in: $out"
  local changed
  changed=$(diff "$work/before" "$work/after" | grep '^[<>]' | sed 's/ [0-9]* [0-9.]*$//' | sort -u)
  local n=0
  [ -n "$changed" ] && n=$(printf '%s\n' "$changed" | cut -c3- | sort -u | wc -l)
  echo "$name: $n paths written outside the run's temporary folder"
  if [ "$n" -ne 0 ]; then
    fail "$name wrote outside its temporary folder:"
    printf '%s\n' "$changed"
  fi
}

printf '%s\n' "program $hex" "read $(win "$work/user/back.hex")" > "$work/user/session.txt"
run "ntb_t3 (MPLAB 8 tool API)" "read back to $(win "$work/user/back.hex")" \
  --driver "$dist/ntb_t3.dll" --chip PIC18F4550 --simulate --quiet script "$(win "$work/user/session.txt")"
run "jbr_t4 (MPLAB X)" "programmed $hex" \
  --driver "$dist/jbr_t4.dll" --chip PIC18F4550 --simulate --quiet program "$hex"
# The older MPLAB X build will not run without a device settings folder: a
# prefix with neither a "microchip" folder nor the registry's common folder
# must still let it.
run "jbr_t0 (older MPLAB X)" "programmed $hex" \
  --driver "$dist/jbr_t0.dll" --chip PIC18F4550 --simulate --quiet program "$hex"
exit $status
