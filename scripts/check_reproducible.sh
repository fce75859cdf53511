#!/usr/bin/env bash
# Builds the shipped files of one commit twice, in two source trees at
# different absolute paths and at different times, and compares every file of
# dist/ byte for byte. Exit 0 when both builds are identical.
#
#   scripts/check_reproducible.sh [commit]      (default: HEAD)
#
# ccache is switched off: a cached object would hide a difference. Slow (two
# full builds of the win32 preset's shipped targets); not part of test.sh.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="${1:-HEAD}"
# The targets to build; the default is everything that lands in dist/.
targets="${PD_REPRO_TARGETS:-pd_dist}"
export CCACHE_DISABLE=1

work="$(mktemp -d "${TMPDIR:-/tmp}/pd-repro.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# Two trees whose paths differ in length as well as in spelling, so that a
# build path left in a file also moves everything after it.
trees=("$work/a" "$work/second-tree-at-a-longer-path")

start=$(date +%s)
for t in "${trees[@]}"; do
  echo "== building $commit in $t"
  "$repo/scripts/build_commit.sh" "$commit" "$t" $targets || exit 2
  # The two builds must not fall into the same second.
  sleep 2
done

a="${trees[0]}/dist"
b="${trees[1]}/dist"
status=0
if ! diff <(cd "$a" && find . -type f | LC_ALL=C sort) <(cd "$b" && find . -type f | LC_ALL=C sort); then
  echo "the two builds shipped different file lists"
  status=1
fi
count=0
while IFS= read -r f; do
  count=$((count + 1))
  [ -f "$b/$f" ] || continue
  if ! cmp -s "$a/$f" "$b/$f"; then
    echo "DIFFERS: $f ($(cmp -l "$a/$f" "$b/$f" 2>/dev/null | wc -l) bytes differ; sizes $(stat -c %s "$a/$f") and $(stat -c %s "$b/$f"))"
    status=1
  fi
done < <(cd "$a" && find . -type f | LC_ALL=C sort)
[ "$count" -gt 0 ] || { echo "nothing was built into dist/"; status=1; }
echo "compared $count files of dist/ in $(( $(date +%s) - start )) s: $([ $status -eq 0 ] && echo identical || echo NOT identical)"
exit $status
