#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into the build
# tree and runs each for a while.
#   run_fuzzers.sh <source dir> <build dir> <seconds per target> [target...]
set -euo pipefail
src=$1 out=$2 seconds=$3
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(chip_list_fuzz hex_writer_fuzz)

cxx=${FUZZ_CXX:-clang++}
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$src/src" -I"$src/tools")
# The library code the targets exercise, and what it needs of the platform.
lib=("$src"/src/files/chip_list.cpp "$src"/src/files/hex_formatters.cpp "$src"/src/files/hex_format_provider.cpp
     "$src"/src/files/hex_writer.cpp "$src"/tools/chiplistgen/chip_list_generator.cpp
     "$src"/src/platform/platform.cpp "$src"/src/platform/text.cpp "$src"/src/platform/host_fake.cpp
     "$src"/src/platform/posix/posix_platform.cpp)

mkdir -p "$out"
# Seeds: a chip list made by the generator.
seeds="$out/seeds"
mkdir -p "$seeds/chip_list_fuzz" "$seeds/hex_writer_fuzz"
cat > "$out/seed.txt" <<'DESC'
chip PIC16F877 family=1 eeprom=0x2100 id=0x0D00 alias1=2:0x0D20:1 alias2=1:2:3
chip PIC18F452 family=3 id=0x0420 alias1=3:4:5 alias2=4:6:7
record FUSES kind=R
chip PIC18F4550 family=3 kind=I
chip DSPIC33FJ256GP710 family=6
DESC
"$out/chiplistgen_host" "$out/seed.txt" "$seeds/chip_list_fuzz/small.dat" 2>/dev/null ||
  { "$cxx" -std=c++20 -O1 -I"$src/tools" "$src"/tools/chiplistgen/*.cpp -o "$out/chiplistgen_host" &&
    "$out/chiplistgen_host" "$out/seed.txt" "$seeds/chip_list_fuzz/small.dat"; }
printf '\x02\x00\x10\x00\x00\x00\x14abcdefghijklmnopqrst\x03' > "$seeds/hex_writer_fuzz/one.bin"

status=0
for t in "${targets[@]}"; do
  "$cxx" "${flags[@]}" "$src/fuzz/$t.cpp" "${lib[@]}" -ldl -o "$out/$t"
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  echo "=== $t for ${seconds}s"
  if ! "$out/$t" -max_total_time="$seconds" -max_len=40000 -print_final_stats=1 -artifact_prefix="$out/$t-" \
      "$corpus" "$seeds/$t" 2>"$out/$t.log"; then
    tail -n 60 "$out/$t.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|Done" "$out/$t.log" || true
  fi
done
exit $status
