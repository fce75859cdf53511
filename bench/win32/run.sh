#!/usr/bin/env bash
# Runs the Windows export benchmark under wine for a Java-bridge and a native
# driver DLL.   bench/win32/run.sh [build dir, default build/win32]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/win32}
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
for dll in jbr_t1 ntb_t1; do
  echo "== $dll"
  wine "$build/bench/win32/pd_export_bench.exe" "$root/dist/$dll.dll" "$build/bench/win32/pd_minimal.dll"
done
