#!/usr/bin/env bash
# keil-roundtrip.sh PACKAGE_DIR ZORN_COMMAND...
# Installs the unpacked package into a fake Keil tree that already has other drivers in its
# TOOLS.INI and a user's own zorn.ini, then uninstalls, and checks every file byte for byte.
# PACKAGE_DIR "fake" makes a small package of its own. With ZORN_PATH_PREFIX (Z: under wine)
# the paths handed to the program are the program's view of them; with ZORN_FROM=1 the package
# folder is named with --from instead of being the program's own folder.
set -euo pipefail
package=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "keil-roundtrip: $*" >&2; exit 1; }

if [ "$package" = fake ]; then
    package=$work/package
    mkdir -p "$package/C51/BIN" "$package/UV4/conf" "$package/UV4/Code"
    printf 'MZ driver\n' >"$package/C51/BIN/ZornLink.dll"
    printf '[USBTOOL]\r\nDEV_NUM=0\r\n' >"$package/UV4/conf/zorn.ini"
    printf '[CPU]\r\nCPU=KM40XX\r\n' >"$package/UV4/conf/Zorn.conf"
    printf 'code files\r\n' >"$package/UV4/Code/README.txt"
fi

keil=$work/Keil_v5
mkdir -p "$keil/C51/BIN" "$keil/UV4/conf"
printf '[UV2]\r\nORGANIZATION="Test"\r\n\r\n[C51]\r\nPATH="C:\\Keil_v5\\C51\\"\r\n' >"$keil/TOOLS.INI"
printf 'TDRV0=BIN\\MON51.DLL ("Keil Monitor-51 Driver")\r\nTDRV3=BIN\\ISD51.DLL ("ISD51")\r\n' >>"$keil/TOOLS.INI"
printf 'BOOK0=HLP\\Release_Notes.htm("Release Notes")\r\n\r\n[ARM]\r\nTDRV0=BIN\\UL2ARM.DLL\r\n' >>"$keil/TOOLS.INI"
printf 'MON51 bytes' >"$keil/C51/BIN/MON51.DLL"
printf '[USBTOOL]\r\nDEV_NUM=1\r\n; the user'"'"'s own\r\n' >"$keil/UV4/conf/zorn.ini"
cp -a "$keil" "$work/original"

zorn() {
    local from=()
    [ "${ZORN_FROM:-0}" = 1 ] && [ "$action" = install ] && from=(--from "${ZORN_PATH_PREFIX:-}$package")
    "$@" keil "$action" --keil-dir "${ZORN_PATH_PREFIX:-}$keil" ${from[@]+"${from[@]}"}
}

# Install twice: the second run finds everything in place and changes nothing in TOOLS.INI.
for round in 1 2; do
    action=install zorn "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "install $round failed"; }
done
expected=$work/TOOLS.expected
printf '[UV2]\r\nORGANIZATION="Test"\r\n\r\n[C51]\r\nPATH="C:\\Keil_v5\\C51\\"\r\n' >"$expected"
printf 'TDRV0=BIN\\MON51.DLL ("Keil Monitor-51 Driver")\r\nTDRV3=BIN\\ISD51.DLL ("ISD51")\r\n' >>"$expected"
printf 'TDRV4=BIN\\ZornLink.dll ("ZORN Emulator")\r\n' >>"$expected"
printf 'BOOK0=HLP\\Release_Notes.htm("Release Notes")\r\n\r\n[ARM]\r\nTDRV0=BIN\\UL2ARM.DLL\r\n' >>"$expected"
cmp "$keil/TOOLS.INI" "$expected" || fail "TOOLS.INI after install differs"
cmp "$keil/TOOLS.INI.zorn-backup" "$work/original/TOOLS.INI" || fail "the backup is not the old TOOLS.INI"
cmp "$keil/C51/BIN/ZornLink.dll" "$package/C51/BIN/ZornLink.dll" || fail "driver not copied"
cmp "$keil/UV4/conf/zorn.ini" "$work/original/UV4/conf/zorn.ini" || fail "the user's zorn.ini was overwritten"
cmp "$keil/UV4/conf/Zorn.conf" "$package/UV4/conf/Zorn.conf" || fail "Zorn.conf not copied"
for file in "$package"/UV4/Code/*; do
    cmp "$keil/UV4/Code/${file##*/}" "$file" || fail "code folder file ${file##*/} not copied"
done
[ -f "$keil/C51/BIN/ZornLink.install" ] || fail "no record of the install"

action=uninstall zorn "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; fail "uninstall failed"; }
# The tree is the original one again; only TOOLS.INI's backup stays.
mv "$keil/TOOLS.INI.zorn-backup" "$work/backup"
cmp "$work/backup" "$expected" || fail "the backup of uninstall is not the installed TOOLS.INI"
diff -r "$work/original" "$keil" || fail "the tree after uninstall differs from the original"

# Nothing recorded: uninstall says so and fails.
if action=uninstall zorn "$@" >"$work/out.txt" 2>&1; then
    fail "a second uninstall succeeded"
fi
grep -q "zorn: error: no installation of ZornLink recorded" "$work/out.txt" || { cat "$work/out.txt"; fail "wrong message"; }
echo "keil-roundtrip: passed"
