#!/usr/bin/env bash
# The release archive made from the built dist/: exactly the files it must
# hold, SHA256SUMS that verifies them (and catches a changed byte), the same
# archive bytes when packed twice, a clear failure when a DLL or dbghost.exe is
# missing, the texts packed from the commit and never from working-tree edits
# (pack_release.sh and release.sh), and the README's import list equal to
# what the DLLs import.
#
#   release_archive_test.sh <source tree> <dist folder> <objdump>
set -uo pipefail
repo="$1"
dist="$2"
objdump="$3"
pack="$repo/scripts/pack_release.sh"
work="$(mktemp -d "${TMPDIR:-/tmp}/pd-release-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

dlls=(jbr_t0.dll jbr_t1.dll jbr_t2.dll jbr_t3.dll jbr_t4.dll jbr_t5.dll jbr_t6.dll
      ntb_t1.dll ntb_t2.dll ntb_t3.dll)
version="$(head -n 1 "$repo/VERSION")"

# The packed input: the real built files. dbghost.exe is the real one once the
# win32 preset builds it; until then a marked stand-in takes its place here.
input="$work/dist"
mkdir -p "$input"
for f in "${dlls[@]}"; do
  cp "$dist/$f" "$input/" || fail "$f was not built into $dist"
done
if [ -f "$dist/dbghost.exe" ]; then
  cp "$dist/dbghost.exe" "$input/"
else
  echo "note: $dist/dbghost.exe is not built; packing a stand-in file in its place"
  echo "stand-in for dbghost.exe" >"$input/dbghost.exe"
fi
[ -d "$dist/sim" ] && cp -R "$dist/sim" "$input/sim"
# The build's list of the builds, which the release script packs by: the ten
# above, in that order.
cp "$dist/builds.txt" "$input/" || fail "builds.txt was not written into $dist"
[ "$(awk '{print $1 ".dll"}' "$dist/builds.txt" | tr '\n' ' ')" = "${dlls[*]} " ] ||
  fail "builds.txt lists $(awk '{print $1}' "$dist/builds.txt" | tr '\n' ' '), not the ten DLLs"

# --- packing succeeds; the archive holds exactly the expected files ---------
if ! zip1="$("$pack" "$input" "$work/out1")"; then
  fail "packing a complete dist folder failed"
  exit 1
fi
[ "$zip1" = "$work/out1/$version.zip" ] || fail "archive is $zip1, not $work/out1/$version.zip"
{
  printf '%s\n' "${dlls[@]}" dbghost.exe INSTALL.txt LICENSE SHA256SUMS
  [ -d "$input/sim" ] && (cd "$input" && find sim -type f)
} | LC_ALL=C sort >"$work/expected"
unzip -Z1 "$zip1" | LC_ALL=C sort >"$work/actual"
diff -u "$work/expected" "$work/actual" >&2 || fail "the archive does not hold exactly the expected files"

# --- unpacked, every file verifies and equals its input ---------------------
mkdir "$work/x"
(cd "$work/x" && unzip -q "$zip1") || fail "unzip failed"
(cd "$work/x" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not verify the unpacked files"
(cd "$work/x" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort) >"$work/files"
awk '{print $2}' "$work/x/SHA256SUMS" | LC_ALL=C sort >"$work/summed"
diff -u "$work/files" "$work/summed" >&2 || fail "SHA256SUMS does not list every other file exactly once"
while IFS= read -r f; do
  case "$f" in INSTALL.txt | LICENSE) continue ;; esac
  cmp -s "$input/$f" "$work/x/$f" || fail "$f in the archive differs from the built file"
done <"$work/files"
cmp -s "$repo/LICENSE" "$work/x/LICENSE" || fail "LICENSE differs from the repository's"
for word in "$version" "${dlls[@]}" ICD2API.dll RealICEAPI.dll ICD3API.dll jvm.dll "DLL\\MPLABX" \
            mplabx.ini "dbghost --driver" " doctor" "sha256sum -c SHA256SUMS"; do
  grep -qF -- "$word" "$work/x/INSTALL.txt" || fail "INSTALL.txt does not mention '$word'"
done
grep -q '@VERSION@' "$work/x/INSTALL.txt" && fail "INSTALL.txt still holds a placeholder"

# The download itself verifies against its .sha256.
(cd "$work/out1" && sha256sum --quiet -c "$version.zip.sha256") || fail "$version.zip.sha256 does not verify"

# --- a changed byte is caught ----------------------------------------------
printf '\x00' | dd of="$work/x/jbr_t1.dll" bs=1 seek=200 conv=notrunc status=none
if (cd "$work/x" && sha256sum --quiet -c SHA256SUMS >/dev/null 2>&1); then
  fail "SHA256SUMS accepted a changed jbr_t1.dll"
fi

# --- same input, same archive bytes, whatever the time and folder -----------
sleep 1
zip2="$("$pack" "$input" "$work/out2")" || fail "second packing failed"
cmp -s "$zip1" "$zip2" || fail "packing the same files twice gave different archives"

# --- a missing DLL or host program stops the release ------------------------
for gone in jbr_t3.dll ntb_t2.dll dbghost.exe; do
  partial="$work/partial-$gone"
  cp -R "$input" "$partial"
  rm "$partial/$gone"
  if "$pack" "$partial" "$work/out-$gone" >"$work/msg" 2>&1; then
    fail "packing without $gone succeeded"
  fi
  grep -q "missing from .*$gone" "$work/msg" || { cat "$work/msg"; fail "the failure without $gone does not name it"; }
  [ -e "$work/out-$gone/$version.zip" ] && fail "an archive was written without $gone"
done

# --- the README's import list is what the DLLs import -----------------------
# The table that follows the line "Each of the ten DLLs imports exactly".
readme_imports="$(awk '/^Each of the ten DLLs imports exactly/ {f = 1; next}
                        f && /^\|/ {t = 1; print; next}
                        t {exit}' "$repo/README.md" |
  grep -o '^| `[^`]*\.dll`' | tr -d '|` ' | tr 'a-z' 'A-Z' | LC_ALL=C sort | tr '\n' ' ')"
[ -n "$readme_imports" ] || fail "the README has no import list"
for f in "${dlls[@]}"; do
  imports="$("$objdump" -p "$dist/$f" | awk '/DLL Name:/ {print toupper($3)}' | LC_ALL=C sort | tr '\n' ' ')"
  [ "$imports" = "$readme_imports" ] || fail "$f imports '$imports', the README says '$readme_imports'"
done

# --- what is packed comes from the commit, never from working-tree edits -----
# A small repository of the release scripts, the packed texts and stand-ins
# for the setup and the build (the build lays the commit out as the real one
# does and takes the built files from the input above), committed, then
# edited without a commit.
src="$work/src"
mkdir -p "$src/scripts" "$src/packaging"
cp "$repo/scripts/pack_release.sh" "$repo/scripts/release.sh" "$src/scripts/"
cp "$repo/packaging/INSTALL.txt" "$src/packaging/"
cp "$repo/LICENSE" "$src/LICENSE"
echo "3.2.1" >"$src/VERSION"
printf '#!/usr/bin/env bash\nexit 0\n' >"$src/scripts/setup.sh"
cat >"$src/scripts/build_commit.sh" <<'STUB'
#!/usr/bin/env bash
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
git -C "$repo" archive --format=tar "$1" | tar -x -C "$2"
cp -R "$PD_TEST_BUILT" "$2/dist"
STUB
chmod +x "$src/scripts/"*.sh
git_in() { git -C "$src" -c user.name=test -c user.email=test@example.invalid "$@"; }
git_in init -q && git_in add -A && git_in commit -q -m "release 3.2.1" || fail "cannot make the test repository"
committed_install="$(sed 's/@VERSION@/3.2.1/g' "$src/packaging/INSTALL.txt")"
echo "9.9.9" >"$src/VERSION"
echo "an edit that was never committed" >>"$src/LICENSE"
echo "an edit that was never committed" >>"$src/packaging/INSTALL.txt"
check_from_commit() {  # <zip> <what>
  if [ ! -f "$1" ]; then
    fail "$2: no archive named after the committed version 3.2.1"; ls "$(dirname "$1")" >&2; return
  fi
  rm -rf "$work/c" && mkdir "$work/c" && (cd "$work/c" && unzip -q "$1")
  cmp -s "$repo/LICENSE" "$work/c/LICENSE" || fail "$2: LICENSE is not the committed one"
  [ "$(cat "$work/c/INSTALL.txt")" = "$committed_install" ] || fail "$2: INSTALL.txt is not the committed one"
  (cd "$work/c" && sha256sum --quiet -c SHA256SUMS) || fail "$2: SHA256SUMS does not verify"
}
"$src/scripts/pack_release.sh" "$input" "$work/out-src" >/dev/null || fail "packing in a repository with edits failed"
check_from_commit "$work/out-src/3.2.1.zip" "pack_release.sh"
[ -e "$work/out-src/9.9.9.zip" ] && fail "pack_release.sh named the archive after an uncommitted VERSION"
PD_TEST_BUILT="$input" "$src/scripts/release.sh" >"$work/release.log" 2>&1 || { cat "$work/release.log"; fail "release.sh failed"; }
grep -q "uncommitted changes are not part of the release" "$work/release.log" || fail "release.sh did not say the edits are left out"
check_from_commit "$src/release/3.2.1.zip" "release.sh"
[ -e "$src/release/9.9.9.zip" ] && fail "release.sh named the archive after an uncommitted VERSION"
"$src/scripts/pack_release.sh" "$input" "$work/out-bad" no-such-commit >/dev/null 2>&1 && fail "packing an unknown commit succeeded"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "release archive checks passed ($version.zip)"
