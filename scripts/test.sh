#!/usr/bin/env bash
# Builds both presets (and the linux core once more under ASan+UBSan, the
# threaded tests under TSan) and runs
# every test of each: unit, JVM, fuzz and wine tests.
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh || exit 1
status=0
for preset in linux linux-asan linux-tsan win32; do
  cmake --preset "$preset" >/dev/null || exit 1
  cmake --build --preset "$preset" || exit 1
done
for preset in linux linux-asan linux-tsan win32; do
  echo "=== ctest --preset $preset"
  ctest --preset "$preset" || status=1
done
# Leave no wineserver of ours behind.
WINEPREFIX="$PWD/build/win32/wineprefix" wineserver -k 2>/dev/null || true
exit $status
