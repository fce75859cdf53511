#!/usr/bin/env bash
# Builds both presets (and the linux core once more under ASan+UBSan, the
# threaded tests under TSan) and runs every test of each: unit, JVM, fuzz and
# wine tests. Ends with the wall time of each phase.
#
# Most test programs wait far more than they compute (a JVM or wine starting,
# a tool's timeout), so a preset's tests run four at a time (PD_TEST_JOBS
# changes that; every program keeps its files in folders of its own) and while
# the next preset builds: a preset's tests start as soon as its build is done,
# with their output shown when they end. The fuzz targets, which compute all
# the time, run last, beside the wine tests, at a lower priority than they.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${PD_TEST_JOBS:-4}
phases=()
status=0
start_all=$SECONDS
# timed <label> <command...>: runs the command and remembers its wall time.
timed() {
  local label=$1 start=$SECONDS code
  shift
  "$@"
  code=$?
  phases+=("$(printf '%-34s %5d s' "$label" $((SECONDS - start)))")
  return $code
}
report() {
  echo "=== wall time per phase (tests overlap the builds that follow them)"
  printf '%s\n' "${phases[@]}"
  printf '%-34s %5d s\n' "total" $((SECONDS - start_all))
}

# One test run at a time in the background: start_tests <label> <command...>
# starts it with its output kept in a file; finish_tests waits for it, shows
# the output and records its time and outcome.
bg_pid="" bg_label="" bg_out=""
start_tests() {
  bg_label=$1
  shift
  bg_out=$(mktemp "${TMPDIR:-/tmp}/pd-tests.XXXXXX")
  (
    start=$SECONDS
    "$@" >"$bg_out" 2>&1
    code=$?
    echo "$((SECONDS - start)) $code" >"$bg_out.end"
    exit $code
  ) &
  bg_pid=$!
}
finish_tests() {
  [ -n "$bg_pid" ] || return 0
  wait "$bg_pid"
  local code=$? seconds
  echo "=== $bg_label"
  cat "$bg_out"
  read -r seconds _ <"$bg_out.end" || seconds=0
  phases+=("$(printf '%-34s %5d s' "$bg_label" "$seconds")")
  rm -f "$bg_out" "$bg_out.end"
  bg_pid=""
  [ $code = 0 ] || status=1
}
give_up() {
  finish_tests
  report
  exit 1
}

timed "installs (setup.sh)" ./scripts/setup.sh || { report; exit 1; }
# A preset's build phase includes its configure (which, the first time on a
# machine, builds the cross GoogleTest for win32).
configure_and_build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}
timed "build linux" configure_and_build linux || give_up
start_tests "tests linux, but fuzz (-j$jobs)" ctest --preset linux -j"$jobs" -E '^fuzz_short$'
timed "build linux-asan" configure_and_build linux-asan || give_up
finish_tests
start_tests "tests linux-asan (-j$jobs)" ctest --preset linux-asan -j"$jobs"
timed "build linux-tsan" configure_and_build linux-tsan || give_up
finish_tests
start_tests "tests linux-tsan (-j$jobs)" ctest --preset linux-tsan -j"$jobs"
timed "build win32" configure_and_build win32 || give_up
finish_tests
start_tests "tests linux: fuzz" nice -n 10 ctest --preset linux -R '^fuzz_short$'
echo "=== ctest --preset win32 -j$jobs"
timed "tests win32 (-j$jobs)" ctest --preset win32 -j"$jobs" || status=1
finish_tests
# Leave no wineserver of ours behind.
WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true
report
exit $status
