#!/usr/bin/env bash
# Builds the release archive release/<version>.zip (and its .sha256) from the
# commit checked out, in a clean folder of its own, so the archive holds what
# that commit builds and nothing else: the build, VERSION, INSTALL.txt and
# LICENSE all come from that commit, never from edits in the working tree.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
commit="$(git rev-parse HEAD)"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "release: uncommitted changes are not part of the release of $commit" >&2
fi
tree="$(mktemp -d "${TMPDIR:-/tmp}/pd-release-build.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
echo "release: building $commit"
./scripts/build_commit.sh "$commit" "$tree"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")" \
  ./scripts/pack_release.sh "$tree/dist" release "$commit"
