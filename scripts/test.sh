#!/usr/bin/env bash
# Builds both presets (and the linux core once more under ASan+UBSan, the
# threaded tests under TSan) and runs
# every test of each: unit, JVM, fuzz and wine tests. Test programs keep
# their files in folders of their own, so each preset's tests run two at a
# time (PD_TEST_JOBS changes that). Ends with the wall time of each phase.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${PD_TEST_JOBS:-2}
phases=()
# timed <label> <command...>: runs the command and remembers its wall time.
timed() {
  local label=$1 start=$SECONDS code
  shift
  "$@"
  code=$?
  phases+=("$(printf '%-28s %5d s' "$label" $((SECONDS - start)))")
  return $code
}
report() {
  echo "=== wall time per phase"
  printf '%s\n' "${phases[@]}"
}

timed "installs (setup.sh)" ./scripts/setup.sh || { report; exit 1; }
status=0
# A preset's build phase includes its configure (which, the first time on a
# machine, builds the cross GoogleTest for win32).
configure_and_build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}
for preset in linux linux-asan linux-tsan win32; do
  timed "build $preset" configure_and_build "$preset" || { report; exit 1; }
done
for preset in linux linux-asan linux-tsan win32; do
  echo "=== ctest --preset $preset -j$jobs"
  timed "tests $preset (-j$jobs)" ctest --preset "$preset" -j"$jobs" --output-on-failure || status=1
done
# Leave no wineserver of ours behind.
WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true
report
exit $status
