#!/usr/bin/env bash
# Packs built files into the release archive <out>/<version>.zip, the version
# taken from the VERSION file:
#
#   scripts/pack_release.sh <dist folder> <out folder> [commit]
#
# The archive holds the driver DLLs (those the dist folder's builds.txt
# lists), dbghost.exe, the simulators (sim/, whatever the dist folder has of
# it), INSTALL.txt, LICENSE and SHA256SUMS, and <out>/<version>.zip.sha256 is
# written beside it. VERSION, INSTALL.txt
# and LICENSE come from the commit (HEAD by default), never from edits in the
# working tree; in a tree exported from a commit (no git), from its files.
# Same files in, same archive bytes out: fixed order, fixed dates
# (SOURCE_DATE_EPOCH, else the commit's date), fixed modes, no owner fields.
# Fails, and writes nothing, when a file the archive must hold is missing.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 <dist folder> <out folder> [commit]" >&2; exit 2; }
dist="$1"
out="$2"
commit="${3:-HEAD}"

# One file of the source as the commit has it.
if git -C "$repo" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$repo" rev-parse --verify --quiet "$commit^{commit}" >/dev/null ||
    { echo "release: $commit is not a commit of $repo" >&2; exit 1; }
  source_file() { git -C "$repo" show "$commit:$1"; }
  commit_date() { git -C "$repo" log -1 --format=%ct "$commit"; }
else
  [ $# -eq 2 ] || { echo "release: $repo is not a git work tree: no commit $commit to take files from" >&2; exit 1; }
  source_file() { cat "$repo/$1"; }
  commit_date() { echo 315532800; }
fi

version="$(source_file VERSION | head -n 1)"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
  { echo "release: VERSION must hold major.minor.patch, not '$version'" >&2; exit 1; }

# The driver DLLs: those of builds.txt, the build's list of the builds (one a
# line, the id first), which the build writes beside them.
[ -f "$dist/builds.txt" ] || {
  echo "release: cannot pack $version: $dist/builds.txt, the list of the builds, is missing" >&2
  echo "release: build the win32 preset's shipped files first (cmake --build --preset win32 --target pd_dist)" >&2
  exit 1
}
required=()
while read -r id _; do
  [ -n "$id" ] && required+=("$id.dll")
done <"$dist/builds.txt"
[ ${#required[@]} -gt 0 ] || { echo "release: $dist/builds.txt lists no build" >&2; exit 1; }
required+=(dbghost.exe)
missing=()
for f in "${required[@]}"; do
  [ -f "$dist/$f" ] || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "release: cannot pack $version: missing from $dist: ${missing[*]}" >&2
  echo "release: build the win32 preset's shipped files first (cmake --build --preset win32 --target pd_dist)" >&2
  exit 1
fi

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(commit_date)"
fi

stage="$(mktemp -d "${TMPDIR:-/tmp}/pd-release.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
for f in "${required[@]}"; do
  cp "$dist/$f" "$stage/$f"
done
if [ -d "$dist/sim" ]; then
  cp -R "$dist/sim" "$stage/sim"
fi
source_file packaging/INSTALL.txt | sed "s/@VERSION@/$version/g" >"$stage/INSTALL.txt"
source_file LICENSE >"$stage/LICENSE"
(cd "$stage" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
   xargs -d '\n' sha256sum -- >SHA256SUMS)

# Same bytes every time: modes, dates and order fixed; no extra attributes.
find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
mkdir -p "$out"
zipfile="$(cd "$out" && pwd)/$version.zip"
rm -f "$zipfile" "$zipfile.sha256"
(cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort |
   TZ=UTC zip -X -D -q "$zipfile" -@)
(cd "$out" && sha256sum -- "$version.zip" >"$version.zip.sha256")
echo "$zipfile"
