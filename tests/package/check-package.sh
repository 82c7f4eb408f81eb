#!/usr/bin/env bash
# check-package.sh: checks what `make package` put into dist/: checksums, the .deb's files,
# control data and lintian's verdict, the .deb installed and in use, the VS Code extension, the
# zip's tree and line ends, both Windows binaries (stripped), and the installer round trip from
# the unpacked zip (natively and as zorn.exe under wine).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=$root/dist
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

deb=$(echo "$dist"/zorn_*_amd64.deb)
zip=$(echo "$dist"/ZornLink-*-keil.zip)
[ -f "$deb" ] && [ -f "$zip" ] || fail "dist/ lacks the packages (run make package)"
version=${deb##*/zorn_}
version=${version%_amd64.deb}
[ "$zip" = "$dist/ZornLink-$version-keil.zip" ] || fail "the packages differ in version"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
[ "$(wc -l <"$dist/SHA256SUMS")" = 3 ] || fail "SHA256SUMS does not list the three packages"

# The VS Code extension: the project's version, its manifest and a `zorn` debugger running zorn dap.
vsix=$dist/zorn-debug-${version%%+*}.vsix
[ -f "$vsix" ] || fail "dist/ lacks zorn-debug-${version%%+*}.vsix"
python3 - "$vsix" <<'PY' || fail "the .vsix is not the extension"
import json, sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = set(archive.namelist())
assert {"extension.vsixmanifest", "extension/package.json", "extension/extension.js"} <= names, names
assert not any(n.startswith("extension/node_modules/") for n in names), "node_modules packed"
manifest = json.loads(archive.read("extension/package.json"))
assert [d["type"] for d in manifest["contributes"]["debuggers"]] == ["zorn"]
assert b"['dap']" in archive.read("extension/extension.js")
PY

# The .deb: its files, control data, maintainer scripts and a program that runs.
dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort >"$work/deb-files"
printf '%s\n' ./lib/udev/rules.d/60-zorn.rules ./usr/bin/zorn \
    ./usr/lib/modules-load.d/zorn-sg.conf ./usr/share/doc/zorn/changelog.gz \
    ./usr/share/doc/zorn/copyright ./usr/share/man/man1/zorn.1.gz ./usr/share/zorn/Code/ZornFw.bin \
    ./usr/share/zorn/Zorn.conf ./usr/share/zorn/zorn.ini ./usr/share/bash-completion/completions/zorn \
    ./usr/share/zsh/vendor-completions/_zorn ./usr/share/fish/vendor_completions.d/zorn.fish |
    sort >"$work/deb-expected"
diff "$work/deb-expected" "$work/deb-files" || fail "the .deb holds other files"
dpkg-deb --field "$deb" Package Version Architecture >"$work/fields"
printf 'Package: zorn\nVersion: %s\nArchitecture: amd64\n' "$version" | diff - "$work/fields" ||
    fail "wrong control fields"
dpkg-deb --field "$deb" Depends | grep -q 'libsgutils2' || fail "Depends lacks libsgutils2"
dpkg-deb --info "$deb" postinst | grep -q 'udevadm control --reload-rules' ||
    fail "postinst does not reload the udev rules"
dpkg-deb --info "$deb" postinst | grep -q 'modprobe sg' || fail "postinst does not load sg"
dpkg-deb -x "$deb" "$work/deb"
[ "$("$work/deb/usr/bin/zorn" --version)" = "zorn $version" ] || fail "zorn --version is wrong"
zcat "$work/deb/usr/share/man/man1/zorn.1.gz" | grep -q '^\.TH ZORN' || fail "no manual page"
# Debian's own checks: warnings are shown, errors fail.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E:' "$work/lintian.txt"; then fail "lintian reports errors"; fi
# Installed for real and used by an unprivileged user with an empty home.
"$root/tests/package/installed-deb.sh" "$deb" "$root/build/linux/examples/blinky/blinky.ihx"

# The zip: the Keil tree, zorn.exe and the installer.
python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' \
    "$zip" >"$work/zip-files"
printf '%s\n' C51/BIN/ZornLink.dll INSTALL.txt UV4/Code/README.txt UV4/conf/Zorn.conf \
    UV4/conf/zorn.ini install.cmd zorn.exe | sort >"$work/zip-expected"
diff "$work/zip-expected" "$work/zip-files" || fail "the zip holds other files"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
grep -q 'zorn.exe" keil install' "$work/zip/install.cmd" || fail "install.cmd does not run the installer"
# One line-end style for the text files: CR LF on every line.
for text in INSTALL.txt install.cmd UV4/Code/README.txt UV4/conf/zorn.ini UV4/conf/Zorn.conf; do
    [ "$(grep -c $'\r$' "$work/zip/$text")" = "$(wc -l <"$work/zip/$text")" ] ||
        fail "$text has lines without CR LF"
done

# Both Windows binaries: 32-bit, with their version, and no MinGW runtime DLL to ship beside them.
for binary in "$work/zip/C51/BIN/ZornLink.dll" "$work/zip/zorn.exe"; do
    i686-w64-mingw32-objdump -p "$binary" >"$work/pe.txt"
    grep -q 'file format pei-i386' "$work/pe.txt" || fail "${binary##*/} is not i686"
    # A resource of type 16 (RT_VERSION) at the top of the resource directory.
    grep -qE '^[0-9a-f]{3}   Entry: ID: 0x000010,' "$work/pe.txt" ||
        fail "${binary##*/} has no version resource"
    if grep -iE 'DLL Name: (libgcc|libstdc|libwinpthread|libssp)' "$work/pe.txt"; then
        fail "${binary##*/} needs a MinGW runtime DLL"
    fi
    strings -el "$binary" | grep -qxF "$version" || fail "${binary##*/} does not carry $version"
    # Stripped, with the debug information kept in the build.
    if grep -qE '^\[ *[0-9]+\]\(sec' <(i686-w64-mingw32-objdump -t "$binary"); then
        fail "${binary##*/} is not stripped"
    fi
    grep -q '\.gnu_debuglink' <(i686-w64-mingw32-objdump -h "$binary") ||
        fail "${binary##*/} does not name its debug file"
    [ -s "$root/build/package/debug/${binary##*/}.debug" ] || fail "no debug file for ${binary##*/}"
done

# Install round trip from the unpacked zip: natively, and as zorn.exe under wine. Where 32-bit
# programs cannot run, the x86_64 build of the same zorn.exe stands in.
ZORN_FROM=1 "$root/tests/package/keil-roundtrip.sh" "$work/zip" "$root/build/linux/tools/zorn/zorn"
arch=win32
if ! "$root/scripts/wine-session.sh" can-run win32; then
    arch=win64
    cp "$root/build/win64/tools/zorn/zorn.exe" "$work/zip/zorn.exe"
fi
ZORN_PATH_PREFIX=Z: "$root/scripts/wine-session.sh" run $arch \
    "$root/tests/package/keil-roundtrip.sh" "$work/zip" "$root/scripts/wine-run.sh" \
    "$work/zip/zorn.exe" || fail "the install round trip under wine failed"
echo "check-package: passed ($version)"
