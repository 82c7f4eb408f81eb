#!/usr/bin/env bash
# keil-hostile.sh ZORN
# Uninstall against a record that was edited on Windows (CR LF), whose driver line the user
# renumbered, and that names paths outside the Keil tree (absolute, "..", through a link): the
# driver and its line go, nothing outside the tree is touched, what was refused stays recorded
# and the run fails.
set -euo pipefail
zorn=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "keil-hostile: $*" >&2; cat "$work/out.txt" >&2 2>/dev/null || true; exit 1; }

package=$work/package
mkdir -p "$package/C51/BIN" "$package/UV4/conf" "$package/UV4/Code"
printf 'MZ driver\n' >"$package/C51/BIN/ZornLink.dll"
keil=$work/Keil_v5
mkdir -p "$keil/C51/BIN"
printf '[C51]\r\nTDRV0=BIN\\MON51.DLL ("Monitor")\r\n' >"$keil/TOOLS.INI"
"$zorn" keil install --keil-dir "$keil" --from "$package" >"$work/out.txt" 2>&1 || fail "install failed"

# Victims outside the tree, with the driver's bytes so that their recorded hash matches.
outside=$work/outside
mkdir -p "$outside/empty"
cp "$package/C51/BIN/ZornLink.dll" "$outside/ZornLink.dll"
mkdir -p "$keil/UV4"
ln -s "$outside" "$keil/UV4/link"
manifest=$keil/C51/BIN/ZornLink.install
hash=$(sed -n 's/^file\tC51\/BIN\/ZornLink.dll\t//p' "$manifest")
[ -n "$hash" ] || fail "no driver in the record"
{
    printf 'file\t%s\t%s\n' "$outside/ZornLink.dll" "$hash"
    printf 'file\t../outside/ZornLink.dll\t%s\n' "$hash"
    printf 'file\tUV4/link/ZornLink.dll\t%s\n' "$hash"
    printf 'folder\t../outside/empty\n'
} >>"$manifest"
sed -i 's/$/\r/' "$manifest"
sed -i 's/^TDRV1=BIN\\ZornLink/TDRV7=BIN\\ZornLink/' "$keil/TOOLS.INI"
grep -q '^TDRV7=BIN\\ZornLink' "$keil/TOOLS.INI" || fail "the driver line was not renumbered"

if "$zorn" keil uninstall --keil-dir "$keil" >"$work/out.txt" 2>&1; then
    fail "an uninstall that refused paths succeeded"
fi
[ -f "$outside/ZornLink.dll" ] || fail "a file outside the tree was removed"
[ -d "$outside/empty" ] || fail "a folder outside the tree was removed"
[ ! -e "$keil/C51/BIN/ZornLink.dll" ] || fail "the driver stayed"
! grep -qi 'ZornLink' "$keil/TOOLS.INI" || fail "the renumbered driver line stayed"
grep -q 'TOOLS.INI: removed TDRV7=' "$work/out.txt" || fail "the removed line is not reported"
grep -q 'removed C51/BIN/ZornLink.dll' "$work/out.txt" || fail "the removed driver is not reported"
[ "$(grep -c '^zorn: error: refused to remove' "$work/out.txt")" = 4 ] || fail "not every refusal is reported"
[ -f "$manifest" ] || fail "the record of what was refused is gone"
[ "$(grep -c '^file' "$manifest")" = 3 ] || fail "the record does not hold the refused files"
! grep -q 'C51/BIN/ZornLink.dll' "$manifest" || fail "the removed driver is still recorded"
echo "keil-hostile: passed"
