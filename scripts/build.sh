#!/usr/bin/env bash
# Builds the ten driver DLLs into dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32
echo "dist/:"
ls -l dist/*.dll
ls -l dist/dbghost.exe
echo
echo "Demo: dbghost against the simulators"
./scripts/demo.sh
