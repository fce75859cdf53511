#!/usr/bin/env bash
# The test command as a fresh machine runs it: clones this repository's
# current commit (HEAD; uncommitted changes are not in it) into a new folder
# and runs scripts/test.sh there with the compiler cache off (no compiler
# launcher, CCACHE_DISABLE=1) and a GoogleTest build of its own, so that every
# build starts from nothing. Prints the load of the machine before and after
# and test.sh's table of wall time per phase, with the clone's.
#   scripts/time_fresh.sh [new folder, default: one made under /tmp]
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$(mktemp -d "${TMPDIR:-/tmp}/pd-fresh.XXXXXX")}
[ ! -e "$dir/repo" ] || { echo "$dir/repo exists already"; exit 1; }
mkdir -p "$dir"
commit=$(git -C "$repo" rev-parse HEAD) || exit 1
load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "fresh run of $commit in $dir ($(nproc) processors, load $(load))"
start=$SECONDS
git clone --quiet --no-local --no-checkout "$repo" "$dir/repo" &&
  git -C "$dir/repo" checkout --quiet --detach "$commit" || exit 1
clone=$((SECONDS - start))

unset CMAKE_CXX_COMPILER_LAUNCHER CMAKE_C_COMPILER_LAUNCHER
export CCACHE_DISABLE=1 PD_GTEST_CACHE="$dir/googletest-cache"
(cd "$dir/repo" && ./scripts/test.sh) >"$dir/test.log" 2>&1
status=$?
echo "load after: $(load); the whole output: $dir/test.log"
printf '%-34s %5d s\n' "clone" "$clone"
sed -n '/^=== wall time per phase/,$p' "$dir/test.log" | tail -n +2
printf '%-34s %5d s\n' "total with the clone" $((SECONDS - start))
[ $status = 0 ] || echo "test.sh failed (exit code $status): see $dir/test.log"
exit $status
