#!/usr/bin/env bash
# Lays one commit of this repository into a fresh folder and builds the win32
# preset's shipped files there (dist/ of that folder). Nothing of the working
# tree that is not committed takes part.
#
#   scripts/build_commit.sh <commit> <empty folder> [targets...]   (default: pd_dist)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 <commit> <folder> [targets...]" >&2; exit 2; }
commit="$1"
tree="$2"
shift 2
[ $# -gt 0 ] || set -- pd_dist
targets=("$@")
mkdir -p "$tree"
git -C "$repo" archive --format=tar "$commit" | tar -x -C "$tree"
cd "$tree"
cmake --preset win32 >build.log 2>&1 &&
  cmake --build --preset win32 --target "${targets[@]}" >>build.log 2>&1 ||
  { echo "build of $commit in $tree failed:" >&2; tail -n 40 build.log >&2; exit 1; }
