#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into the build
# tree, again whenever a source is newer than a program, and runs each for a
# while. Debug information is line tables only: enough for the sanitizers'
# reports to name file and line, and quicker to compile. An input that takes
# longer than FUZZ_INPUT_SECONDS (5) fails its target at once, as a crash
# does: a loop that never ends is found, named and saved like any other fault.
# Compiles and runs FUZZ_JOBS (default: the number of processors) at a time;
# each target still runs its full time.
#   run_fuzzers.sh <source dir> <build dir> <seconds per target> [target...]
set -euo pipefail
src=$1 out=$2 seconds=$3
shift 3
all=(chip_list_fuzz hex_writer_fuzz class_path_fuzz option_text_fuzz mdb_reply_fuzz ini_reader_fuzz sim_hex_fuzz
     hex_image_fuzz script_fuzz serial_fuzz)
input_seconds=${FUZZ_INPUT_SECONDS:-5}
parallel=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

cxx=${FUZZ_CXX:-clang++}
# Recompiling every library file each run is cheap through ccache when it is there.
cc=("$cxx")
command -v ccache >/dev/null && cc=(ccache "$cxx")
jdk=${FUZZ_JDK:-$(dirname "$(dirname "$(readlink -f "$(command -v javac)")")")}
# The simulated chips' table, generated from sim/chips.txt by the build
# (<build dir>/sim/target_gen when the build dir given is <build dir>/fuzz).
gen=${FUZZ_SIM_GEN:-$out/../sim/target_gen}
[ -f "$gen/sim_chips_table.inc" ] || { echo "no $gen/sim_chips_table.inc: configure the build first"; exit 1; }
# The builds' identities, generated from src/builds/builds.table by the build.
builds_gen=${FUZZ_BUILDS_GEN:-$out/../generated}
[ -f "$builds_gen/builds/build_table.h" ] || { echo "no $builds_gen/builds/build_table.h: configure the build first"; exit 1; }
flags=(-std=c++20 -O1 -gline-tables-only -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -I"$src/src" -I"$src/tools" -I"$src/sim" -I"$src/sim/target" -I"$gen" -I"$src/fuzz" -I"$builds_gen" -I"$jdk/include" -I"$jdk/include/linux")
# The library code the targets exercise, and what it needs of the platform,
# compiled into one archive that every target links.
lib=("$src"/src/files/*.cpp "$src"/tools/chiplistgen/chip_list_generator.cpp
     "$src"/src/javabridge/class_path.cpp "$src"/src/javabridge/mdb_bridge.cpp "$src"/src/javabridge/mdb_log.cpp
     "$src"/src/javabridge/jvm_start.cpp "$src"/src/javabridge/discovery.cpp
     "$src"/src/device/debug_options.cpp "$src"/src/builds/*.cpp "$builds_gen"/builds/*.cpp
     "$src"/src/platform/*.cpp "$src"/src/platform/posix/*.cpp "$src"/sim/target/*.cpp
     "$src"/tools/dbghost/*.cpp)
# Files of those folders that no target links (the drivers' families and
# identity, dbghost's command-line parser and stand-ins, the application and
# diagnostic logs, chip images): not compiled. A target that comes to need one
# fails to link, naming what is missing.
unlinked=(src/builds/family_javabridge.cpp src/builds/family_native.cpp src/builds/identity.cpp
          src/platform/application_info.cpp src/platform/diagnostic_log.cpp sim/target/sim_chip_image.cpp
          tools/dbghost/command_line.cpp tools/dbghost/fake_mplabx.cpp tools/dbghost/internal_error.cpp)
linked=()
for f in "${lib[@]}"; do
  case " ${unlinked[*]} " in *" ${f#"$src"/} "*) ;; *) linked+=("$f") ;; esac
done
lib=("${linked[@]}")

# side_by_side <command...>: starts the command in the background once fewer
# than $parallel started this way still run; each one's outcome is kept in a
# file of its own. all_done waits for all of them and sets $failed when one
# failed.
marks="$out/outcomes"
rm -rf "$marks"
mkdir -p "$marks"
started=0 failed=0
side_by_side() {
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  started=$((started + 1))
  local mark="$marks/$started"
  { if "$@"; then echo ok; else echo failed; fi >"$mark"; } &
}
all_done() {
  wait
  local i
  for ((i = 1; i <= started; i++)); do [ "$(cat "$marks/$i" 2>/dev/null)" = ok ] || failed=1; done
}

mkdir -p "$out/obj"
objs=()
for f in "${lib[@]}"; do
  o="$out/obj/$(echo "${f#"$src"/}" | tr / _).o"
  side_by_side "${cc[@]}" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$o"
  objs+=("$o")
done
all_done
[ "$failed" = 0 ] || { echo "FAIL: the fuzz library did not compile"; exit 1; }
rm -f "$out/libfuzzlib.a"
ar rcs "$out/libfuzzlib.a" "${objs[@]}"

# Seeds: a chip list made by the generator, and one small input per target.
seeds="$out/seeds"
for t in "${all[@]}"; do mkdir -p "$seeds/$t"; done
cat > "$out/seed.txt" <<'DESC'
chip PIC16F877 family=1 eeprom=0x2100 id=0x0D00 alias1=2:0x0D20:1 alias2=1:2:3
chip PIC18F452 family=3 id=0x0420 alias1=3:4:5 alias2=4:6:7
record FUSES kind=R
chip PIC18F4550 family=3 kind=I
chip DSPIC33FJ256GP710 family=6
DESC
printf '[serial]\nmemory = eeprom\naddress = 0x10\nbytes = 4\nencoding = bcd\nfirst = 1000\nlast = 9999\nstate = s\nlog = l\n' \
  > "$seeds/serial_fuzz/line.ini"
printf '00:04:A3:00:00:01\n0x1234\n4711\n"a,b",c\n' > "$seeds/serial_fuzz/list.txt"
# Seeds: a chip list made by the generator, built afresh each run so that it
# follows the generator's sources.
mkdir -p "$seeds/chip_list_fuzz"
"$cxx" -std=c++20 -O1 -I"$src/tools" "$src"/tools/chiplistgen/*.cpp -o "$out/chiplistgen_host"
"$out/chiplistgen_host" "$out/seed.txt" "$seeds/chip_list_fuzz/small.dat"
printf '\x02\x00\x10\x00\x00\x00\x14abcdefghijklmnopqrst\x03' > "$seeds/hex_writer_fuzz/one.bin"
printf 'libs.mdbcore.classpath=${base}/mdbcore/mdbcore-api.jar:\\\n    ${base}/mdbcore/x.jar\nlibs.platform.classpath=${base}/platform/boot.jar\n# comment\n' \
  > "$seeds/class_path_fuzz/props.txt"
printf 'Power;BR;;1;Tool powers the target\nSpeed;L;Low,Normal,Fast;Normal;Programming speed\nVdd;I;;500;mV\n' \
  > "$seeds/option_text_fuzz/options.txt"
printf 'true 12 34 255 -1 $10' > "$seeds/mdb_reply_fuzz/read.txt"
printf 'TRUE Breakpoint 3 at 0x100' > "$seeds/mdb_reply_fuzz/break.txt"
printf ':020000040000FA\r\n:0400000012345678E8\r\n:020000040030CA\r\n:01000000F00F\r\n:00000001FF\r\n' \
  > "$seeds/sim_hex_fuzz/small.hex"
printf '[Target.Information]\r\nDevice.Name = PIC18F45K22\r\n; note\r\n[MPLAB-PICkit 4]\r\nComPort="3"\r\n' \
  > "$seeds/ini_reader_fuzz/settings.ini"
cp "$src/sim/jvm/mdb_cases.hex" "$seeds/hex_image_fuzz/pic18.hex"
cp "$src/tests/win32/data/ntb_pic16.hex" "$seeds/hex_image_fuzz/pic16.hex"
printf ':020000021000EC\n:010002007786\n:04000003000000FFFA\n:00000001FF\n' > "$seeds/hex_image_fuzz/segment.hex"
printf '# a session\nprogram --plan "my file.hex"\nprogram blink.hex\nbreak 0x200 # stop here\ngo\nrom $200 16\n' \
  > "$seeds/script_fuzz/session.txt"
printf 'write-eeprom 5 0xAB 1\nwrite-rom 0 1 2\nunbreak all\nunbreak 0x10\neeprom 0 4\nread "out #1.hex"\nverify x\n' \
  > "$seeds/script_fuzz/memories.txt"

# One target: built, then run for its time. What it reports goes to
# $out/$t.report, printed after all have ended so that reports do not mix.
fuzz_one() {
  local t=$1 corpus="$out/corpus/$1" report="$out/$1.report"
  {
    echo "=== $t for ${seconds}s"
    "${cc[@]}" "${flags[@]}" -fsanitize=fuzzer -c "$src/fuzz/$t.cpp" -o "$out/obj/$t.o" &&
      "$cxx" "${flags[@]}" -fsanitize=fuzzer "$out/obj/$t.o" "$out/libfuzzlib.a" -ldl -lpthread -o "$out/$t" ||
      { echo "FAIL: $t did not build"; return 1; }
  } >"$report" 2>&1
  mkdir -p "$corpus"
  if ! "$out/$t" -max_total_time="$seconds" -timeout="$input_seconds" -max_len=40000 -print_final_stats=1 \
      -artifact_prefix="$out/$t-" "$corpus" "$seeds/$t" 2>"$out/$t.log"; then
    {
      tail -n 60 "$out/$t.log"
      echo "FAIL: $t: $(grep -m1 -oE 'ERROR: libFuzzer: [a-z-]+|ALARM: working on the last Unit for [0-9]+ seconds|ERROR: AddressSanitizer: [a-z-]+|runtime error' "$out/$t.log" || echo "ended with an error") (log $out/$t.log)"
    } >>"$report"
    return 1
  fi
  grep -E "^stat::number_of_executed_units|Done" "$out/$t.log" >>"$report" || true
}

for t in "${targets[@]}"; do side_by_side fuzz_one "$t"; done
all_done
for t in "${targets[@]}"; do cat "$out/$t.report"; done
exit $failed
