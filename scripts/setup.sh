#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need.
# Run as root on a fresh Debian machine; safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

need=(cmake ninja-build g++ make git googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
      g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32
      openjdk-17-jdk-headless srecord clang libclang-rt-14-dev zip unzip python3-jsonschema libtsan2)

missing=()
for p in "${need[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
